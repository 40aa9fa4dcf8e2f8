#pragma once

#include "modbus/CheckReport.h"
#include "modbus/SlaveCheck.h"
#include "ui/LineHost.h"

#include <QElapsedTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The conformance check of one slave over the open port: one request after the other on the
// port worker, one row per probe with its verdict. Stop acts after the request under way; the
// values written are restored all the same, by the requests that follow it.
class TCheckSlaveForm : public QWidget {
    Q_OBJECT
public:
    explicit TCheckSlaveForm(TLineHost host, QWidget* parent = nullptr);
    ~TCheckSlaveForm() override;

    bool Checking() const { return Check != nullptr; }
    // A check with writes runs: what it wrote is not yet known to be restored.
    bool WritesToRestore() const { return Checking() && Pending->Inputs.Writes; }
    // The address edit takes the main window's address, while no check runs.
    void TakeAddress(std::int32_t address);
    // Stops the check; then runs once the values written are restored and the check has ended,
    // at once when none runs.
    void StopThen(std::function<void()> ended);

    void ButtonStartClick();
    void ButtonStopClick();
    void ButtonExportClick();
    void CheckBox1Click();

    // The last check's report, for tests and tools; empty before the first has ended.
    const std::optional<TCheckReport>& LastReport() const { return Report; }
    // The longest the check under way (or the last) can take, as the engine states it.
    std::int64_t WorstCaseMs() const { return BoundMs; }

    QLineEdit* LabeledEdit1 = nullptr; // address
    QCheckBox* CheckBox1 = nullptr;    // writes enabled
    QLineEdit* LabeledEdit2 = nullptr; // first writable register
    QLineEdit* LabeledEdit3 = nullptr; // writable register count
    QLineEdit* LabeledEdit4 = nullptr; // first writable coil
    QLineEdit* LabeledEdit5 = nullptr; // writable coil count
    QPushButton* ButtonStart = nullptr;
    QPushButton* ButtonStop = nullptr;
    QPushButton* ButtonExport = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* Label1 = nullptr;         // the check's state in words
    QLabel* Label2 = nullptr;         // what the link leaves out
    QTreeWidget* ListView1 = nullptr; // one row per probe

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* CreateInputs();
    void CreateListView1();
    void FitProbeColumn();
    TCheckInputs ReadInputs(const TOpenLine& line) const;
    void NextStep();
    void StepEnded();
    void ShowRows();
    void ShowRow(QTreeWidgetItem* row, const TProbeResult& result, bool judged);
    void ShowProgress();
    void Finish();
    void SetControlsChecking(bool checking);
    void SaveReport(const QString& path, bool json) const;

    TLineHost Host;
    // The check under way; the worker's during a step.
    std::unique_ptr<TSlaveCheck> Check;
    // The report of the check under way, whole at its end; and that of the last check ended.
    std::optional<TCheckReport> Pending;
    std::optional<TCheckReport> Report;
    std::int64_t BoundMs = 0;
    QElapsedTimer Elapsed;
    // Rows from this one on may still change.
    int FirstOpenRow = 0;
    // Stop was pressed during the request under way.
    bool StopPending = false;
    bool Stopped = false;
    std::function<void()> WhenEnded;
};
