#include "pdf_document.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>

#include "common/huge_pages.h"
#include "flatten.h"
#include "gdi_device.h"
#include "memory_ran_out.h"
#include "private_fonts.h"

struct PdfFile {
    fz_context* ctx = nullptr;
    fz_document* doc = nullptr;
    // The file's bytes, when it was read before: the document reads them where they lie.
    std::vector<uint8_t> bytes;
    // What the library said since the last look that loses drawing, "; " between messages
    // (never empty once something was said, however much).
    std::string damage;
    // Messages that lose nothing of the drawing (links, outlines, a stream's wrong length),
    // each once, in order.
    std::vector<std::string> notes;
    bool lastWasNote = false;
    // A message since the last look said that memory ran out; it is believed when an
    // allocation really failed since then (the count was `ranOutAtLook` at the last look).
    bool noMemory = false;
    unsigned long ranOutAtLook = 0;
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

// Whether a message of the library loses no ink: it is about what a page links to (its links,
// the document's outline, named destinations, a link to a page object the file no longer
// holds, as tools that cut pages out of a file leave them), or about a stream whose stated
// length is wrong, which the library reads to its end marker all the same. The library's own
// texts, not single words: a glyph whose outline the font engine cannot read ("invalid
// outline") is lost drawing.
bool LosesNoInk(const std::string& message)
{
    for (const char* text : {"link destination", "link target", "link uri", "cannot parse file specification",
                             "in outline tree", "in outlines", "Outline ", "invalid page object",
                             "PDF stream Length incorrect"})
        if (message.find(text) != std::string::npos)
            return true;
    return false;
}

// Whether a message of the library (or of our device, which throws through it) says memory
// ran out; the library's interpreter may catch such an error and only say it.
bool SaysNoMemory(const std::string& message)
{
    for (const char* text : {"not enough memory", "out of memory", "malloc of ", "calloc (", "realloc (",
                             "cannot allocate"})
        if (message.find(text) != std::string::npos)
            return true;
    return false;
}

// Keeps one message of the library as damage or as a note. "... repeated N times..." goes with
// the message before it.
void SortMessage(PdfFile& file, const char* message)
{
    const std::string m = message;
    const bool repeat = m.rfind("... repeated", 0) == 0;
    const bool note = repeat ? file.lastWasNote : LosesNoInk(m);
    file.lastWasNote = note;
    if (!repeat && SaysNoMemory(m))
        file.noMemory = true;
    if (note) {
        if (!repeat && file.notes.size() < 16 && std::find(file.notes.begin(), file.notes.end(), m) == file.notes.end())
            file.notes.push_back(m);
    } else if (file.damage.size() < 2000) {
        file.damage += (file.damage.empty() ? "" : "; ") + m;
    }
}

// Called from the library's frames, which no C++ exception may cross: a message that finds no
// memory to be kept still counts as damage.
void Said(void* user, const char* message)
{
    PdfFile& file = *static_cast<PdfFile*>(user);
    try {
        SortMessage(file, message);
    } catch (...) {
        NoteMemoryRanOut();
        file.lastWasNote = false;
        file.noMemory = true;
        if (file.damage.empty())
            file.damage = "?";
    }
}

// An error the library threw: damage, unless its error callback has told it already.
void Caught(PdfFile& file, fz_context* ctx)
{
    const std::string m = fz_caught_message(ctx);
    if (fz_caught(ctx) == FZ_ERROR_MEMORY || SaysNoMemory(m))
        file.noMemory = true;
    if (file.damage.size() < m.size() || file.damage.compare(file.damage.size() - m.size(), m.size(), m) != 0)
        file.damage += (file.damage.empty() ? "" : "; ") + m;
}

// The damage said since the last look, which is then forgotten, and whether memory ran out:
// a message said so and an allocation did fail (a file's own names cannot make it so).
std::string Damage(PdfFile& file, bool* noMemory = nullptr)
{
    std::string damage;
    damage.swap(file.damage);
    file.lastWasNote = false;
    const unsigned long ranOut = MemoryRanOutCount();
    if (noMemory)
        *noMemory = file.noMemory && ranOut != file.ranOutAtLook;
    file.noMemory = false;
    file.ranOutAtLook = ranOut;
    return damage;
}

// The name a stream's file entry gives (a string, or a dictionary's /UF or /F).
const char* FileNameOf(fz_context* ctx, pdf_obj* named)
{
    if (pdf_is_string(ctx, named))
        return pdf_to_text_string(ctx, named);
    for (pdf_obj* key : {PDF_NAME(UF), PDF_NAME(F)}) {
        pdf_obj* name = pdf_dict_get(ctx, named, key);
        if (pdf_is_string(ctx, name))
            return pdf_to_text_string(ctx, name);
    }
    return "a file it names";
}

// The file named by a stream that keeps its data outside the document (its /F entry), among
// the page's contents, the pictures, forms, patterns, soft masks and Type 3 glyphs it draws
// (nested ones included) and its annotations' appearances (the first 512 streams); null when
// all lies inside. The library may leave by its error jump: nothing here needs destroying.
const char* OutsideFile(fz_context* ctx, pdf_obj* page)
{
    constexpr int kMost = 512;
    pdf_obj* todo[kMost];
    int seen[kMost];
    int waiting = 0, known = 0;
    auto add = [&](pdf_obj* obj) {
        if (!pdf_is_stream(ctx, obj) || known == kMost)
            return;
        const int num = pdf_to_num(ctx, obj);
        for (int i = 0; i < known; ++i)
            if (seen[i] == num)
                return;
        seen[known++] = num;
        todo[waiting++] = obj;
    };
    auto addEach = [&](pdf_obj* dict) {
        for (int i = 0; i < pdf_dict_len(ctx, dict); ++i)
            add(pdf_dict_get_val(ctx, dict, i));
    };
    // Forms and pictures, tiling patterns' cells, soft masks' groups, Type 3 glyphs.
    auto addResources = [&](pdf_obj* resources) {
        addEach(pdf_dict_get(ctx, resources, PDF_NAME(XObject)));
        addEach(pdf_dict_get(ctx, resources, PDF_NAME(Pattern)));
        pdf_obj* states = pdf_dict_get(ctx, resources, PDF_NAME(ExtGState));
        for (int i = 0; i < pdf_dict_len(ctx, states); ++i)
            add(pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_dict_get_val(ctx, states, i), PDF_NAME(SMask)), PDF_NAME(G)));
        pdf_obj* fonts = pdf_dict_get(ctx, resources, PDF_NAME(Font));
        for (int i = 0; i < pdf_dict_len(ctx, fonts); ++i)
            addEach(pdf_dict_get(ctx, pdf_dict_get_val(ctx, fonts, i), PDF_NAME(CharProcs)));
    };
    pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
    if (pdf_is_array(ctx, contents))
        for (int i = 0; i < pdf_array_len(ctx, contents); ++i)
            add(pdf_array_get(ctx, contents, i));
    else
        add(contents);
    addResources(pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources)));
    // The annotations' appearances, which are drawn with the page: one stream, or one a state.
    pdf_obj* annotations = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    for (int i = 0; i < pdf_array_len(ctx, annotations); ++i) {
        pdf_obj* normal = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, annotations, i), PDF_NAME(AP)), PDF_NAME(N));
        if (pdf_is_stream(ctx, normal))
            add(normal);
        else
            addEach(normal);
    }
    while (waiting > 0) {
        pdf_obj* stream = todo[--waiting];
        if (pdf_obj* named = pdf_dict_get(ctx, stream, PDF_NAME(F)))
            return FileNameOf(ctx, named);
        addResources(pdf_dict_get(ctx, stream, PDF_NAME(Resources)));
    }
    return nullptr;
}

}  // namespace

// The library's memory from the C library's, its large blocks (decoded pictures, their strips)
// on huge pages where the system gives them.
void* LibraryAlloc(void*, size_t size)
{
    void* p = malloc(size);
    if (!p && size)
        NoteMemoryRanOut();
    hxt::AdviseHugePages(p, size);
    return p;
}

void* LibraryRealloc(void*, void* old, size_t size)
{
    void* p = realloc(old, size);
    if (!p && size)
        NoteMemoryRanOut();
    hxt::AdviseHugePages(p, size);
    return p;
}

void LibraryFree(void*, void* p) { free(p); }

const fz_alloc_context kLibraryMemory = {nullptr, LibraryAlloc, LibraryRealloc, LibraryFree};

PdfHandle OpenPdf(const std::string& opened, std::vector<uint8_t>* bytes, const std::string& path,
                  std::vector<std::pair<double, double>>* sizes, std::string* error)
{
    PdfHandle file(new PdfFile);
    file->ranOutAtLook = MemoryRanOutCount();
    if (bytes)
        file->bytes.swap(*bytes);
    fz_context* ctx = fz_new_context(&kLibraryMemory, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) {
        *error = "not enough memory to read " + path;
        return nullptr;
    }
    file->ctx = ctx;
    fz_set_warning_callback(ctx, Said, file.get());
    fz_set_error_callback(ctx, Said, file.get());
    int pages = 0;
    bool locked = false, printable = true;
    std::string outside;
    int outsidePage = 0;
    fz_var(pages);
    fz_var(locked);
    fz_var(printable);
    fz_var(outsidePage);
    fz_stream* read = nullptr;
    fz_var(read);
    fz_try(ctx)
    {
        // Read as PDF whatever the name ends in: the library would pick a reader by the
        // name's extension (a PDF named .html would print its own source as a web page).
        if (bytes) {
            read = fz_open_memory(ctx, file->bytes.data(), file->bytes.size());
            file->doc = &pdf_open_document_with_stream(ctx, read)->super;
        } else {
            file->doc = &pdf_open_document(ctx, opened.c_str())->super;
        }
        locked = fz_needs_password(ctx, file->doc) != 0;
        printable = locked || fz_has_permission(ctx, file->doc, FZ_PERMISSION_PRINT);
        if (!locked && printable)
            pages = fz_count_pages(ctx, file->doc);
        for (int i = 0; i < pages; ++i) {
            fz_page* page = fz_load_page(ctx, file->doc, i);
            const fz_rect r = fz_bound_page(ctx, page);
            if (outside.empty())
                if (pdf_page* p = pdf_page_from_fz_page(ctx, page)) {
                    const char* name = OutsideFile(ctx, p->obj);
                    if (name) {
                        outside = name;
                        outsidePage = i + 1;
                    }
                }
            fz_drop_page(ctx, page);
            sizes->push_back({double(r.x1 - r.x0), double(r.y1 - r.y0)});
        }
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, read);
    }
    fz_catch(ctx)
    {
        Caught(*file, ctx);
    }
    fz_flush_warnings(ctx);
    if (locked) {
        *error = path + " is protected by a password; print it from a program that can open it";
        return nullptr;
    }
    if (!printable) {
        *error = path + " does not allow printing (its permissions forbid it); nothing printed";
        return nullptr;
    }
    bool noMemory = false;
    if (const std::string damage = Damage(*file, &noMemory); !damage.empty()) {
        *error = noMemory ? "not enough memory to read " + path + "; nothing printed"
                          : path + " is damaged (" + damage + "); nothing printed";
        return nullptr;
    }
    if (!outside.empty()) {
        *error = "page " + std::to_string(outsidePage) + " of " + path + " draws what another file holds (" + outside +
                 "), which is not read; nothing printed";
        return nullptr;
    }
    if (sizes->empty()) {
        *error = path + " has no pages: no page to print";
        return nullptr;
    }
    return file;
}

// The objects a walk of a page's resources has seen, at most kMost of them (a page of more
// leaves the rest to the cache's limit); fixed, so that no allocation fails within the
// library's try blocks.
struct SeenObjects {
    static constexpr int kMost = 1024;
    int num[kMost];
    int count = 0;
    // Whether the walk goes into the object: one not seen yet, while there is room.
    bool Enter(int n)
    {
        if (count == kMost || std::find(num, num + count, n) != num + count)
            return false;
        num[count++] = n;
        return true;
    }
};

// The images of a page's resources and of the forms it draws let go of by the document's
// cache, so that when the page's drawing is dropped their samples go with them: a document
// of photographs holds one page's pictures at a time, not every page's up to the cache's
// limit. Fonts and the rest stay cached from page to page.
void ReleaseImages(fz_context* ctx, pdf_obj* resources, SeenObjects& seen)
{
    pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    for (int i = 0, n = pdf_dict_len(ctx, xobjects); i < n; ++i) {
        pdf_obj* x = pdf_dict_get_val(ctx, xobjects, i);
        if (!pdf_is_indirect(ctx, x) || !seen.Enter(pdf_to_num(ctx, x)))
            continue;
        pdf_obj* subtype = pdf_dict_get(ctx, x, PDF_NAME(Subtype));
        if (pdf_name_eq(ctx, subtype, PDF_NAME(Image))) {
            // Dropped by a reference of this frame, after the cache's: a drop that leaves only
            // the references of its decoded samples' keys is what frees those samples.
            fz_image* image = static_cast<fz_image*>(pdf_find_item(ctx, fz_drop_image_imp, x));
            pdf_remove_item(ctx, fz_drop_image_imp, x);
            fz_drop_image(ctx, image);
        }
        else if (pdf_name_eq(ctx, subtype, PDF_NAME(Form)))
            ReleaseImages(ctx, pdf_dict_get(ctx, x, PDF_NAME(Resources)), seen);
    }
}

// ReleaseImages for a page, the samples freed now; a failure leaves the cache to its limit.
void ReleasePageImages(fz_context* ctx, fz_page* page)
{
    pdf_page* pdf = page ? pdf_page_from_fz_page(ctx, page) : nullptr;
    if (!pdf)
        return;
    SeenObjects seen;
    fz_try(ctx)
    {
        fz_defer_reap_start(ctx);
        ReleaseImages(ctx, pdf_page_resources(ctx, pdf), seen);
    }
    fz_always(ctx) fz_defer_reap_end(ctx);
    fz_catch(ctx) fz_warn(ctx, "cannot let go of a page's images: %s", fz_caught_message(ctx));
}

bool DrawPdfPage(PdfFile& file, size_t index, HDC dc, const RECT& area, std::string* damage, bool* noMemory)
{
    fz_context* ctx = file.ctx;
    Damage(file);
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
        ReleasePageImages(ctx, page);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx)
    {
        Caught(file, ctx);
    }
    fz_flush_warnings(ctx);
    *damage = Damage(file, noMemory);
    return damage->empty();
}

std::string PdfNotes(const PdfFile& file)
{
    std::string notes;
    for (const std::string& n : file.notes)
        notes += (notes.empty() ? "" : "; ") + n;
    return notes;
}
