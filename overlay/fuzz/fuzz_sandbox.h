// A fresh sandbox for one fuzzing run, made once, and the host path of a form file in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "win/sandbox.h"

namespace fuzzsandbox {

// The host path the Windows path maps to in the run's sandbox; its folders exist.
inline const std::string& FormPath(const char* windowsPath)
{
    static const std::string host = [windowsPath] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "hxt-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            abort();
        hxt::sandbox::SetRoot(tmpl);
        std::string h = hxt::sandbox::MapPath(std::string(windowsPath));
        hxt::sandbox::MakeParents(h);
        return h;
    }();
    return host;
}

}  // namespace fuzzsandbox
