// The font list and the per-page character codes.
#include <cstring>

#include "render/font/fontcache.h"

namespace {

// A font id is the entry's place in the list, so this walks fontId links from the head. A negative
// id, or one past the last entry, gives nullptr; callers treat that as "no such font".
FONTENTRY* EntryAt(FONTCACHE* cache, LONG fontId)
{
    if (!cache || fontId < 0)
        return nullptr;
    FONTENTRY* e = cache->first;
    for (LONG i = 0; e && i < fontId; ++i)
        e = e->next;
    return e;
}

}  // namespace

// The heap is kept in the cache so that every entry later made by GetFontID is allocated from it
// and freed back to it. A null heap or a failed allocation gives nullptr.
FONTCACHE* CreateDownFont(HHEAP heap, DWORD capacity)
{
    if (!heap)
        return nullptr;
    auto* cache = static_cast<FONTCACHE*>(HEAPALLOC(heap, sizeof(FONTCACHE)));
    if (!cache)
        return nullptr;
    *cache = {capacity, heap, nullptr};
    return cache;
}

// The codes and the key live in their entry's single block, so one free per entry releases all of
// it. After the entries, the cache itself is freed.
void FreeDownFont(FONTCACHE* cache)
{
    if (!cache)
        return;
    for (FONTENTRY* e = cache->first; e;) {
        FONTENTRY* next = e->next;
        HEAPFREE(cache->heap, e);
        e = next;
    }
    HEAPFREE(cache->heap, cache);
}

// Each old key is registered again through GetFontID, in list order. Into an empty list, the key
// at old id n therefore lands at id n. The new entries start with count 0, so no codes carry over.
// The first failed registration stops the copy, and the remaining keys stay unregistered.
void MoveDownFont(FONTCACHE* newCache, const FONTCACHE* oldCache)
{
    if (!newCache || !oldCache)
        return;
    newCache->capacity = oldCache->capacity;
    for (const FONTENTRY* e = oldCache->first; e; e = e->next)
        if (GetFontID(newCache, e->key, e->keyLength) < 0)
            return;
}

// A key matches only when its length and all its bytes are equal. `link` ends on the tail's
// `next`, so a new entry is appended without walking the list again. The entry is one allocation:
// the header, then `capacity` WORD slots (2048 bytes at capacity 1024), then the key.
LONG GetFontID(FONTCACHE* cache, const BYTE* key, DWORD keyLength)
{
    if (!cache || !key)
        return -1;
    LONG id = 0;
    FONTENTRY** link = &cache->first;
    for (; *link; link = &(*link)->next, ++id)
        if ((*link)->keyLength == keyLength && std::memcmp((*link)->key, key, keyLength) == 0)
            return id;
    const size_t codeBytes = size_t(cache->capacity) * sizeof(WORD);
    auto* e = static_cast<FONTENTRY*>(HEAPALLOC(cache->heap, sizeof(FONTENTRY) + codeBytes + keyLength));
    if (!e)
        return -1;
    e->next = nullptr;
    e->keyLength = keyLength;
    e->codes = reinterpret_cast<WORD*>(e + 1);
    e->key = reinterpret_cast<BYTE*>(e + 1) + codeBytes;
    std::memcpy(e->key, key, keyLength);
    // A new font starts with no codes on this page and no dry run open.
    e->saved = kNoDryRun;
    e->count = 0;
    *link = e;
    return id;
}

// A code already present is answered before the room check, so a known code is never refused. Room
// is the capacity less the total over all fonts, this one included. Example: capacity 1024 and
// another font holding 400 codes. This font can add while count < 1024 − 400 − count, so it stops
// at 312.
LONG SetFontCharCode(FONTCACHE* cache, LONG fontId, WORD code, BOOL add)
{
    FONTENTRY* e = EntryAt(cache, fontId);
    if (!e)
        return -1;
    for (DWORD i = 0; i < e->count; ++i)
        if (e->codes[i] == code)
            return kCodePresent;
    if (!add)
        return kCodeAbsent;
    // The total includes this font's own codes.
    const int64_t room = int64_t(cache->capacity) - GetFontNum(cache);
    if (int64_t(e->count) >= room)
        return -1;
    e->codes[e->count++] = code;
    return kCodeAdded;
}

// Begin saves the count and end restores it, discarding the codes added in between. Each returns 1
// only when it changed the state. It returns 0 when no such font exists, or when a run is already
// open (begin) or not open (end).
LONG FontCharMode(FONTCACHE* cache, LONG fontId, BOOL begin)
{
    FONTENTRY* e = EntryAt(cache, fontId);
    if (!e)
        return 0;
    if (begin) {
        if (e->saved != kNoDryRun)
            return 0;
        e->saved = e->count;
        return 1;
    }
    if (e->saved == kNoDryRun)
        return 0;
    e->count = e->saved;
    e->saved = kNoDryRun;
    return 1;
}

// Entries are kept and only their counts reset, so font ids survive the page. A null cache still
// gives TRUE.
BOOL ClearFontCharCodeAll(FONTCACHE* cache)
{
    for (FONTENTRY* e = cache ? cache->first : nullptr; e; e = e->next)
        e->count = 0;
    return TRUE;
}

// The sum is taken in 64 bits; a null cache gives −1.
LONG GetFontNum(const FONTCACHE* cache)
{
    if (!cache)
        return -1;
    int64_t total = 0;
    for (const FONTENTRY* e = cache->first; e; e = e->next)
        total += e->count;
    return LONG(total);
}

// The old cache is freed first, so a second init does not leak it. Example: 4 pages per sheet
// gives 1024 / 4 = 256 glyphs. A value of 1 or below counts as one page, so the divisor is never
// zero or negative.
void InitDownloadFontCache(PDEV* pdev)
{
    FreeDownloadFontCache(pdev);
    const LONG pages = pdev->layout.pagesPerSheet > 1 ? pdev->layout.pagesPerSheet : 1;
    pdev->fontCache = CreateDownFont(pdev->heap, kFontCacheGlyphs / DWORD(pages));
}

// Without an old cache, `to` keeps the cache it already has.
void MoveDownloadFontCache(PDEV* to, PDEV* from)
{
    if (!from->fontCache)
        return;
    // A fresh list, so that the old ids come back in order.
    FreeDownloadFontCache(to);
    to->fontCache = CreateDownFont(to->heap, from->fontCache->capacity);
    MoveDownFont(to->fontCache, from->fontCache);
}

// The pointer is cleared so that a second call hands null to FreeDownFont, which returns at once.
void FreeDownloadFontCache(PDEV* pdev)
{
    FreeDownFont(pdev->fontCache);
    pdev->fontCache = nullptr;
}
