// The setup toolkit: the set-up frame, symbols and lists, INF files and the copy list with its
// costing per drive, files and drives, INI files, Program Manager and the custom dialogs of a
// dialog library.
//
// Symbols are named values, a list symbol a row of items (numbered from 1); names compare
// without regard to case. The toolkit's own symbols: "STF_SRCDIR" (the source folder with a
// trailing "\": the folder after "/S" on the command line, else the current folder) and
// "DLGEVENT" (the user's action in the last dialog: "CONTINUE", "CANCEL", "BACK", "EXIT",
// "PATH", "BTN1" to "BTN4", "REACTIVATE").
//
// INF files: sections "[Name]" of lines "<disk>, <file>[, RENAME=<name>][, SIZE=<bytes>]";
// ";" starts a comment. A file without SIZE costs the size of the source file.
#pragma once

#include "win/types.h"
#include "win/user.h"

using CB = UINT;
using LCB = LONG;
using GRC = INT;
using YNRC = INT;

enum : GRC {
    grcOkay = 0,
    grcNotOkay = 1,
    grcUserQuit = 48,
};
enum : YNRC {
    ynrcNo = 0,
    ynrcYes = 1,
};

// Options of the INI and Program Manager calls (accepted, without effect on the outcome).
#define cmoNone 0
#define cmoOverwrite 1
#define cmoVital 4

extern "C" {

// The frame window of the set-up; NULL on failure. The command line may carry "/S <folder>".
HWND InitializeFrame(LPSTR commandLine);
// The install session on the frame: the symbol table is emptied and "STF_SRCDIR" set.
BOOL FInitializeInstall(HINSTANCE instance, HWND frame);
// The frame's background picture: bitmap `id` of the named dialog library.
BOOL FSetBitmap(LPCSTR dll, WORD id);
void TerminateFrame();
void TerminateInstall();

// Symbols and lists. CbGetSymbolValue and CbGetListItem return the value's length without
// its NUL (the text cut to the buffer), 0 for a symbol or item that is not there.
CB CbGetSymbolValue(LPCSTR symbol, LPSTR buffer, CB size);
BOOL FSetSymbolValue(LPCSTR symbol, LPCSTR value);
BOOL FRemoveSymbol(LPCSTR symbol);
BOOL FAddListItem(LPCSTR list, LPCSTR item);
// Item n (from 1) of an existing list; FALSE beyond its end.
BOOL FReplaceListItem(LPCSTR list, USHORT n, LPCSTR item);
CB CbGetListItem(LPCSTR list, USHORT n, LPSTR buffer, CB size);
USHORT UsGetListLength(LPCSTR list);

// The INF file of the session; FALSE when it cannot be read or a line is malformed.
BOOL FOpenInf(LPCSTR path, BOOL log, BOOL check);

// The copy list: files of INF sections, each from a source folder to a destination folder.
void ResetCopyList();
// FALSE when the INF has no such section.
BOOL FAddSectionFilesToCopyList(LPCSTR section, LPCSTR sourceFolder, LPCSTR destinationFolder);
// Costs the list per drive A to Z: each file rounded up to 4096-byte clusters on its
// destination drive, plus the items of extraList (26 byte counts, may be NULL). costList gets
// the 26 costs; needList (may be NULL) what each drive lacks. Returns the bytes lacking over
// all drives (0: everything fits), -1 on a malformed list.
LCB LcbGetCopyListCost(LPCSTR extraList, LPCSTR costList, LPCSTR needList);
// Copies every listed file (SZDD files expanded), each written new and renamed into place;
// the destination folders are made. A missing source asks to insert the disk (Retry/Cancel,
// Cancel: grcUserQuit); a failed copy asks Retry/Cancel as well and ends with grcNotOkay.
GRC GrcCopyFilesInCopyList(HINSTANCE instance);
BOOL FCopyOneFile(LPCSTR source, LPCSTR destination);
// ynrcYes when the file is gone (or was not there).
YNRC YnrcRemoveFile(LPCSTR path);

// Files, folders and drives.
BOOL FCreateDir(LPCSTR folder);  // with the folders above it
BOOL FDirExists(LPCSTR folder);
BOOL FDoesFileExist(LPCSTR path);
// "X:" or "X:\" then names without \/:*?"<>| or control characters; trailing "\" allowed.
BOOL FValidDir(LPCSTR folder);
BOOL FValidPath(LPCSTR path);  // a valid folder, then a file name
// The full path of the first `file` found in the folder's tree (the folder first, then its
// subfolders in name order); its length, 0 when not found.
CB CbFindFileInTree(LPCSTR file, LPCSTR folder, LPSTR buffer, CB size);
BOOL FIsRemoveDrive(CHAR drive);
// Free bytes of the drive (at most 0x7FFFFFFF), -1 for a drive that is not there.
LCB LcbFreeDrive(CHAR drive);

// INI files (a name without a folder lies in the Windows folder).
BOOL FDoesIniKeyExist(LPCSTR file, LPCSTR section, LPCSTR key);
CB CbGetIniKeyString(LPCSTR file, LPCSTR section, LPCSTR key, LPSTR buffer, CB size);
BOOL FCreateIniKeyValue(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR value, INT mode);
BOOL FRemoveIniKey(LPCSTR file, LPCSTR section, LPCSTR key, INT mode);
// A system INI file by its full path (WININIT.INI, SYSTEM.INI).
BOOL FCreateSysIniKeyValue(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR value, INT mode);

// Program Manager over DDE.
BOOL FCreateProgManGroup(LPCSTR group, LPCSTR groupFile, INT mode);
BOOL FShowProgManGroup(LPCSTR group, LPCSTR command, INT mode);
BOOL FCreateProgManItem(LPCSTR group, LPCSTR item, LPCSTR commandLine, LPCSTR other, INT mode);

// Dialog `id` of the dialog library with its procedure; the help dialog and its procedure may
// be 0 and NULL. Returns when the user acts, the action in "DLGEVENT"; the dialog then counts
// as open until FKillNDialogs closes it, and showing it again reuses it. FALSE when the
// library, the template or the procedure is missing.
BOOL FDoDialogExt(HWND parent, LPCSTR dll, WORD id, LPCSTR procedure, WORD helpId, LPCSTR helpProcedure);
// Closes the n dialogs shown last (FALSE when fewer are open; those are closed).
BOOL FKillNDialogs(USHORT n);

HCURSOR HShowWaitCursor();
BOOL FRestoreCursor(HCURSOR previous);
// A message box owned by the frame.
INT DoMsgBox(LPCSTR text, LPCSTR caption, UINT type);

}  // extern "C"

// For the procedures of a dialog library: the dialog being shown and its help dialog.
struct SETUPDIALOGINFO {
    WORD helpId;
    LPCSTR dll;
    LPCSTR helpProcedure;
};
