#pragma once

#include <string>

// A fresh folder that is the current working directory for the test's lifetime; the previous
// folder comes back and the temporary one is removed with everything in it on destruction.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return Folder; }

    // Names are relative to Path(); contents are bytes, zeros included.
    void WriteFile(const std::string& name, const std::string& bytes) const;
    std::string ReadFile(const std::string& name) const;
    bool Exists(const std::string& name) const;

private:
    std::string Previous;
    std::string Folder;
};
