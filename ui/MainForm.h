#pragma once

#include "modbus/MB_Variables.h"
#include "modbus/PollCycle.h"
#include "modbus/TurnaroundHistogram.h"
#include "serial/ComPorts.h"
#include "settings/SettingsStore.h"
#include "ui/AttemptTimeline.h"
#include "ui/PortConfiguration.h"

#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TFormPortSettings;
class TMonitors;
class TRegisters;
class TScanForm;
class TStatistics;

// The operator's console and the hub: it holds the poll parameters, the one port object and
// the timers, and hands each poll's results to the other windows.
class TMainFormMB : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainFormMB(QWidget* parent = nullptr);
    ~TMainFormMB() override;

    // Created after this window; nothing before this call may touch them.
    void AttachResultWindows(TMonitors* monitors, TStatistics* statistics);

    void SetRunning(bool running);
    void ShowProcess(bool isRequest, bool success, std::int32_t number);
    // The status bar's one panel: why a port did not open, or that its device went and came back.
    void ShowStatus(const QString& text);

    void ButtonStartClick();
    void ButtonFinishClick();
    void Timer1Timer();
    void PollOnce();
    // What a poll reports to the windows and the counters, as PollOnce hands it over.
    TPollReports PollReports();
    void ApplyReadInterval();
    void ResetStatistics();
    void ShowStatistics();
    // A poll's end, after its values reached the registers window: the plot and the attempts'
    // picture take it from here.
    void PollEnded(bool answered);

    void LabeledEdit1Change();
    void LabeledEdit2Change();
    void LabeledEdit3Change();
    void LabeledEdit6Change();
    void CheckBox1Click();

    void COMPortExecute();
    void ButtonSetPort();
    void ComboBox2Change();

    void ComboBox1Change();
    void LabeledEdit4Change();
    void Timer2Timer();
    void Timer3Timer();
    void statisticExecute();
    void ResistersExecute();
    void MonitorExecute();
    void ScanExecute();
    // While a scan runs, nothing may poll or replace the port it uses.
    void SetScanning(bool scanning);

    QAction* COMPort = nullptr;
    QAction* statistic = nullptr;
    QAction* Resisters = nullptr;
    QAction* Monitor = nullptr;
    QAction* Scan = nullptr;

    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QLineEdit* LabeledEdit1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLineEdit* LabeledEdit6 = nullptr;
    QFrame* Panel3 = nullptr;
    QLabel* Label1 = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    QLineEdit* LabeledEdit2 = nullptr;
    QLineEdit* LabeledEdit3 = nullptr;
    QPushButton* ButtonStart = nullptr;
    QPushButton* ButtonFinish = nullptr;
    QFrame* Panel4 = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLineEdit* LabeledEdit4 = nullptr;
    QLineEdit* LabeledEdit5 = nullptr;
    QFrame* Panel5 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Panel6 = nullptr;
    QLabel* StatusText = nullptr;

    QTimer Timer1;
    QTimer Timer2;
    QTimer Timer3;

    std::unique_ptr<TComPort> SerialPort;
    std::unique_ptr<TRegisters> Registers;
    std::unique_ptr<TFormPortSettings> FormPortSettings;
    TMonitors* Monitors = nullptr;
    TStatistics* Statistics = nullptr;
    // The answers' turnarounds since ON, zeroed with the counters.
    TTurnaroundHistogram Turnarounds;
    // Every attempt since ON with its turnaround, zeroed with the counters.
    TAttemptTimeline Attempts;
    // Created when first opened.
    std::unique_ptr<TScanForm> ScanForm;

    // The response delay's wait: it blocks the window, as every poll does. Tests may replace it.
    std::function<void(std::int32_t milliseconds)> SleepFor;
    // Where the port lists find the serial devices; tests point it at a tree of their own.
    std::string DeviceRoot = "/dev";

private:
    void BuildMenu();
    void BuildTopStrip();
    void BuildPollPanel();
    void BuildFunctionPanel();
    void BuildProcessPanel();
    void BuildStatusBar();
    void ConnectHandlers();
    void FormCreate();
    void NumericEditChanged(QLineEdit* edit, std::int32_t& field);
    void ShowPortState();

    // The port lists' entries at start; "COM PORT..." scans them again each time.
    const QStringList PortNames;
    TSettingsStore Store;
    std::unique_ptr<TPortConfiguration> PortConfiguration;
};
