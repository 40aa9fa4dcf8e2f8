#pragma once

#include "settings/FileAccess.h"
#include "settings/MBSettings.h"

#include <cstdint>
#include <optional>
#include <string>

// The read interval that stands for "Read all", written "MAXDWORD" in the file.
inline constexpr std::uint32_t ReadAllInterval = 4294967295u;

void SetDefaults(TMBSettings& settings);
// Defaults, then whatever the file gives; throws EFileError when it exists but cannot be read,
// or holds more than a mebibyte. Anything but a regular file (a folder, a pipe, a device, a
// socket) reads as no file.
void LoadSettings(TMBSettings& settings, const std::string& path = "MB.ini");
// Throws EFileError when the file cannot be written, or is anything but a regular file of this
// user; the old file then stays as it was.
void SaveSettings(const TMBSettings& settings, const std::string& path = "MB.ini");
std::string SettingsFileText(const TMBSettings& settings);

// What the setting edits do to the record and the file. Each throws EConvertError or
// EFileError and then leaves the record as the rule says.
class TSettingsStore {
public:
    TSettingsStore(TMBSettings& settings, std::string path = "MB.ini")
        : Settings(settings), Path(std::move(path))
    {
    }

    void Load() { LoadSettings(Settings, Path); }
    void Save() const { SaveSettings(Settings, Path); }

    // An empty text does nothing; otherwise the field takes the value and the file is saved.
    void NumericEditChanged(const std::string& text, std::int32_t& field);
    // Stores the interval and tells the window the "Read all" mark to show (nothing for an
    // empty text). The window sets the mark, then calls Save().
    std::optional<bool> ReadIntervalEditChanged(const std::string& text);
    // The "Read all" action: interval MAXDWORD and a save; the window empties the edit.
    void ReadAllAction();

    TMBSettings& Settings;
    const std::string Path;
};
