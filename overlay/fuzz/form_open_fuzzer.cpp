// Form files of any content through Form_Open and the get and read calls of one module
// (ovlformk, or ovlform with HXT_FUZZ_USER_MODULE).
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "win/sandbox.h"
#include "fuzz_sandbox.h"
#include "win/types.h"

#ifdef HXT_FUZZ_USER_MODULE
#include "overlay/ovlform/ovlform.h"
#define FORM_PATH "C:\\fuzz.olf"
#else
#include "overlay/ovlformk/ovlformk.h"
#define FORM_PATH u"c:\\fuzz.olf"
#endif

namespace {

const std::string& Target()
{
    static const std::string path = fuzzsandbox::HostPath("C:\\fuzz.olf");
    return path;
}

// A valid form (24- and 26-byte blocks, title, subtitle, 10 data bytes) to mutate.
std::vector<uint8_t> BaseForm()
{
    const DWORD header[15] = {0x4D524F46, 0x01000100, 60, 112, 6, 120, 4, 60, 24, 84, 26, 124, 10, 0, 0};
    std::vector<uint8_t> b(134, 0);
    std::memcpy(b.data(), header, sizeof header);
    b[80] = 0x58;  // wResolution 600
    b[81] = 0x02;
    std::memcpy(b.data() + 112, "Title", 5);
    std::memcpy(b.data() + 120, "Sub", 3);
    std::memcpy(b.data() + 124, "0123456789", 10);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An odd first byte makes the rest a patch over a valid form (XOR, the file cut to the
    // patch's length); otherwise the bytes are the file.
    std::vector<uint8_t> file;
    if (size && (data[0] & 1)) {
        static const std::vector<uint8_t> base = BaseForm();
        file.assign(size - 1, 0);
        for (size_t i = 0; i + 1 < size; ++i)
            file[i] = uint8_t((i < base.size() ? base[i] : 0) ^ data[i + 1]);
    } else {
        file.assign(data, data + size);
    }
    {
        std::ofstream out(Target(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    HFORM h = Form_Open(FORM_PATH);
    if (!h)
        return 0;
    std::vector<char> buf(64);
    for (LONG n : {0, 1, 24, 31, 64}) {
        Form_GetTitle(h, buf.data(), n);
        Form_GetSubTitle(h, buf.data(), n);
        Form_GetInfo1(h, buf.data(), n);
        Form_GetInfo2(h, buf.data(), n);
    }
    LONG t = Form_GetTitle(h, nullptr, 0);
    LONG i1 = Form_GetInfo1(h, nullptr, 0);
    LONG i2 = Form_GetInfo2(h, nullptr, 0);
    std::vector<char> big(size_t(std::max({t + 1, i1, i2, LONG(1)})));
    Form_GetTitle(h, big.data(), LONG(big.size()));
    Form_GetInfo1(h, big.data(), LONG(big.size()));
    Form_GetInfo2(h, big.data(), LONG(big.size()));
    std::vector<char> piece(30720);
    size_t total = 0;
    for (LONG n; (n = Form_Read(h, piece.data(), LONG(piece.size()))) > 0;) {
        total += size_t(n);
        if (total > file.size())
            abort();  // never more data than the file holds
    }
    Form_Close(h);
    return 0;
}
