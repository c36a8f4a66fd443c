#include "sample_document.h"

#include <algorithm>
#include <memory>

namespace gh = hxt::gdihost;

namespace {

constexpr const char* kFont = "DejaVu Sans";

gh::PageOp Line(LONG x0, LONG y0, LONG x1, LONG y1, LONG width, gh::COLORREF color)
{
    return gh::StrokePathOp(gh::PagePath().MoveTo(x0, y0).LineTo(x1, y1), gh::Pen(width, color));
}

// A gradient of w x h pixels over red, green and blue.
std::shared_ptr<const gh::PageBitmap> Gradient(LONG w, LONG h)
{
    auto bitmap = std::make_shared<gh::PageBitmap>(gh::MakeBitmap(BMF_24BPP, w, h));
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            const ULONG r = 255 * x / (w - 1), g = 255 * y / (h - 1), b = 255 - 255 * (x + y) / (w + h - 2);
            gh::SetPixel(*bitmap, x, y, r << 16 | g << 8 | b);
        }
    return bitmap;
}

}  // namespace

std::vector<gh::Page> SampleDocument(ULONG width, ULONG height)
{
    const LONG w = LONG(width ? width : 1), h = LONG(height ? height : 1);
    const LONG m = w / 12;  // margin
    // Text stays one pixel high on the smallest page.
    const LONG title = std::max<LONG>(1, h / 30), body = std::max<LONG>(1, h / 60);
    std::vector<gh::Page> pages(3);
    for (gh::Page& p : pages) p.size = {w, h};

    // Page 1: text and rules.
    pages[0].ops = {gh::TextOp({m, m + title}, u"HXT sample document", kFont, title, 0),
                    gh::TextOp({m, m + 2 * title}, u"Page 1: text and lines", kFont, body, gh::Rgb(0, 0, 160)),
                    Line(m, m + 3 * title, w - m, m + 3 * title, 6, 0)};
    for (LONG i = 0; i < 8; ++i) {
        const LONG y = m + 4 * title + i * (h / 12);
        pages[0].ops.push_back(Line(m, y, w - m, y + (i % 2 ? h / 40 : 0), 1 + i, gh::Rgb(BYTE(30 * i), 0, 0)));
        pages[0].ops.push_back(
            gh::TextOp({m, y + 2 * body}, u"The quick brown fox jumps over the lazy dog.", kFont, body, 0));
    }

    // Page 2: filled shapes in the primaries and the inks.
    pages[1].ops = {gh::TextOp({m, m + title}, u"Page 2: filled shapes", kFont, title, 0)};
    const gh::COLORREF colours[] = {gh::Rgb(255, 0, 0),   gh::Rgb(0, 255, 0),   gh::Rgb(0, 0, 255),
                                    gh::Rgb(0, 255, 255), gh::Rgb(255, 0, 255), gh::Rgb(255, 255, 0),
                                    gh::Rgb(0, 0, 0),     gh::Rgb(128, 128, 128)};
    // Two rows of four cells, as large as the page's width and height both allow.
    const LONG cell = std::max<LONG>(1, std::min((w - 2 * m) / 4, (h - 2 * m - 2 * title) / 2));
    for (LONG i = 0; i < 8; ++i) {
        const LONG x = m + (i % 4) * cell, y = m + 2 * title + (i / 4) * cell;
        const RECTL r{x + cell / 10, y + cell / 10, x + cell - cell / 10, y + cell - cell / 10};
        pages[1].ops.push_back(i % 2 ? gh::FillPathOp(gh::EllipsePath(r), gh::SolidBrush(colours[i]))
                                     : gh::FillRectOp(r, gh::SolidBrush(colours[i])));
    }
    pages[1].ops.push_back(Line(m, h - m, w - m, h / 2, 12, gh::Rgb(0, 0, 255)));

    // Page 3: an image with a frame.
    // Four by three, as wide as the page allows and no taller than it.
    const LONG pictureWidth = std::max<LONG>(1, std::min(w - 2 * m, (h - 2 * m - 2 * title) * 4 / 3));
    const RECTL picture{m, m + 2 * title, m + pictureWidth, m + 2 * title + pictureWidth * 3 / 4};
    pages[2].ops = {gh::TextOp({m, m + title}, u"Page 3: an image", kFont, title, 0),
                    gh::BitmapOp(Gradient(64, 48), picture),
                    gh::StrokePathOp(gh::RectPath(picture), gh::Pen(4, 0))};
    return pages;
}
