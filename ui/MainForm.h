#pragma once

#include "modbus/MBPort.h"
#include "modbus/MB_Variables.h"
#include "modbus/PollCycle.h"
#include "modbus/TurnaroundHistogram.h"
#include "settings/SettingsStore.h"
#include "ui/AttemptTimeline.h"
#include "ui/LineHost.h"
#include "ui/PortConfiguration.h"
#include "ui/PortWorker.h"

#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class TCheckSlaveForm;
class TDecodeFrameForm;
class TFormPortSettings;
class TMonitors;
class TRegisters;
class TScanForm;
class TSendRawForm;
class TStatistics;

// The operator's console and the hub: it holds the poll parameters, the one port object and
// the timers, and hands each poll's results to the other windows.
class TMainFormMB : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainFormMB(QWidget* parent = nullptr);
    ~TMainFormMB() override;

    // Created after this window; nothing before this call may touch them. Until they are
    // attached, a need of them asks makeThem for them.
    void AttachResultWindows(TMonitors* monitors, TStatistics* statistics);
    void OnResultWindowsNeeded(std::function<void()> makeThem);

    void SetRunning(bool running);
    void ShowProcess(bool isRequest, bool success, std::int32_t number);
    // The status bar's one panel: why a port did not open, or that its device went and came back.
    void ShowStatus(const QString& text);

    void ButtonStartClick();
    // A poll under way runs to its end; the controls turn idle then.
    void ButtonFinishClick();
    void Timer1Timer();
    // Starts one poll on the port worker; its results reach the windows as it goes.
    void PollOnce();
    void ApplyReadInterval();
    void ResetStatistics();
    void ShowStatistics();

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
    // Likewise while a TCP port connects.
    void SetOpening(bool opening);
    void CheckSlaveExecute();
    void FrameDecodeExecute();
    void RawSendExecute();
    // The open port for a job of the check or the raw send; nothing when none is open.
    std::optional<TOpenLine> OpenLine();

    QAction* COMPort = nullptr;
    QAction* statistic = nullptr;
    QAction* Resisters = nullptr;
    QAction* Monitor = nullptr;
    QAction* Scan = nullptr;
    QMenu* Tools = nullptr;
    QAction* CheckSlave = nullptr;
    QAction* FrameDecode = nullptr;
    QAction* RawSend = nullptr;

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

    // The one port, of either link; none until the operator first chooses one.
    std::unique_ptr<TMBPort> SerialPort;
    std::unique_ptr<TRegisters> Registers;
    // The port settings dialog, made when first needed ("COM PORT...", a quick switch of port,
    // a test), which spares the start-up its lists.
    TFormPortSettings& PortSettingsDialog();
    TMonitors* Monitors = nullptr;
    TStatistics* Statistics = nullptr;

    // For tests and tools: a poll or a scan attempt holds the port.
    bool PortBusy() const { return Worker.Busy(); }
    // For tests and tools: what the statistics window's turnaround fields and pictures show.
    const TTurnaroundHistogram& TurnaroundsSinceOn() const { return Turnarounds; }
    const TAttemptTimeline& AttemptsSinceOn() const { return Attempts; }
    // Where the port lists find the serial devices; tests point it at a tree of their own.
    std::string DeviceRoot = "/dev";

protected:
    void closeEvent(QCloseEvent* event) override;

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
    // The poll's inputs from the fields, each converted as its function takes it.
    TPollInputs PollInputs() const;
    // What the status line says of a request beyond the protocol's limit.
    void ShowLimitWarning(const QString& warning);
    void HoldPortChoice(bool held);
    void NeedResultWindows();
    // What a poll reports to the windows and the counters, on the GUI thread.
    TPollReports PollReports();
    // A poll's end, after its values reached the registers window: the plot and the attempts'
    // picture take it from here.
    void PollEnded(bool answered);
    // The rest of the tick, once the worker has handed the port back.
    void PortReturned(std::int32_t function, std::int32_t attemptIndex);
    void ShowPortState();
    void AddFrame(TFrameDirection direction, TMBFrame frame);
    // What the check and the raw send take from this window.
    TLineHost LineHost();
    QString PortRefusal() const;
    void LendPort(const QString& refusal);

    // The port lists' entries at start; "COM PORT..." scans them again each time.
    const QStringList PortNames;
    TSettingsStore Store;
    std::unique_ptr<TFormPortSettings> FormPortSettings;
    std::unique_ptr<TPortConfiguration> PortConfiguration;
    std::function<void()> MakeResultWindows;
    // The answers' turnarounds since ON, zeroed with the counters.
    TTurnaroundHistogram Turnarounds;
    // Every attempt since ON with its turnaround, zeroed with the counters.
    TAttemptTimeline Attempts;
    // When the read of the poll's last response ended, on the worker: its plot sample's time.
    // The last answer's time in the poll under way; a poll without one is stamped at its end.
    std::optional<TPlotTime> AnsweredAt;
    // Holds the port while a poll or a scan attempt runs.
    TPortWorker Worker;
    // A tick that fell due during the poll, and OFF pressed during it.
    bool TickPending = false;
    bool OffPending = false;
    // The limit warning the status line shows, until a request within the limits replaces it.
    QString ShownLimitWarning;
    // Created when first opened.
    std::unique_ptr<TScanForm> ScanForm;
    std::unique_ptr<TCheckSlaveForm> CheckSlaveForm;
    std::unique_ptr<TDecodeFrameForm> DecodeFrameForm;
    std::unique_ptr<TSendRawForm> SendRawForm;
    // What the other windows are told while the check or the raw send holds the port; empty
    // while neither does.
    QString PortLent;
    // A TCP port connects on the worker.
    bool Opening = false;
};
