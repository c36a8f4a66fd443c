// A device record on the test printer with a helper that captures what a writer sends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "jobreader.h"
#include "render/hxl/hxl.h"
#include "spooler_fixture.h"

class HxlTest : public hxt::test::PdevTest {
protected:
    void SetUp() override
    {
        PdevTest::SetUp();
        // Each test starts with an emptied cache, so no cached value suppresses the test's first
        // commands.
        HXL_InitStatus(pdev());
    }
    // The bytes that fn sends, in the given encoding.
    std::vector<BYTE> Capture(bool binary, const std::function<void(PDEV*)>& fn)
    {
        pdev()->hxl.binary = binary;
        // The stream keeps all bytes written since setup, so only those past this mark belong to
        // fn. The encoding set above stays in force after the call.
        size_t before = Bytes().size();
        fn(pdev());
        std::vector<BYTE> all = Bytes();
        return std::vector<BYTE>(all.begin() + long(before), all.end());
    }
    std::string CaptureText(const std::function<void(PDEV*)>& fn)
    {
        std::vector<BYTE> b = Capture(false, fn);
        return std::string(b.begin(), b.end());
    }
    // Parses a capture back into commands; binary tells the reader which encoding to expect.
    static hxt::jobreader::Job Read(const std::vector<BYTE>& bytes, bool binary)
    {
        return hxt::jobreader::ReadHxl(bytes, binary);
    }
};

// Each value is cut to a byte, so list entries are given in 0..255.
inline std::vector<BYTE> B(std::initializer_list<int> v)
{
    std::vector<BYTE> out;
    for (int x : v)
        out.push_back(BYTE(x));
    return out;
}

// Appends raw text, such as bhxl([ or a font name, to an expected byte list.
inline std::vector<BYTE> operator+(std::vector<BYTE> a, const std::string& s)
{
    a.insert(a.end(), s.begin(), s.end());
    return a;
}

inline std::vector<BYTE> operator+(std::vector<BYTE> a, const std::vector<BYTE>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
