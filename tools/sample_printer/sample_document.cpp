#include "sample_document.h"

namespace gh = hxt::gdihost;

namespace {

gh::DrawOp Text(LONG x, LONG y, const char16_t* text)
{
    gh::DrawOp op;
    op.kind = gh::DrawOp::Text;
    op.rect = {x, y, x, y};
    op.text = text;
    return op;
}

gh::DrawOp Fill(RECTL r, DWORD color)
{
    gh::DrawOp op;
    op.kind = gh::DrawOp::FillRect;
    op.rect = r;
    op.color = color;
    return op;
}

gh::DrawOp Line(LONG x0, LONG y0, LONG x1, LONG y1, LONG width, DWORD color)
{
    gh::DrawOp op;
    op.kind = gh::DrawOp::Line;
    op.rect = {x0, y0, x1, y1};
    op.width = width;
    op.color = color;
    return op;
}

// A colour wheel-like gradient of w x h pixels.
gh::DrawOp Picture(RECTL r, LONG w, LONG h)
{
    gh::DrawOp op;
    op.kind = gh::DrawOp::Image;
    op.rect = r;
    op.imageWidth = w, op.imageHeight = h;
    op.pixels.resize(size_t(w) * size_t(h) * 3);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            BYTE* p = &op.pixels[(size_t(y) * size_t(w) + size_t(x)) * 3];
            p[0] = BYTE(255 * x / (w - 1));
            p[1] = BYTE(255 * y / (h - 1));
            p[2] = BYTE(255 - 255 * (x + y) / (w + h - 2));
        }
    return op;
}

}  // namespace

std::vector<gh::PageDescription> SampleDocument(ULONG width, ULONG height)
{
    const LONG w = LONG(width ? width : 1), h = LONG(height ? height : 1);
    const LONG m = w / 12;  // margin
    std::vector<gh::PageDescription> pages(3);

    // Page 1: text and rules.
    pages[0].ops = {Text(m, m, u"HXT sample document"), Text(m, m + h / 20, u"Page 1: text and lines"),
                    Line(m, m + h / 10, w - m, m + h / 10, 6, 0x000000)};
    for (LONG i = 0; i < 8; ++i) {
        const LONG y = m + h / 8 + i * (h / 12);
        pages[0].ops.push_back(Line(m, y, w - m, y + (i % 2 ? h / 40 : 0), 1 + i, 0x202020 * (i % 4)));
        pages[0].ops.push_back(Text(m, y + h / 60, u"The quick brown fox jumps over the lazy dog."));
    }

    // Page 2: filled shapes in the primaries and the inks.
    pages[1].ops = {Text(m, m, u"Page 2: filled shapes")};
    const DWORD colours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x000000, 0x808080};
    const LONG cell = (w - 2 * m) / 4;
    for (LONG i = 0; i < 8; ++i) {
        const LONG x = m + (i % 4) * cell, y = m + h / 10 + (i / 4) * cell;
        pages[1].ops.push_back(Fill({x + cell / 10, y + cell / 10, x + cell - cell / 10, y + cell - cell / 10}, colours[i]));
    }
    pages[1].ops.push_back(Line(m, h - m, w - m, h / 2, 12, 0x0000FF));

    // Page 3: an image with a frame.
    const RECTL picture{m, m + h / 10, w - m, m + h / 10 + (w - 2 * m) * 3 / 4};
    pages[2].ops = {Text(m, m, u"Page 3: an image"), Picture(picture, 64, 48),
                    Line(picture.left, picture.top, picture.right, picture.top, 4, 0),
                    Line(picture.right, picture.top, picture.right, picture.bottom, 4, 0),
                    Line(picture.right, picture.bottom, picture.left, picture.bottom, 4, 0),
                    Line(picture.left, picture.bottom, picture.left, picture.top, 4, 0)};
    return pages;
}
