// The form container shared by both form-overlay modules: the header and its four blocks,
// the data section and the close sequence, over the file and memory calls of each build.
#pragma once

#include "overlay/container/formfile.h"
#include "win/types.h"

// File and memory calls of one build. Files are positioned sequentially.
struct FORMIO {
    LONG (*read)(HANDLE file, void* buffer, DWORD size);         // bytes read, 0 at the end, -1 failure
    DWORD (*write)(HANDLE file, const void* buffer, DWORD size);  // bytes that reached the file
    BOOL (*seek)(HANDLE file, DWORD offset);
    LONGLONG (*size)(HANDLE file);  // -1 when unknown
    void* (*alloc)(SIZE_T bytes);   // zero-filled
    void (*release)(void* block);
};

// The part of the form object both builds share, in its documented order.
struct FORMCORE {
    HANDLE file;
    HANDLE second;  // the EMF temporary file or the side file
    DWORD created;
    BYTE* sections;  // FORMINFO1, FORMINFO2, title, subtitle at their padded sizes
    FORMHEADER header;
    char* title;
    char* subTitle;
    BYTE* info1;
    DWORD info1Length;
    BYTE* info2;
    DWORD info2Length;
    BOOL failed;  // a write fell short: the file must not be kept
    const FORMIO* io;  // the file calls of the module that made the form
};

// EMF geometry taken from FORMINFO1 at create time.
struct FORMGEOMETRY {
    SIZEL devicePixels;
    SIZEL deviceMillimeters;
    RECTL bounds;  // pixels
    RECTL frame;   // hundredths of a millimetre
};

constexpr DWORD kFormInfo1MinLength = sizeof(FORMINFO1);
constexpr DWORD kFormCopyPiece = 4096;
constexpr ULONGLONG kFormMaxSection = 0x7FFFFFFF;  // largest block or data section

// FALSE when info1 is missing, shorter than FORMINFO1 or its resolution is not positive.
BOOL FormGeometry(const void* info1, DWORD info1Length, FORMGEOMETRY* out);

// Header checks of a reader, against the file's size: magic, version, header size, every
// block and section inside the file, FORMINFO1 at least 24 bytes.
BOOL FormHeaderValid(const FORMHEADER& h, ULONGLONG fileSize);

// Builds the header and the four blocks of a new form and writes them at the file's
// current position (its start). FALSE when memory is short or a write falls short.
BOOL FormCoreCreate(FORMCORE* core, const FORMIO& io, HANDLE file, LPCSTR title, LPCSTR subTitle,
                    const void* info1, DWORD info1Length, const void* info2, DWORD info2Length);
// Reads and checks the header, then reads the four blocks; the file is then at the data.
BOOL FormCoreOpen(FORMCORE* core, const FORMIO& io, HANDLE file);

// The form object of either module begins with its FORMCORE.
inline FORMCORE* FormCoreOf(HFORM form) { return reinterpret_cast<FORMCORE*>(form); }

// Completes a created form. With an EMF part: pads the data, writes `head` (may be empty),
// copies `emfSource` from its start in 4096-byte pieces; then rewrites the header.
// TRUE when every byte reached the file and no earlier write fell short.
BOOL FormCoreFinish(FORMCORE* core, const FORMIO& io, const void* head, DWORD headLength, HANDLE emfSource);

// Frees the section buffer.
void FormCoreRelease(FORMCORE* core, const FORMIO& io);
