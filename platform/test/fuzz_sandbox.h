// A fresh sandbox for one fuzzing run, made at the first call and removed when the run
// ends, and files written into it by their Windows paths.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "win/sandbox.h"

namespace fuzzsandbox {

inline const std::string& Root()
{
    static const std::string root = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "hxt-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            abort();
        hxt::sandbox::SetRoot(tmpl);
        static std::string removed = tmpl;
        atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removed, ec);
        });
        return tmpl;
    }();
    return root;
}

// The host path a Windows path maps to in the run's sandbox; its folders exist.
inline std::string HostPath(const char* windowsPath)
{
    Root();
    std::string h = hxt::sandbox::MapPath(std::string(windowsPath));
    hxt::sandbox::MakeParents(h);
    return h;
}

// Writes the bytes as the file of a Windows path, replacing what was there.
inline void Put(const char* windowsPath, const uint8_t* data, size_t size)
{
    std::ofstream f(HostPath(windowsPath), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace fuzzsandbox
