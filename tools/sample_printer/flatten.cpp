#include "flatten.h"

#include <algorithm>
#include <new>

#include "dib.h"
#include "memory_ran_out.h"

namespace {

// Pixels added around each area: the renderer's smoothing of an edge reaches one pixel out.
constexpr int kMargin = 2;
// Areas nearer than this are drawn as one picture: fewer walks of the page.
constexpr int kNear = 16;
// The most areas kept apart; more become the one rectangle around them all, so that finding
// and drawing stay bounded however many translucent shapes a page has.
constexpr size_t kMaxAreas = 512;
// The most bytes of one band of a picture. The renderer keeps a picture of the band for each
// transparency group open, and documents nest groups as deep as the renderer allows (some
// hundred): the band bounds the memory that nesting takes.
constexpr size_t kBandBytes = size_t(2) << 20;

struct Finder {
    fz_device base;
    fz_irect page;
    std::vector<fz_irect>* areas;
    bool failed;  // no memory to keep an area
    int masking;  // inside a soft mask's definition, whose own area is already kept
    int tiles;    // inside a tiling pattern's cell
    fz_rect tileArea;
};

Finder* Of(fz_device* dev) { return reinterpret_cast<Finder*>(dev); }

bool Meet(const fz_irect& a, const fz_irect& b)
{
    return a.x0 <= b.x1 + kNear && b.x0 <= a.x1 + kNear && a.y0 <= b.y1 + kNear && b.y0 <= a.y1 + kNear;
}

// Adds r to the areas, merged with every area it meets.
void Keep(std::vector<fz_irect>& areas, fz_irect r)
{
    for (size_t i = 0; i < areas.size();) {
        if (!Meet(areas[i], r)) {
            ++i;
            continue;
        }
        r = fz_irect{std::min(r.x0, areas[i].x0), std::min(r.y0, areas[i].y0), std::max(r.x1, areas[i].x1),
                     std::max(r.y1, areas[i].y1)};
        areas[i] = areas.back();
        areas.pop_back();
        i = 0;  // the larger rectangle may meet areas passed over
    }
    if (areas.size() >= kMaxAreas) {
        for (const fz_irect& a : areas)
            r = fz_irect{std::min(r.x0, a.x0), std::min(r.y0, a.y0), std::max(r.x1, a.x1), std::max(r.y1, a.y1)};
        areas.clear();
    }
    areas.push_back(r);
}

// The area `bounds` (device space) touched by transparency, within the clip in force.
void Mark(fz_context* ctx, fz_device* dev, fz_rect bounds)
{
    Finder* f = Of(dev);
    if (f->masking || f->failed)
        return;
    fz_rect r = f->tiles ? f->tileArea : fz_intersect_rect(bounds, fz_device_current_scissor(ctx, dev));
    if (fz_is_empty_rect(r))
        return;
    r = fz_expand_rect(r, float(kMargin));
    const fz_irect box = fz_intersect_irect(fz_round_rect(r), f->page);
    if (fz_is_empty_irect(box))
        return;
    try {
        Keep(*f->areas, box);
    } catch (...) {
        f->failed = true;
    }
}

void FillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace*, const float*,
              float alpha, fz_color_params)
{
    if (alpha < 1)
        Mark(ctx, dev, fz_bound_path(ctx, path, nullptr, ctm));
}

void StrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace*, const float*, float alpha, fz_color_params)
{
    if (alpha < 1)
        Mark(ctx, dev, fz_bound_path(ctx, path, stroke, ctm));
}

void FillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace*, const float*,
              float alpha, fz_color_params)
{
    if (alpha < 1)
        Mark(ctx, dev, fz_bound_text(ctx, text, nullptr, ctm));
}

void StrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace*, const float*, float alpha, fz_color_params)
{
    if (alpha < 1)
        Mark(ctx, dev, fz_bound_text(ctx, text, stroke, ctm));
}

void FillShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params)
{
    if (alpha < 1)
        Mark(ctx, dev, fz_bound_shade(ctx, shade, ctm));
}

void FillImage(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix ctm, float alpha, fz_color_params)
{
    if (alpha < 1)
        Mark(ctx, dev, fz_transform_rect(fz_unit_rect, ctm));
}

void FillImageMask(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix ctm, fz_colorspace*, const float*,
                   float alpha, fz_color_params)
{
    if (alpha < 1)
        Mark(ctx, dev, fz_transform_rect(fz_unit_rect, ctm));
}

// An image's soft mask (samples of more than one bit) lets what it masks through in part.
void ClipImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect)
{
    if (image->bpc > 1)
        Mark(ctx, dev, fz_transform_rect(fz_unit_rect, ctm));
}

void BeginMask(fz_context* ctx, fz_device* dev, fz_rect area, int, fz_colorspace*, const float*, fz_color_params)
{
    Mark(ctx, dev, area);
    ++Of(dev)->masking;
}

void EndMask(fz_context*, fz_device* dev)
{
    if (Of(dev)->masking)
        --Of(dev)->masking;
}

void BeginGroup(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace*, int, int knockout, int blendmode,
                float alpha)
{
    if (alpha < 1 || blendmode != FZ_BLEND_NORMAL || knockout)
        Mark(ctx, dev, area);
}

// A cell's transparency touches every place the cell is drawn: the whole area the pattern fills.
int BeginTile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect, float, float, fz_matrix ctm, int)
{
    Finder* f = Of(dev);
    if (f->tiles++ == 0) {
        // The library has pushed the tile's own area (in the pattern's space) as the scissor
        // before this call: the clip in force on the page is the one beneath it.
        fz_rect scissor = fz_infinite_rect;
        const int n = dev->container_len;
        if (n > 0 && dev->container[n - 1].type == fz_device_container_stack_is_tile)
            scissor = n > 1 ? dev->container[n - 2].scissor : fz_infinite_rect;
        else
            scissor = fz_device_current_scissor(ctx, dev);
        f->tileArea = fz_intersect_rect(fz_transform_rect(area, ctm), scissor);
    }
    return 0;
}

void EndTile(fz_context*, fz_device* dev)
{
    if (Of(dev)->tiles)
        --Of(dev)->tiles;
}

}  // namespace

void FindTransparentAreas(fz_context* ctx, fz_display_list* list, fz_matrix ctm, fz_irect page,
                          std::vector<fz_irect>* areas)
{
    auto* f = reinterpret_cast<Finder*>(fz_new_device_of_size(ctx, int(sizeof(Finder))));
    f->page = page;
    f->areas = areas;
    f->failed = false;
    f->masking = f->tiles = 0;
    f->tileArea = fz_empty_rect;
    fz_device& b = f->base;
    b.fill_path = FillPath, b.stroke_path = StrokePath, b.fill_text = FillText, b.stroke_text = StrokeText;
    b.fill_shade = FillShade, b.fill_image = FillImage, b.fill_image_mask = FillImageMask;
    b.clip_image_mask = ClipImageMask, b.begin_mask = BeginMask, b.end_mask = EndMask;
    b.begin_group = BeginGroup, b.begin_tile = BeginTile, b.end_tile = EndTile;
    fz_try(ctx)
    {
        fz_run_display_list(ctx, list, &f->base, ctm, fz_infinite_rect, nullptr);
        fz_close_device(ctx, &f->base);
        if (f->failed) {
            NoteMemoryRanOut();
            fz_throw(ctx, FZ_ERROR_MEMORY, "not enough memory to note the page's transparent areas");
        }
    }
    fz_always(ctx) fz_drop_device(ctx, &f->base);
    fz_catch(ctx) fz_rethrow(ctx);
}

void DrawAreaPictures(fz_context* ctx, fz_display_list* list, fz_matrix ctm, const std::vector<fz_irect>& areas,
                      HDC dc)
{
    // Pictures are the page itself there: no clip of the drawing applies to them.
    SaveDC(dc);
    SelectClipRgn(dc, nullptr);
    fz_pixmap* pix = nullptr;
    fz_device* draw = nullptr;
    fz_var(pix);
    fz_var(draw);
    fz_try(ctx)
    {
        for (size_t i = 0; i < areas.size(); ++i) {
            fz_irect a = areas[i];
            // Rows of a 24-bit device-independent bitmap take whole words: a width of four
            // pixels at a time lets the renderer's rows be the bitmap's, with no copy.
            a.x1 = a.x0 + (std::max(1, a.x1 - a.x0) + 3) / 4 * 4;
            const int w = a.x1 - a.x0;
            const int rows = int(std::max<size_t>(1, kBandBytes / (size_t(w) * 3)));
            for (int y = a.y0; y < a.y1; y += rows) {
                const fz_irect band{a.x0, y, a.x1, std::min(a.y1, y + rows)};
                pix = fz_new_pixmap_with_bbox(ctx, fz_device_bgr(ctx), band, nullptr, 0);
                fz_clear_pixmap_with_value(ctx, pix, 255);
                draw = fz_new_draw_device(ctx, fz_identity, pix);
                fz_run_display_list(ctx, list, draw, ctm, fz_rect_from_irect(band), nullptr);
                fz_close_device(ctx, draw);
                fz_drop_device(ctx, draw);
                draw = nullptr;
                const int h = band.y1 - band.y0;
                const BITMAPINFO info = TopDownDib24(w, h);
                if (StretchDIBits(dc, band.x0, band.y0, w, h, 0, 0, w, h, pix->samples, &info, DIB_RGB_COLORS,
                                  SRCCOPY) == 0)
                    fz_warn(ctx, "the printer context did not take a picture of a transparent area");
                fz_drop_pixmap(ctx, pix);
                pix = nullptr;
            }
        }
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, draw);
        fz_drop_pixmap(ctx, pix);
        RestoreDC(dc, -1);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}
