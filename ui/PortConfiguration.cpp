#include "ui/PortConfiguration.h"

#include "kit/ErrorGuard.h"
#include "kit/ListSelection.h"
#include "kit/PlainText.h"
#include "settings/IntegerText.h"
#include "tcp/TcpName.h"
#include "ui/PollOnWorker.h"
#include "ui/PortSettingsForm.h"
#include "ui/PortWorker.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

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

TPortConfiguration::TLineSettings
TPortConfiguration::LineSettingsFromTexts(const TMBSettings& settings,
                                          const TFormPortSettings& dialog)
{
    TLineSettings line{};
    line.BaudRate = static_cast<std::uint32_t>(StrToInt(settings.BR));
    line.DataBits = static_cast<std::uint8_t>(StrToInt(settings.DataBits));
    line.StopBits = Code(MatchingEntry(dialog.ComboBox4, FromText(settings.StopBits)));
    line.Parity = Code(MatchingEntry(dialog.ComboBox5, FromText(settings.Parity)));
    return line;
}

TPortConfiguration::TLineSettings
TPortConfiguration::LineSettingsFromDialog(const TFormPortSettings& dialog)
{
    TLineSettings line{};
    line.BaudRate = static_cast<std::uint32_t>(StrToInt(ToText(SelectedText(dialog.ComboBox2))));
    line.DataBits = static_cast<std::uint8_t>(StrToInt(ToText(SelectedText(dialog.ComboBox3))));
    line.StopBits = Code(SelectedIndex(dialog.ComboBox4));
    line.Parity = Code(SelectedIndex(dialog.ComboBox5));
    return line;
}

TMBPort& TPortConfiguration::ReplacePort(const std::string& name)
{
    // Closed before the new one opens, so the same port can be chosen again.
    if (Main.SerialPort)
        Main.SerialPort->Close();
    Main.SerialPort = MakePort(name);
    return *Main.SerialPort;
}

void TPortConfiguration::Open(TMBPort& port, const std::string& name, const TLineSettings& line,
                              std::function<void()> opened)
{
    const auto setParams = [&port, line] {
        port.SetParams(line.BaudRate, line.DataBits, line.StopBits, line.Parity);
    };
    if (!TcpLinkOf(name)) {
        port.SetPortName(name);
        setParams();
        opened();
        return;
    }
    // The host's lookup and the connect take up to 3 s: the worker waits for them, and the
    // port is its own until then. Closing the window ends them at once.
    HoldPortChoice(true);
    Main.ShowStatus(QStringLiteral("Connecting to %1 ...").arg(FromText(name)));
    TPortWorker& worker = Main.Worker;
    worker.Start(
        [&worker, &port, name] {
            const TStopWatch watch(port, worker);
            port.SetPortName(name);
        },
        [this, setParams, opened = std::move(opened)] {
            HoldPortChoice(false);
            setParams();
            Guarded(Main.Window, opened);
        });
}

void TPortConfiguration::HoldPortChoice(bool held)
{
    Main.SetOpening(held);
    Dialog().Button1->setEnabled(!held);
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

void TPortConfiguration::OfferSavedPort()
{
    const QString saved = FromText(Store.Settings.Port);
    if (!TcpLinkOf(Store.Settings.Port) || MatchingEntry(Main.PortList, saved) >= 0)
        return;
    Offered = saved;
    Main.PortList->addItem(saved);
}

QStringList TPortConfiguration::ListEntries() const
{
    QStringList entries = Scanned;
    if (!Offered.isEmpty() && !entries.contains(Offered))
        entries << Offered;
    return entries;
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
    TMBSettings& settings = Store.Settings;
    settings.Port = ToText(SelectedText(Dialog().ComboBox1));
    TMBPort& port = ReplacePort(settings.Port);
    settings.BR = ToText(SelectedText(Dialog().ComboBox2));
    settings.DataBits = ToText(SelectedText(Dialog().ComboBox3));
    settings.StopBits = ToText(SelectedText(Dialog().ComboBox4));
    settings.Parity = ToText(SelectedText(Dialog().ComboBox5));
    const TLineSettings line = LineSettingsFromTexts(settings, Dialog());
    Open(port, settings.Port, line, [this, &port, name = settings.Port] { OkOpened(port, name); });
}

void TPortConfiguration::OkOpened(TMBPort& port, const std::string& name)
{
    // The dialog leaves the screen after this, so an error box stands over it; over the main
    // window if the operator closed the dialog while the port connected.
    QWidget* over = Dialog().isVisible() ? static_cast<QWidget*>(&Dialog()) : Main.Window;
    const TDialogCloser closer{Dialog()};
    if (!port.Connected()) {
        ShowOpenError(over, port);
        return;
    }
    ShowOpened(port);
    SelectInMainList(FromText(name));
    Store.Save();
}

void TPortConfiguration::ComboBox2Change()
{
    const std::string name = ToText(SelectedText(Main.PortList));
    TMBPort& port = ReplacePort(name);
    const TLineSettings line = LineSettingsFromDialog(Dialog());
    Open(port, name, line, [this, &port, name] { QuickSwitchOpened(port, name); });
}

void TPortConfiguration::QuickSwitchOpened(TMBPort& port, const std::string& name)
{
    if (!port.Connected()) {
        ShowOpenError(Main.Window, port);
        return;
    }
    ShowOpened(port);
    Store.Settings.Port = name;
    Store.Save();
}

void TPortConfiguration::ShowOpened(const TMBPort& port)
{
    const QString name = FromText(port.GetPortName());
    Main.PortLabel->setText(name);
    // A long device path runs past the label; its tip shows it whole.
    Main.PortLabel->setToolTip(PlainToolTip(name));
    if (port.HasLineSettings())
        Main.ShowStatus(QString());
    else
        Main.ShowStatus(QStringLiteral(
            "A network port: the baud rate, data bits, stop bits and parity do not apply."));
}

void TPortConfiguration::ShowOpenError(QWidget* over, const TMBPort& port)
{
    const QString reason = FromText(port.OpenFaultText());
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
