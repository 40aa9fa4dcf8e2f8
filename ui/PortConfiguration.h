#pragma once

#include "modbus/MBPort.h"
#include "settings/SettingsStore.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QWidget;
class TFormPortSettings;
class TPortWorker;

// The two ways an operator (re)opens the port: the dialog's OK and the main window's port
// list. Both replace the port object whole. A serial device opens at once; a TCP name connects
// on the port worker, up to its 3 s bound, while the windows stay live and the port choice and
// "ON" wait for the outcome.
class TPortConfiguration {
public:
    struct TMainItems {
        QWidget* Window;
        QComboBox* PortList;                            // the main window's ComboBox2
        QLabel* PortLabel;                              // the main window's Label5
        std::function<void(const QString&)> ShowStatus; // the main window's status bar
        std::unique_ptr<TMBPort>& SerialPort;
        TPortWorker& Worker;
        // While a connect runs: nothing may poll or replace the port.
        std::function<void(bool opening)> SetOpening;
    };

    // dialog gives the port settings dialog, made when first asked for; scanPorts gives the port
    // lists' entries as the devices stand now; scanned are those the lists were built from.
    TPortConfiguration(std::function<TFormPortSettings&()> dialog, TMainItems items,
                       TSettingsStore& store, std::function<QStringList()> scanPorts,
                       QStringList scanned);

    void COMPortExecute();
    void ButtonSetPort();
    void ComboBox2Change();

    // Once the settings are loaded: a TCP port they name joins the port lists after the serial
    // ports, and stays there as a typed one does.
    void OfferSavedPort();
    // What a port list made now starts with: the last scan and the saved TCP port.
    QStringList ListEntries() const;

private:
    struct TLineSettings {
        std::uint32_t BaudRate;
        std::uint8_t DataBits;
        std::uint8_t StopBits;
        std::uint8_t Parity;
    };

    TMBPort& ReplacePort(const std::string& name);
    // Opens port under name with line, then runs opened on the GUI thread: at once for a serial
    // device, after the connect for a TCP name.
    void Open(TMBPort& port, const std::string& name, const TLineSettings& line,
              std::function<void()> opened);
    void HoldPortChoice(bool held);
    void OkOpened(TMBPort& port, const std::string& name);
    void QuickSwitchOpened(TMBPort& port, const std::string& name);
    static TLineSettings LineSettingsFromTexts(const TMBSettings& settings,
                                               const TFormPortSettings& dialog);
    static TLineSettings LineSettingsFromDialog(const TFormPortSettings& dialog);
    void RescanPorts();
    void ShowOpened(const TMBPort& port);
    void ShowOpenError(QWidget* over, const TMBPort& port);
    void SelectInMainList(const QString& port);

    std::function<TFormPortSettings&()> Dialog;
    TMainItems Main;
    TSettingsStore& Store;
    std::function<QStringList()> ScanPorts;
    QStringList Scanned;
    // The TCP port the settings named at start; empty for any other.
    QString Offered;
};
