// The current and back colour, cached as colour records so that a repeat writes nothing.
#include "render/brush/brush.h"
#include "render/hxl/hxl.h"

namespace {

// The whole four-part record from MakeColor is compared, so two RGB values that map to the same
// record send nothing the second time. The cache is stored before the command is written.
BOOL SendColor(PDEV* pdev, HXLCOLOR& cached, BYTE r, BYTE g, BYTE b, bool back)
{
    // Once the device has failed, nothing is sent and the cache is left as it was.
    if (pdev->flags & PDEVF_FAILED)
        return FALSE;
    const HXLCOLOR c = MakeColor(pdev, r, g, b);
    if (cached.c[0] == c.c[0] && cached.c[1] == c.c[1] && cached.c[2] == c.c[2] && cached.c[3] == c.c[3])
        return TRUE;
    cached = c;
    // A record whose fourth part is 1 goes out as a grey level taken from its third part. Any
    // other record sends the caller's raw red, green and blue.
    if (c.c[3] == 1)
        return back ? HXL_setbackgray(pdev, c.c[2], nullptr) : HXL_setgray(pdev, c.c[2], nullptr);
    return back ? HXL_setrgbbackcolor(pdev, r, g, b, nullptr) : HXL_setrgbcolor(pdev, r, g, b, nullptr);
}

}  // namespace

BOOL HXL_textcolor(PDEV* pdev, BYTE red, BYTE green, BYTE blue)
{
    return SendColor(pdev, pdev->hxl.cache.color, red, green, blue, false);
}

BOOL HXL_bkcolor(PDEV* pdev, BYTE red, BYTE green, BYTE blue)
{
    return SendColor(pdev, pdev->hxl.cache.backColor, red, green, blue, true);
}
