#pragma once

#include "serial/ComPorts.h"
#include "settings/SettingsStore.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QWidget;
class TFormPortSettings;

// The two ways an operator (re)opens the port: the dialog's OK and the main window's port
// list. Both replace the port object whole.
class TPortConfiguration {
public:
    struct TMainItems {
        QWidget* Window;
        QComboBox* PortList;                            // the main window's ComboBox2
        QLabel* PortLabel;                              // the main window's Label5
        std::function<void(const QString&)> ShowStatus; // the main window's status bar
        std::unique_ptr<TComPort>& SerialPort;
    };

    // dialog gives the port settings dialog, made when first asked for; scanPorts gives the port
    // lists' entries as the devices stand now; scanned are those the lists were built from.
    TPortConfiguration(std::function<TFormPortSettings&()> dialog, TMainItems items,
                       TSettingsStore& store, std::function<QStringList()> scanPorts,
                       QStringList scanned);

    void COMPortExecute();
    void ButtonSetPort();
    void ComboBox2Change();

private:
    TComPort& ReplacePort();
    void RescanPorts();
    void ShowOpened(const TComPort& port);
    void ShowOpenError(QWidget* over, const TComPort& port);
    void SelectInMainList(const QString& port);

    std::function<TFormPortSettings&()> Dialog;
    TMainItems Main;
    TSettingsStore& Store;
    std::function<QStringList()> ScanPorts;
    QStringList Scanned;
};
