/*
 * Swaps one environment variable for the whole process, so nested objects must end in reverse
 * order to restore the first value.
 */
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

// Sets XDG_RUNTIME_DIR for a test's lifetime (unset with nullopt) and restores it afterwards.
class TRuntimeFolder {
public:
    explicit TRuntimeFolder(const std::optional<std::string>& folder)
    {
        // Copied into a string, as setenv may invalidate getenv's pointer; a variable that was
        // unset leaves Previous empty and is unset again.
        if (const char* value = getenv("XDG_RUNTIME_DIR"))
            Previous = value;
        Set(folder);
    }
    ~TRuntimeFolder() { Set(Previous); }
    TRuntimeFolder(const TRuntimeFolder&) = delete;
    TRuntimeFolder& operator=(const TRuntimeFolder&) = delete;

private:
    static void Set(const std::optional<std::string>& folder)
    {
        if (folder)
            setenv("XDG_RUNTIME_DIR", folder->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    std::optional<std::string> Previous;
};
