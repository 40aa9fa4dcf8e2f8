#pragma once

#include <QWidget>

#include <cstdint>
#include <string>

class QAction;
class QMenu;
class QTreeView;
class TRegistersModel;

// Notation of the value cells, one for the process.
extern bool HexMode;

class TRegisters : public QWidget {
    Q_OBJECT
public:
    explicit TRegisters(QWidget* parent = nullptr);

    void FillRows(std::int32_t start, std::int32_t count);
    void SetRegisterValue(std::uint16_t reg, std::uint16_t value);
    static std::int32_t HexToInt(const std::string& text);
    void ListView1DblClick();
    // A "Show as" entry chosen: index into ShowAsEntries.
    void ShowAsExecute(int entry);
    void CopyActionExecute();

    std::uint16_t FirstRegister = 0;
    QTreeView* ListView1 = nullptr;
    TRegistersModel* Model = nullptr;
    QMenu* ShowAsMenu = nullptr;
    QAction* CopyAction = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateListView1();
    void CreateContextMenu();
    void MarkShownFormat();
    void WidenForTexts(const QString& widest);
};
