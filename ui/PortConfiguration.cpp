#include "ui/PortConfiguration.h"

#include "kit/ErrorGuard.h"
#include "kit/ListSelection.h"
#include "settings/IntegerText.h"
#include "ui/PortSettingsForm.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

namespace {

struct TLineSettings {
    std::uint32_t BaudRate;
    std::uint8_t DataBits;
    std::uint8_t StopBits;
    std::uint8_t Parity;
};

std::string ToText(const QString& text)
{
    return text.toStdString();
}

QString FromText(const std::string& text)
{
    return QString::fromStdString(text);
}

// A position of -1 (no entry) reaches the port as 255, which it refuses.
std::uint8_t Code(int position)
{
    return static_cast<std::uint8_t>(position);
}

TLineSettings LineSettingsFromTexts(const TMBSettings& settings, const TFormPortSettings& dialog)
{
    TLineSettings line{};
    line.BaudRate = static_cast<std::uint32_t>(StrToInt(settings.BR));
    line.DataBits = static_cast<std::uint8_t>(StrToInt(settings.DataBits));
    line.StopBits = Code(MatchingEntry(dialog.ComboBox4, FromText(settings.StopBits)));
    line.Parity = Code(MatchingEntry(dialog.ComboBox5, FromText(settings.Parity)));
    return line;
}

TLineSettings LineSettingsFromDialog(const TFormPortSettings& dialog)
{
    TLineSettings line{};
    line.BaudRate = static_cast<std::uint32_t>(StrToInt(ToText(SelectedText(dialog.ComboBox2))));
    line.DataBits = static_cast<std::uint8_t>(StrToInt(ToText(SelectedText(dialog.ComboBox3))));
    line.StopBits = Code(SelectedIndex(dialog.ComboBox4));
    line.Parity = Code(SelectedIndex(dialog.ComboBox5));
    return line;
}

void OpenWith(TComPort& port, const std::string& name, const TLineSettings& line)
{
    port.SetPortName(name);
    port.SetParams(line.BaudRate, line.DataBits, line.StopBits, line.Parity);
}

// Devices come and go with each scan. The entries the operator added and the one the list stands
// on stay, and so do the text shown and the selection; nothing a handler listens to is emitted.
void ReplaceScannedEntries(QComboBox* list, const QStringList& oldScan, const QStringList& newScan)
{
    const int current = list->currentIndex();
    const QString currentEntry = list->itemText(current);
    const QString shown = list->currentText();
    QStringList entries = newScan;
    for (int index = 0; index < list->count(); ++index) {
        const QString entry = list->itemText(index);
        if ((index == current || !oldScan.contains(entry)) && !entries.contains(entry))
            entries << entry;
    }
    const QSignalBlocker blocker(list);
    list->clear();
    list->addItems(entries);
    list->setCurrentIndex(current < 0 ? -1 : int(entries.indexOf(currentEntry)));
    if (list->currentText() != shown)
        list->setEditText(shown);
}

// Ends the dialog's modal state when the handler leaves, whatever way it leaves.
struct TDialogCloser {
    QDialog& Dialog;
    ~TDialogCloser() { Dialog.done(QDialog::Accepted); }
};

} // namespace

TPortConfiguration::TPortConfiguration(std::function<TFormPortSettings&()> dialog, TMainItems items,
                                       TSettingsStore& store,
                                       std::function<QStringList()> scanPorts, QStringList scanned)
    : Dialog(std::move(dialog)), Main(std::move(items)), Store(store),
      ScanPorts(std::move(scanPorts)), Scanned(std::move(scanned))
{
}

TComPort& TPortConfiguration::ReplacePort()
{
    // Closed before the new one opens, so the same port can be chosen again.
    if (Main.SerialPort)
        Main.SerialPort->Close();
    Main.SerialPort = std::make_unique<TComPort>();
    return *Main.SerialPort;
}

// An adapter plugged in after start is offered the next time the dialog opens.
void TPortConfiguration::RescanPorts()
{
    const QStringList scan = ScanPorts();
    if (scan == Scanned)
        return;
    for (QComboBox* list : {Dialog().ComboBox1, Main.PortList})
        ReplaceScannedEntries(list, Scanned, scan);
    Scanned = scan;
}

void TPortConfiguration::COMPortExecute()
{
    RescanPorts();
    const TMBSettings& settings = Store.Settings;
    const std::pair<QComboBox*, const std::string*> lists[] = {
        {Dialog().ComboBox1, &settings.Port},
        {Dialog().ComboBox2, &settings.BR},
        {Dialog().ComboBox3, &settings.DataBits},
        {Dialog().ComboBox4, &settings.StopBits},
        {Dialog().ComboBox5, &settings.Parity}};
    for (const auto& [list, setting] : lists)
        SelectEntry(list, MatchingEntry(list, FromText(*setting)));
    RunNestedLoop([this] { Dialog().exec(); });
}

void TPortConfiguration::ButtonSetPort()
{
    TComPort& port = ReplacePort();
    TMBSettings& settings = Store.Settings;
    settings.Port = ToText(SelectedText(Dialog().ComboBox1));
    settings.BR = ToText(SelectedText(Dialog().ComboBox2));
    settings.DataBits = ToText(SelectedText(Dialog().ComboBox3));
    settings.StopBits = ToText(SelectedText(Dialog().ComboBox4));
    settings.Parity = ToText(SelectedText(Dialog().ComboBox5));
    const TLineSettings line = LineSettingsFromTexts(settings, Dialog());
    OpenWith(port, settings.Port, line);

    // The dialog leaves the screen after this handler, so an error box stands over it.
    const TDialogCloser closer{Dialog()};
    if (!port.Connected) {
        ShowOpenError(&Dialog(), port);
        return;
    }
    ShowOpened(port);
    SelectInMainList(FromText(settings.Port));
    Store.Save();
}

void TPortConfiguration::ComboBox2Change()
{
    TComPort& port = ReplacePort();
    const TLineSettings line = LineSettingsFromDialog(Dialog());
    const std::string name = ToText(SelectedText(Main.PortList));
    OpenWith(port, name, line);
    if (!port.Connected) {
        ShowOpenError(Main.Window, port);
        return;
    }
    ShowOpened(port);
    Store.Settings.Port = name;
    Store.Save();
}

void TPortConfiguration::ShowOpened(const TComPort& port)
{
    const QString name = FromText(port.GetPortName());
    Main.PortLabel->setText(name);
    // A long device path runs past the label; its tip shows it whole.
    Main.PortLabel->setToolTip(Qt::convertFromPlainText(name));
    Main.ShowStatus(QString());
}

void TPortConfiguration::ShowOpenError(QWidget* over, const TComPort& port)
{
    const QString reason = FromText(DescribeOpenFault(port.GetOpenFault()));
    Main.ShowStatus(reason);
    ShowErrorMessage(over, QStringLiteral("Ошибка открытия порта"), reason);
    Main.PortLabel->clear();
    Main.PortLabel->setToolTip(QString());
}

// A device typed into the dialog becomes an entry here too, so the list shows the open port.
void TPortConfiguration::SelectInMainList(const QString& port)
{
    int index = MatchingEntry(Main.PortList, port);
    if (index < 0) {
        Main.PortList->addItem(port);
        index = Main.PortList->count() - 1;
    }
    SelectEntry(Main.PortList, index);
}
