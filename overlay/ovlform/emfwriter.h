// The EMF writer of ovlform: the metafile of a form being recorded, kept as a header file
// (the header record and its description, rewritten after every record) and a records
// file in the temporary folder, joined into one metafile at close.
#pragma once

#include "overlay/container/formcore.h"
#include "win/file.h"
#include "win/gdi.h"
#include "win/types.h"

// Object kinds of the handle-slot word (slot = kind - 1).
enum : DWORD { EMF_KIND_PEN = 1, EMF_KIND_BRUSH = 2, EMF_KIND_FONT = 3 };

struct EMFWRITER {
    HFILE records;  // 0 while the writer is not open
    HFILE header;
    DWORD headerSize;   // nSize of the header record
    DWORD recordBytes;  // bytes that reached the records file
    DWORD slots;        // five 4-bit slots: the object index each kind owns, 0 for none
    RECTL bounds;       // tracked so far
    char recordsName[MAX_PATH];
    BOOL failed;  // a record did not reach its file: the metafile is incomplete (a record that
                  // could not be built is dropped and leaves it whole)
};

// Longest description text; longer ones are cut.
constexpr DWORD kEmfDescriptionMax = 1023;

// Creates the header file under headerName and a records file beside it in the temporary
// folder and writes the header record. The description is parts[0] "$" parts[1] "$" ... for
// the four parts. FALSE (nothing left open) when a file cannot be made or written.
BOOL EmfOpen(EMFWRITER* w, LPCSTR headerName, const FORMGEOMETRY& geometry, const LPCSTR parts[4]);
inline bool EmfIsOpen(const EMFWRITER* w) { return w->records != 0; }

// Rounds nSize up to 4, stores it in the record and appends it; the header counts it once
// it reached the file. FALSE when the writer is closed or the write fell short.
BOOL EmfAppend(EMFWRITER* w, void* record, DWORD size);
// A record in two parts: `fixed` (its nSize covers both parts) and the body.
BOOL EmfAppend2(EMFWRITER* w, void* fixed, DWORD fixedLength, const void* body, DWORD bodyLength);

// SELECTOBJECT of an index or stock value, raising nHandles; DELETEOBJECT of an index.
BOOL EmfSelectObject(EMFWRITER* w, DWORD index);
BOOL EmfDeleteObject(EMFWRITER* w, DWORD index);
// The index a new object of `kind` takes (deleting what its slot held), or, for a stock
// value, that value after releasing the slot it acts on.
DWORD EmfTakeIndex(EMFWRITER* w, DWORD kindOrStock);

void EmfGrow(EMFWRITER* w, LONG x, LONG y);

// Appends the end record and joins the records to the header file, which then holds the
// whole metafile; removes the records file. FALSE when a step failed.
BOOL EmfClose(EMFWRITER* w);

// Deletes a temporary file; false when the deletion was refused. The file is then deleted on
// a second try or, failing that, at the next start of the system.
bool DeleteTemporary(LPCSTR name);
