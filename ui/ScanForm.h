#pragma once

#include "modbus/MB_Variables.h"
#include "modbus/SlaveScan.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class TMBPort;
class TPortWorker;

// What a scan takes from the main window: its port, settings and port worker, and its say over
// the controls that would poll or replace the port.
struct TScanHost {
    std::function<bool()> PollingRuns;
    // The port object, or null when none was chosen.
    std::function<TMBPort*()> Port;
    // Response delay and Fail Try Count.
    const TMBSettings& Settings;
    std::function<void()> ApplyReadInterval;
    std::function<void(bool scanning)> SetScanning;
    // Makes each attempt, so that the windows stay live while it waits.
    TPortWorker& Worker;
};

// Finds the slaves on the line: one read (01, 02, 03 or 04) at every address of a range, one
// attempt after the other on the port worker; Stop acts after the attempt under way.
class TScanForm : public QWidget {
    Q_OBJECT
public:
    explicit TScanForm(TScanHost host, QWidget* parent = nullptr);

    bool Scanning() const { return Scan.has_value(); }

    void ButtonStartClick();
    void ButtonStopClick();
    // The read function chosen: the first field's caption follows it.
    void ComboBox1Change();

    QLineEdit* LabeledEdit1 = nullptr; // first address
    QLineEdit* LabeledEdit2 = nullptr; // last address
    QLineEdit* LabeledEdit3 = nullptr; // register, coil or input
    QLabel* Label2 = nullptr;          // "Function"
    QComboBox* ComboBox1 = nullptr;    // the read function
    QLineEdit* LabeledEdit4 = nullptr; // count
    QPushButton* ButtonStart = nullptr;
    QPushButton* ButtonStop = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* Label1 = nullptr;         // the scan's state in words
    QTreeWidget* ListView1 = nullptr; // the addresses that answered

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* CreateInputs();
    void CreateListView1();
    TScanInputs ReadInputs() const;
    void NextAttempt();
    void AttemptEnded(TScanStep step);
    void SetControlsScanning(bool scanning);
    void ShowProgress();
    void AddAnswerRow(const TScanAnswer& answer);
    void Finish(const QString& state);

    TScanHost Host;
    std::optional<TSlaveScan> Scan;
    // Stop was pressed during the attempt under way.
    bool StopPending = false;
};
