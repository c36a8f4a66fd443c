#include "pdf_document.h"

#include <mupdf/fitz.h>

#include "flatten.h"
#include "gdi_device.h"
#include "private_fonts.h"

struct PdfFile {
    fz_context* ctx = nullptr;
    fz_document* doc = nullptr;
    // What the library said about damage it read past (repairs, stream errors), since the
    // last look.
    std::string said;
    // The document's embedded fonts added to the process, for all its pages.
    PrivateFonts fonts;
};

void PdfFileDeleter::operator()(PdfFile* file) const
{
    if (file->ctx) {
        ReleasePrivateFonts(file->ctx, &file->fonts);
        fz_drop_document(file->ctx, file->doc);
        fz_drop_context(file->ctx);
    }
    delete file;
}

namespace {

// Called from the library's frames, which no C++ exception may cross: a message that finds no
// memory to be kept is left out.
void Said(void* user, const char* message)
{
    std::string& said = static_cast<PdfFile*>(user)->said;
    if (said.size() > 2000)
        return;
    try {
        if (!said.empty())
            said += "; ";
        said += message;
    } catch (...) {
    }
}

}  // namespace

PdfHandle OpenPdf(const std::string& path, std::vector<std::pair<double, double>>* sizes, std::string* error)
{
    PdfHandle file(new PdfFile);
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) {
        *error = "not enough memory to read " + path;
        return nullptr;
    }
    file->ctx = ctx;
    fz_set_warning_callback(ctx, Said, file.get());
    fz_set_error_callback(ctx, Said, file.get());
    int pages = 0;
    bool locked = false;
    fz_var(pages);
    fz_var(locked);
    fz_try(ctx)
    {
        fz_register_document_handlers(ctx);
        file->doc = fz_open_document(ctx, path.c_str());
        locked = fz_needs_password(ctx, file->doc) != 0;
        if (!locked)
            pages = fz_count_pages(ctx, file->doc);
        for (int i = 0; i < pages; ++i) {
            fz_page* page = fz_load_page(ctx, file->doc, i);
            const fz_rect r = fz_bound_page(ctx, page);
            fz_drop_page(ctx, page);
            sizes->push_back({double(r.x1 - r.x0), double(r.y1 - r.y0)});
        }
    }
    fz_catch(ctx)
    {
        if (file->said.empty())
            file->said = fz_caught_message(ctx);
    }
    fz_flush_warnings(ctx);
    if (locked) {
        *error = path + " is protected by a password; print it from a program that can open it";
        return nullptr;
    }
    if (!file->said.empty()) {
        *error = path + " is damaged (" + file->said + "); nothing printed";
        return nullptr;
    }
    if (sizes->empty()) {
        *error = path + " has no pages";
        return nullptr;
    }
    return file;
}

bool DrawPdfPage(PdfFile& file, size_t index, HDC dc, const RECT& area, std::string* damage)
{
    fz_context* ctx = file.ctx;
    file.said.clear();
    // Made before the library's calls, so that nothing of this frame is left by a failure.
    std::vector<fz_irect> transparent;
    transparent.reserve(16);
    fz_page* page = nullptr;
    fz_display_list* list = nullptr;
    fz_device* dev = nullptr;
    fz_var(page);
    fz_var(list);
    fz_var(dev);
    fz_try(ctx)
    {
        page = fz_load_page(ctx, file.doc, int(index));
        const fz_rect r = fz_bound_page(ctx, page);
        const float w = r.x1 - r.x0, h = r.y1 - r.y0;
        const float sx = float(area.right - area.left) / (w > 0 ? w : 1);
        const float sy = float(area.bottom - area.top) / (h > 0 ? h : 1);
        const fz_matrix ctm = fz_concat(fz_concat(fz_translate(-r.x0, -r.y0), fz_scale(sx, sy)),
                                        fz_translate(float(area.left), float(area.top)));
        // The page's drawing once, walked three times: for where transparency lies, as the
        // context's calls, and for the pictures of those areas.
        list = fz_new_display_list_from_page(ctx, page);
        // Only what the context can draw is pictured: a zoomed page reaches past it.
        fz_irect drawn{area.left, area.top, area.right, area.bottom};
        if (RECT box{}; GetClipBox(dc, &box) != 0)
            drawn = fz_intersect_irect(drawn, fz_irect{box.left, box.top, box.right, box.bottom});
        FindTransparentAreas(ctx, list, ctm, drawn, &transparent);
        dev = NewGdiDevice(ctx, dc, &file.fonts);
        fz_run_display_list(ctx, list, dev, ctm, fz_infinite_rect, nullptr);
        fz_close_device(ctx, dev);
        DrawAreaPictures(ctx, list, ctm, transparent, dc);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_display_list(ctx, list);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx)
    {
        if (file.said.empty())
            file.said = fz_caught_message(ctx);
    }
    fz_flush_warnings(ctx);
    *damage = file.said;
    return damage->empty();
}
