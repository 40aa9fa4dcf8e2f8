#pragma once

#include "ui/PlotSeries.h"
#include "ui/RegistersModel.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QTreeView;
class TPlotForm;

// Notation of the value cells, one for the process.
extern bool HexMode;

class TRegisters : public QWidget {
    Q_OBJECT
public:
    explicit TRegisters(QWidget* parent = nullptr);
    ~TRegisters() override;

    void FillRows(std::int32_t start, std::int32_t count);
    void SetRegisterValue(std::uint16_t reg, std::uint16_t value);
    static std::int32_t HexToInt(const std::string& text);
    void ListView1DblClick();
    // A "Show as" entry chosen: index into ShowAsEntries.
    void ShowAsExecute(int entry);
    void CopyActionExecute();
    // The selected rows' registers join the plot, each read as "Show as" reads it now.
    void PlotActionExecute();
    // A poll ended, with or without values: the plot takes what reached SetRegisterValue since
    // the last end, and a gap for every line without a value.
    void PollEnded(TPlotTime at);
    // Polling starts again: a gap for every line, so no line runs across the time without polls.
    void PollingResumed(TPlotTime at);

    std::uint16_t FirstRegister = 0;
    QTreeView* ListView1 = nullptr;
    TRegistersModel* Model = nullptr;
    QMenu* ShowAsMenu = nullptr;
    QAction* CopyAction = nullptr;
    QAction* PlotAction = nullptr;
    // Made by the first "Plot".
    std::unique_ptr<TPlotForm> PlotForm;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A register, or a pair of them, as one plotted line reads it.
    struct TPlottedRegister {
        std::uint16_t First;
        TRegistersModel::TShowAs Format;
        std::optional<std::uint16_t> FirstValue;
        std::optional<std::uint16_t> SecondValue;

        bool Pair() const { return TRegistersModel::ReadsPairs(Format); }
        bool Covers(std::int64_t reg) const { return reg == First || (Pair() && reg == First + 1); }
        void Take(std::uint16_t reg, std::uint16_t value);
        double Value() const;
    };

    TPlotForm& Plot();
    bool Plotted(std::int64_t reg) const;
    void CreateListView1();
    void CreateContextMenu();
    void MarkShownFormat();
    void WidenForTexts(const QString& widest);

    std::vector<TPlottedRegister> PlottedRegisters;
};
