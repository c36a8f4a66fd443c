/*
 * Decodes the raster data a job carries back into ink planes. DecodePages walks the job's HXL
 * commands: it opens a page at startpage and a DataBand at startdataband, and hands each writedata
 * payload to DecodeBandPayload. DecodeBandPayload reads the payload header and takes the band's
 * line width from the first plane that is not all zero, through LineBytes. It then unpacks every
 * plane with TakePlane into ink order. After the commands, each page's bands must agree on width
 * and plane count, and they are copied by their rows into page-sized planes. Any error stops
 * decoding and is described through the optional error string.
 */
#include "band_decode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace hxt::jobreader {

namespace {

// A length slot holding this value marks a plane as all zero; that plane takes no payload bytes.
constexpr uint32_t kAllZero = 0x80000000u;
// Payload order of the colour planes, as ink indices.
constexpr int kPayloadInk[6] = {1, 0, 2, 3, 5, 4};

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Always returns false, so callers can write `return Fail(...)` or `ok || Fail(...)`.
bool Fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what;
    return false;
}

// One plane of the payload at `pos`: all zero, or PackBits of exactly `bytes` bytes.
bool TakePlane(const std::vector<uint8_t>& payload, size_t& pos, uint32_t length, size_t bytes,
               std::vector<uint8_t>* plane, std::string* error)
{
    // The plane is sized and zeroed first, so an all-zero plane still comes back with height x
    // lineBytes bytes.
    plane->assign(bytes, 0);
    if (length == kAllZero)
        return true;
    // A stored plane must be a multiple of 4 bytes and must fit in the bytes left. The subtraction
    // needs pos <= payload.size(), which the callers' first pass or the 8-byte minimum ensures.
    if (length % 4 || length > payload.size() - pos)
        return Fail(error, "plane length " + std::to_string(length) + " is not padded or passes the payload");
    std::vector<uint8_t> out;
    if (!UnpackBits(payload.data() + pos, length, &out))
        return Fail(error, "a run passes the end of the plane");
    if (out.size() != bytes)
        return Fail(error, "plane unpacks to " + std::to_string(out.size()) + " bytes, not " + std::to_string(bytes));
    *plane = std::move(out);
    pos += length;
    return true;
}

// Line bytes of a plane from its unpacked size; planes of one band share it.
bool LineBytes(const std::vector<uint8_t>& payload, size_t pos, uint32_t length, DataBand* band,
               std::string* error)
{
    // Only the first plane with data sets lineBytes; every later call returns at once.
    if (band->lineBytes || length == kAllZero)
        return true;
    std::vector<uint8_t> out;
    if (length > payload.size() - pos || !UnpackBits(payload.data() + pos, length, &out))
        return Fail(error, "a plane cannot be unpacked");
    // Example: with height 16, a plane of 1280 bytes gives 80 bytes a line, which is accepted. A
    // plane of 1288 bytes is refused because it does not split into 16 equal lines.
    if (band->height <= 0 || out.size() % size_t(band->height) || (out.size() / size_t(band->height)) % 4)
        return Fail(error, "plane of " + std::to_string(out.size()) + " bytes does not make whole lines");
    band->lineBytes = out.size() / size_t(band->height);
    return true;
}

}  // namespace

// Header byte n from 0 to 127 copies the next n+1 bytes literally. A negative n repeats the next
// byte 1-n times, so 0xFE followed by 0x41 gives three 0x41. Output is appended to *out, which is
// not cleared first.
bool UnpackBits(const uint8_t* data, size_t size, std::vector<uint8_t>* out)
{
    for (size_t i = 0; i < size;) {
        const int8_t n = int8_t(data[i++]);
        if (n == -128)
            continue;
        if (n >= 0) {
            // The literal run must fit in the bytes that remain after the header byte.
            if (size - i < size_t(n) + 1)
                return false;
            out->insert(out->end(), data + i, data + i + n + 1);
            i += size_t(n) + 1;
        } else {
            if (i >= size)
                return false;
            out->insert(out->end(), size_t(1 - n), data[i++]);
        }
    }
    return true;
}

bool DecodeBandPayload(const std::vector<uint8_t>& payload, DataBand* band, std::string* error)
{
    // Eight bytes hold the count, a 1, the block kind, a 0 and the first length slot.
    if (payload.size() < 8)
        return Fail(error, "payload shorter than its header");
    const int count = payload[0];
    if (payload[1] != 1 || payload[3] != 0)
        return Fail(error, "payload header is not n 1 x 0");
    if (payload[2] == 1) {  // the mask block
        if (count != 1)
            return Fail(error, "mask block with more than one plane");
        band->hasMask = true;
        band->maskLength = Be32(payload.data() + 4);
        size_t pos = 8;
        if (!LineBytes(payload, pos, band->maskLength, band, error))
            return false;
        if (!band->lineBytes && band->maskLength == kAllZero)
            return true;  // all zero: its size follows from the colour planes
        if (!TakePlane(payload, pos, band->maskLength, band->lineBytes * size_t(band->height), &band->mask, error))
            return false;
        // The mask block must end exactly where its plane ends.
        return pos == payload.size() || Fail(error, "bytes after the mask");
    }
    if (payload[2] != 0 || (count != 1 && count != 4 && count != 6))
        return Fail(error, "plane count " + std::to_string(count));
    // Four header bytes, then one 4-byte slot for each plane; six planes give 28 bytes.
    const size_t header = 4 + 4 * size_t(count);
    if (payload.size() < header)
        return Fail(error, "payload shorter than its length slots");
    band->planeCount = count;
    // Only a colour payload marks the band as printing; a band with only a mask block stays empty.
    band->empty = false;
    band->lengths.clear();
    for (int i = 0; i < count; ++i)
        band->lengths.push_back(Be32(payload.data() + 4 + 4 * i));
    size_t pos = header;
    // The first pass finds the line width and checks that every plane lies inside the payload
    // before anything is unpacked into the band.
    for (int i = 0; i < count; ++i) {
        if (!LineBytes(payload, pos, band->lengths[i], band, error))
            return false;
        pos += band->lengths[i] == kAllZero ? 0 : band->lengths[i];
        if (pos > payload.size())
            return Fail(error, "plane passes the payload");
    }
    // If every slot is all zero, the width cannot be derived, so the payload is refused.
    if (!band->lineBytes)
        return Fail(error, "a payload with no plane data");
    band->planes.assign(size_t(count), {});
    pos = header;
    for (int i = 0; i < count; ++i) {
        // A single-plane payload is the mono plane and goes to index 0.
        const int ink = count == 1 ? 0 : kPayloadInk[i];
        if (!TakePlane(payload, pos, band->lengths[i], band->lineBytes * size_t(band->height), &band->planes[ink],
                       error))
            return false;
    }
    if (band->hasMask && band->mask.empty())
        band->mask.assign(band->lineBytes * size_t(band->height), 0);
    return pos == payload.size() || Fail(error, "bytes after the last plane");
}

bool DecodePages(const Job& job, std::vector<InkPage>* pages, std::string* error)
{
    pages->clear();
    // Bands are rows of the page the job header declares; HXL without a header may use rows
    // from 0 to 2^20. Nothing outside is read.
    char* end = nullptr;
    const std::string height = job.PjlSetting("PAGEHEIGHT"), top = job.PjlSetting("TOPMARGIN");
    // These defaults apply only when the job header sets neither PAGEHEIGHT nor TOPMARGIN.
    long long pageRows = 1 << 20, pageTop = 0;
    if (!height.empty() || !top.empty()) {
        // strtoll of an absent setting gives 0. A missing height is therefore refused, while a
        // missing top margin counts as row 0.
        pageRows = std::strtoll(height.c_str(), &end, 10);
        pageTop = std::strtoll(top.c_str(), &end, 10);
        if (pageRows < 1 || pageRows > 1000000 || pageTop < 0 || pageTop > 1000000)
            return Fail(error, "the job header declares no usable page height and top margin");
    }
    InkPage* page = nullptr;
    DataBand* band = nullptr;
    for (const Command& c : job.commands) {
        if (c.kind != Kind::Hxl)
            continue;
        const std::string where = " (command at byte " + std::to_string(c.offset) + ")";
        if (c.name == "startpage") {
            pages->emplace_back();
            page = &pages->back();
        } else if (!page) {
            continue;
        } else if (c.name == "startband") {
            page->vector = true;
        } else if (c.name == "startdataband") {
            // The three operands are the band number, its first row and its height. A band may not
            // open before endband closes the previous one.
            if (c.operands.size() != 3 || band)
                return Fail(error, "startdataband out of place" + where);
            // The band must satisfy y >= pageTop and y + height <= pageTop + pageRows; the second
            // check is written with a subtraction so it cannot overflow. For example, with pageTop
            // 100 and pageRows 6000, a band at y 6000 with height 200 is refused because 200 >
            // 100.
            if (c.operands[2] < 1 || c.operands[1] < pageTop || c.operands[1] > pageTop + pageRows ||
                c.operands[2] > pageTop + pageRows - c.operands[1])
                return Fail(error, "band at row " + std::to_string(c.operands[1]) + " of " + std::to_string(c.operands[2]) +
                                       " rows lies outside the page" + where);
            page->bands.emplace_back();
            band = &page->bands.back();
            band->number = c.operands[0], band->y = c.operands[1], band->height = c.operands[2];
        } else if (c.name == "writedata") {
            if (!band)
                return Fail(error, "writedata outside a data band" + where);
            // A band may take more than one writedata, such as a colour payload and a mask block,
            // each decoded into the same DataBand.
            if (!DecodeBandPayload(c.payload, band, error)) {
                *error += where;
                return false;
            }
        } else if (c.name == "endband") {
            band = nullptr;
        } else if (c.name == "endpage") {
            page = nullptr;
        }
    }

    for (InkPage& p : *pages) {
        if (p.bands.empty())
            continue;
        // The page spans from the top of its highest band to the bottom of its lowest, empty bands
        // included.
        int64_t top = p.bands[0].y, bottom = top;
        for (const DataBand& b : p.bands) {
            top = std::min(top, b.y);
            bottom = std::max(bottom, b.y + b.height);
            // Empty bands add rows but say nothing about width or plane count.
            if (!b.empty) {
                if (p.lineBytes && b.lineBytes != p.lineBytes)
                    return Fail(error, "bands of one page differ in width");
                if (p.planeCount && b.planeCount != p.planeCount)
                    return Fail(error, "bands of one page differ in plane count");
                p.lineBytes = b.lineBytes, p.planeCount = b.planeCount;
            }
        }
        p.top = top, p.rows = bottom - top;
        // If every band is empty, planeCount stays 0 and the page gets no planes.
        p.planes.assign(size_t(p.planeCount), std::vector<uint8_t>(size_t(p.rows) * p.lineBytes, 0));
        // Each band is copied at row b.y - top. Its plane size equals height x lineBytes because
        // the widths agree; empty bands have no planes to copy.
        for (const DataBand& b : p.bands)
            for (size_t k = 0; k < b.planes.size(); ++k)
                std::memcpy(p.planes[k].data() + size_t(b.y - top) * p.lineBytes, b.planes[k].data(), b.planes[k].size());
    }
    return true;
}

}  // namespace hxt::jobreader
