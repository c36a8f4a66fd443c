// Stands in for an outside-library test when the library was not found at configure time.
#include <gtest/gtest.h>

#define HXT_TEXT(x) #x
#define HXT_STRING(x) HXT_TEXT(x)

TEST(OutsideLibrary, Missing)
{
    GTEST_SKIP() << "not built: the Debian package " HXT_STRING(HXT_MISSING_PACKAGE)
                 << " was not installed at configure time; run scripts/install-deps.sh";
}
