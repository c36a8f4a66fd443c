// A stand-in for the kernel colour library: the entry points the driver binds by name, with
// counters and an Init result that tests set through the exported variables.
#include "common/cmminfo.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
__attribute__((visibility("default"))) LONG TestVayoInitResult = 1;
__attribute__((visibility("default"))) LONG TestVayoInitCalls = 0;
__attribute__((visibility("default"))) LONG TestVayoCloseCalls = 0;
__attribute__((visibility("default"))) tagCMMInfo* TestVayoLastRecord = nullptr;
}

TEST_EXPORT LONG Vayo3Init(tagCMMInfo* info)
{
    ++TestVayoInitCalls;
    TestVayoLastRecord = info;
    return TestVayoInitResult;
}

TEST_EXPORT LONG Vayo3Execution(BYTE*, WORD*, tagCMMInfo*) { return 1; }

#ifndef TEST_VAYO_WITHOUT_HALFTONE
TEST_EXPORT LONG Vayo3Halftone(WORD*, BYTE*, tagCMMInfo*) { return 1; }
#endif

#ifndef TEST_VAYO_WITHOUT_CLOSE
TEST_EXPORT LONG Vayo3Close(tagCMMInfo*)
{
    ++TestVayoCloseCalls;
    return 1;
}
#endif
