// The ANSI property sheet over the UTF-16 one.
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "win/codepage.h"
#include "win/commctrl.h"
#include "win/kernel.h"
#include "win/module.h"

// Converts an ANSI property-sheet header and its page array into their UTF-16 forms and returns
// whatever PropertySheetW returns for them. Each converted string lives in a deque until the call
// returns, so every pointer handed over stays valid; nulls and resource ids pass through
// unchanged. The asserts keep both page records the same size with lParam at the same offset,
// which the copied callback relies on.
static_assert(sizeof(PROPSHEETPAGEA) == sizeof(PROPSHEETPAGEW));
static_assert(offsetof(PROPSHEETPAGEA, lParam) == offsetof(PROPSHEETPAGEW, lParam));

extern "C" INT_PTR PropertySheetA(LPCPROPSHEETHEADERA header)
{
    // Only sheets given as an inline page array of 1 to 100 pages are taken; any other shape fails
    // with ERROR_INVALID_PARAMETER and -1.
    if (!header || header->dwSize < sizeof(PROPSHEETHEADERA) || !(header->dwFlags & PSH_PROPSHEETPAGE) ||
        header->nPages == 0 || header->nPages > 100 || !header->ppsp) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    std::deque<std::u16string> texts;
    auto text = [&](LPCSTR s) -> LPCWSTR {
        if (!s || IS_INTRESOURCE(s))
            return reinterpret_cast<LPCWSTR>(s);
        texts.push_back(hxt::CodePageToUtf16(s));
        return texts.back().c_str();
    };
    std::vector<PROPSHEETPAGEW> pages;
    const auto* at = reinterpret_cast<const BYTE*>(header->ppsp);
    for (UINT i = 0; i < header->nPages; ++i) {
        const auto* a = reinterpret_cast<LPCPROPSHEETPAGEA>(at);
        if (a->dwSize < sizeof(PROPSHEETPAGEA) || a->dwSize > 0x10000) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        PROPSHEETPAGEW w{};
        w.dwSize = sizeof w;
        w.dwFlags = a->dwFlags;
        w.hInstance = a->hInstance;
        if (a->dwFlags & PSP_DLGINDIRECT)
            w.pResource = a->pResource;
        else
            w.pszTemplate = text(a->pszTemplate);
        if (a->dwFlags & PSP_USEHICON)
            w.hIcon = a->hIcon;
        else
            w.pszIcon = text(a->pszIcon);
        w.pszTitle = text(a->pszTitle);
        w.pfnDlgProc = a->pfnDlgProc;
        w.lParam = a->lParam;
        // The two records agree field for field: the callback is handed the sheet's copy.
        w.pfnCallback = reinterpret_cast<LPFNPSPCALLBACKW>(reinterpret_cast<void*>(a->pfnCallback));
        w.pcRefParent = a->pcRefParent;
        pages.push_back(w);
        // Pages are walked by each record's own dwSize, so records carrying extra bytes after the
        // standard fields are stepped over; sizes above 0x10000 are refused.
        at += a->dwSize;
    }
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = header->dwFlags;
    h.hwndParent = header->hwndParent;
    h.hInstance = header->hInstance;
    if (header->dwFlags & PSH_USEHICON)
        h.hIcon = header->hIcon;
    else
        h.pszIcon = text(header->pszIcon);
    h.pszCaption = text(header->pszCaption);
    h.nPages = header->nPages;
    if (header->dwFlags & PSH_USEPSTARTPAGE)
        h.pStartPage = text(header->pStartPage);
    else
        h.nStartPage = header->nStartPage;
    h.ppsp = pages.data();
    h.pfnCallback = header->pfnCallback;
    return PropertySheetW(&h);
}
