#pragma once

#include "serial/ComPorts.h"
#include "settings/SettingsStore.h"

#include <QString>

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
        QComboBox* PortList;      // the main window's ComboBox2
        QLabel* PortLabel;        // the main window's Label5
        std::unique_ptr<TComPort>& SerialPort;
    };

    TPortConfiguration(TFormPortSettings& dialog, TMainItems items, TSettingsStore& store);

    void COMPortExecute();
    void ButtonSetPort();
    void ComboBox2Change();

private:
    TComPort& ReplacePort();
    void ShowOpenError(QWidget* over);
    void SelectInMainList(const QString& port);

    TFormPortSettings& Dialog;
    TMainItems Main;
    TSettingsStore& Store;
};
