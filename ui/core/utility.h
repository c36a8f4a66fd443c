// Utility commands: the PJLCOMMAND rows of the utility page, the builder that turns a row into
// a PJL sequence, the SET block of a test print, and the send as a raw spooler job.
#pragma once

#include <cstddef>
#include <vector>

#include "uistate.h"
#include "win/types.h"

// One command row. value is a number, a pointer to ANSI text, or a pointer to rows ended by a
// row without name, by kind.
struct PJLCOMMAND {
    LPCSTR name;  // none ends a list
    DWORD flags;
    ULONG_PTR value;
};

// flags
constexpr DWORD PJLC_KIND_MASK = 0xFF;
constexpr DWORD PJLC_NUMBER = 0;  // "@PJL %s%c%d\r\n"
constexpr DWORD PJLC_TEXT = 1;    // "@PJL %s%c%s\r\n"
constexpr DWORD PJLC_LIST = 2;    // each row of the list in turn
constexpr DWORD PJLC_BARE = 3;    // "@PJL %s\r\n"
constexpr DWORD PJLC_EQUALS = 0x100;    // '=' between name and value, else a blank
constexpr DWORD PJLC_SKIP_ZERO = 0x200;  // left out when its value is 0
constexpr DWORD PJLC_SET_BLOCK = 0x400;  // the PJL SET block comes first

constexpr DWORD kUtilityBufferSize = 2048;
constexpr int kNozzleRows = 24;  // 12 rows, then the same 12 under their second name
constexpr int kCutterRows = 2;

// Rows of the utility page.
extern const PJLCOMMAND kCleaningRow, kRecycleSuctionRow, kNozzleCheckRow, kNozzleAlignPrintRow, kSettingsPrintRow,
    kReadyModeRow, kPowerSaveModeRow, kPowerSaveDelayRow;
extern const PJLCOMMAND kNozzleList[kNozzleRows + 1];
extern const PJLCOMMAND kCutterList[kCutterRows + 1];

// A working copy of a list (its rows and the ending row) and the header row that sends it.
struct PjlList {
    std::vector<PJLCOMMAND> rows;
    PJLCOMMAND header() const { return {nullptr, PJLC_LIST, ULONG_PTR(rows.data())}; }
};
PjlList CopyPjlList(const PJLCOMMAND* list);

// Writes the row's sequence at buffer (size bytes); outermost wraps it in the universal exit.
// Returns the bytes written, or -1 when the sequence does not fit (the buffer's content is then
// unspecified).
int BuildPjlCommand(LPSTR buffer, size_t size, const UISTATE* state, const PJLCOMMAND* row, BOOL outermost);
// The ten SET lines of the working device mode and its paper row; -1 when they do not fit.
int WritePjlSetBlock(LPSTR buffer, size_t size, const UISTATE* state);

// Sends the row's sequence as a raw job "Utility Command" on the state's printer. FALSE when a
// spooler step failed or the printer took less than the whole sequence; a job that was started
// is then aborted, so no cut sequence prints.
BOOL SendUtilityCommand(HWND window, const UISTATE* state, const PJLCOMMAND* row);
