// Input: any bytes, taken as the whole of "MB.ini".
#include "fuzz/FuzzCheck.h"
#include "settings/SettingsStore.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Same order as Values, which is also the order of the lines in a saved file; the two are matched
// by index.
const std::array<const char*, 9> Keys = {"PORT",         "BR",           "DataBits",
                                         "StopBits",     "Parity",       "ReadIntervalTimeout",
                                         "RespondDelay", "FailTryCount", "RequestDelay"};

// One folder for the whole run, emptied after every input and removed at exit.
class TFolder {
public:
    TFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "mb-settings-fuzz-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so Path must be taken from pattern after the
        // call.
        Check(mkdtemp(pattern.data()) != nullptr, "a temporary folder can be made");
        Path = pattern;
    }
    ~TFolder() { fs::remove_all(Path); }

    fs::path Path;
};

const fs::path& Folder()
{
    // Made on the first input and destroyed at normal exit, which removes the folder.
    static const TFolder folder;
    return folder.Path;
}

void WriteBytes(const fs::path& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Flushing before the check brings out a write error that buffering would hide. The file is
    // closed on return, before it is loaded.
    Check(static_cast<bool>(out.flush()), "the input file can be written");
}

std::string ReadBytes(const fs::path& path)
{
    // Binary mode keeps the CRLF pairs as they are on disk.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Values(const TMBSettings& s)
{
    // The largest 32-bit value is expected as the word MAXDWORD, every other value in decimal.
    const std::string interval =
        s.ReadIntervalTimeout == 0xFFFFFFFFu ? "MAXDWORD" : std::to_string(s.ReadIntervalTimeout);
    return {s.Port,
            s.BR,
            s.DataBits,
            s.StopBits,
            s.Parity,
            interval,
            std::to_string(s.RespondDelay),
            std::to_string(s.FailTryCount),
            std::to_string(s.RequestDelay)};
}

// Compares the whole file byte for byte, so an extra line, another order or a bare LF fails.
void CheckSavedText(const std::string& saved, const TMBSettings& settings)
{
    const std::vector<std::string> values = Values(settings);
    std::string expected;
    for (std::size_t i = 0; i < Keys.size(); ++i)
        expected += std::string(Keys[i]) + "=" + values[i] + "\r\n";
    Check(saved == expected, "a save is nine CRLF lines in key order, values as loaded");
    Check(saved.find('\0') == std::string::npos, "a loaded value holds no NUL");
    std::size_t lineEnds = 0;
    // CR and LF are counted one by one, so nine lines must give exactly 18; a line end inside a
    // value would raise the count.
    for (std::size_t at = 0; (at = saved.find_first_of("\r\n", at)) != std::string::npos; ++at)
        ++lineEnds;
    Check(lineEnds == 2 * Keys.size(), "a loaded value holds no line end");
}

// The file is searched for the first "KEY=" anywhere, so a text value holding the marker of a
// key written after it is read back as that key's value: the format cannot keep such a record.
bool SavedFileIsUnambiguous(const TMBSettings& settings)
{
    const std::vector<std::string> values = Values(settings);
    // Only the first five values are free text. Only later keys matter, because an earlier key's
    // own line is found first: a PORT value of "BR=1" would be read back as BR.
    for (std::size_t line = 0; line < 5; ++line)
        for (std::size_t later = line + 1; later < Keys.size(); ++later)
            if (values[line].find(std::string(Keys[later]) + "=") != std::string::npos)
                return false;
    return true;
}

bool SameRecord(const TMBSettings& a, const TMBSettings& b)
{
    return a.Port == b.Port && a.BR == b.BR && a.DataBits == b.DataBits && a.StopBits == b.StopBits
           && a.Parity == b.Parity && a.ReadIntervalTimeout == b.ReadIntervalTimeout
           && a.RespondDelay == b.RespondDelay && a.FailTryCount == b.FailTryCount
           && a.RequestDelay == b.RequestDelay;
}

} // namespace

// Loads arbitrary bytes, saves the record over the same file, then loads it again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path file = Folder() / "MB.ini";
    WriteBytes(file, data, size);

    TMBSettings loaded;
    try {
        LoadSettings(loaded, file.string());
    } catch (...) {
        Check(false, "loading never fails on content");
    }
    SaveSettings(loaded, file.string());
    CheckSavedText(ReadBytes(file), loaded);

    TMBSettings reloaded;
    LoadSettings(reloaded, file.string());
    // The second load runs for every record; only the comparison is skipped when the format cannot
    // keep the values.
    if (SavedFileIsUnambiguous(loaded))
        Check(SameRecord(reloaded, loaded), "the saved file loads back to the same record");

    // The count includes MB.ini itself, so a leftover temporary file would make it two.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Folder()))
        ++entries;
    Check(entries == 1, "a save leaves no file beside MB.ini");
    fs::remove(file);
    return 0;
}
