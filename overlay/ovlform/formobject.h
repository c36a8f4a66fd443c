// ovlform's form object: the shared container core, the EMF writer that builds the form's
// picture and the recorder's state cache.
#pragma once

#include <cstddef>

#include "overlay/container/formcore.h"
#include "overlay/ovlform/emfrecords.h"
#include "overlay/ovlform/emfwriter.h"
#include "overlay/ovlform/record16.h"
#include "win/file.h"

// The last pen, brush, draw mode, font and clip region written into the form's picture.
struct FORMSTATECACHE {
    PEN16 pen;
    BRUSH16 brush;
    DRAWMODE16 drawMode;
    BYTE font[kFont16Size];
    FORMCLIPREGION clip;
};

struct OVLFORM {
    FORMCORE core;
    EMFWRITER emf;
    char emfTempName[256];  // the metafile the EMF writer fills; empty when none
    FORMSTATECACHE cache;
    char path[MAX_PATH];      // where a completed form is put
    char workPath[MAX_PATH];  // the file the form is recorded into until then
};
static_assert(offsetof(OVLFORM, core) == 0, "the shared exports find the core first");

inline OVLFORM* AsForm(HFORM h) { return reinterpret_cast<OVLFORM*>(h); }

// Writes the start block of a recording (the cache begins empty).
void RecordStart(OVLFORM* form);
