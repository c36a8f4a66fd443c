// A fresh sandbox root per test, removed afterwards, also when the test is killed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "win/sandbox.h"

namespace hxt::test {

// Tells the watcher of this test process's sandboxes that a sandbox was made (+) or removed
// (-); a sandbox still listed when the process ends, however it ends, is removed then
// (sandbox_watcher.cpp).
void TellSandboxWatcher(char what, const std::string& path);

class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "hxt-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        TellSandboxWatcher('+', root_);
        hxt::sandbox::SetRoot(root_);
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        TellSandboxWatcher('-', root_);
    }
    const std::string& root() const { return root_; }

    // Files of the sandbox by their Windows paths.
    static std::string Host(const std::string& windowsPath) { return hxt::sandbox::MapPath(windowsPath); }
    static void Put(const std::string& windowsPath, const std::string& bytes)
    {
        const std::string host = Host(windowsPath);
        hxt::sandbox::MakeParents(host);
        std::ofstream(host, std::ios::binary | std::ios::trunc) << bytes;
    }
    // A file's bytes; "<missing>" when it cannot be read.
    static std::string Get(const std::string& windowsPath)
    {
        std::ifstream in(Host(windowsPath), std::ios::binary);
        if (!in)
            return "<missing>";
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool There(const std::string& windowsPath) { return std::filesystem::exists(Host(windowsPath)); }

private:
    std::string root_;
};

// A sandbox that the programs a test starts take as theirs too (HXT_ROOT, given back after
// the test).
class ProgramSandboxTest : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        const char* old = getenv("HXT_ROOT");
        hadRoot_ = old != nullptr;
        oldRoot_ = old ? old : "";
        setenv("HXT_ROOT", root().c_str(), 1);
    }
    void TearDown() override
    {
        if (hadRoot_)
            setenv("HXT_ROOT", oldRoot_.c_str(), 1);
        else
            unsetenv("HXT_ROOT");
        SandboxTest::TearDown();
    }

private:
    bool hadRoot_ = false;
    std::string oldRoot_;
};

}  // namespace hxt::test
