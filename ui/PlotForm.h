#pragma once

#include "ui/PlotSeries.h"

#include <QMainWindow>

#include <span>
#include <string>
#include <vector>

class QAction;
class QLabel;
class TPlotCanvas;

// Registers' values over time, one line each, up to TPlotSeries::MaxLines. It takes a sample at
// the end of every poll and keeps them all until "Clear", whether polling runs or not.
class TPlotForm : public QMainWindow {
    Q_OBJECT
public:
    // How the crosshair writes a line's values.
    enum class TValueKind { Integer, Real };

    explicit TPlotForm(QWidget* parent = nullptr);
    ~TPlotForm() override;

    // False when the plot has all its lines already.
    bool AddLine(const QString& name, TValueKind kind);
    std::size_t LineCount() const { return Samples.LineCount(); }
    // A poll's end: values[line] for each line, a gap where it brought none.
    void AddPoll(TPlotTime at, std::span<const double> values);
    const TPlotSeries& Series() const { return Samples; }
    // A line about the plot under it, or why rows were not added.
    void ShowStatus(const QString& text);

    void AutoscaleActionExecute();
    void PauseActionExecute();
    void ExportPngActionExecute();
    void ExportCsvActionExecute();
    void ClearActionExecute();
    // Both replace a file only once it is complete; a failure throws, naming the file.
    void SavePng(const QString& path) const;
    void SaveCsv(const QString& path);

    TPlotCanvas* Canvas = nullptr;
    QAction* AutoscaleAction = nullptr;
    QAction* PauseAction = nullptr;
    QAction* ExportPngAction = nullptr;
    QAction* ExportCsvAction = nullptr;
    QAction* ClearAction = nullptr;
    QLabel* StatusText = nullptr;

signals:
    // Every line is gone; whoever feeds them starts over.
    void Cleared();

private:
    QAction* AddCommand(const QString& name, const QString& caption, void (TPlotForm::*handler)());
    QString ChooseFile(const QString& caption, const QString& filter, const QString& suffix);
    void ShowCounts();

    TPlotSeries Samples;
    std::vector<std::string> Names;
    std::vector<TValueKind> Kinds;
};
