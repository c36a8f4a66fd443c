// Printer-data values shared by the rendering driver and the printer interface: the
// size/data pairs with their 768-byte chunks, the device-settings record, paper rows,
// head-shading data and the TrueType substitution table.
//
// Both sides reach the store through two small callbacks, so the driver can feed it from
// the engine's printer data and the interface from the spooler's.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/devmode.h"
#include "win/types.h"

// Value types as the store keeps them.
constexpr DWORD kPrinterDataBinary = 3;  // REG_BINARY
constexpr DWORD kPrinterDataDword = 4;   // REG_DWORD

// The ten size/data pairs, by index.
enum PrinterDataIndex : int {
    PDI_TTFONTSUBTABLE = 0,
    PDI_TTFONTDEFTABLE = 1,
    PDI_TRAYFORMTABLE = 2,
    PDI_PRINTERDATA = 3,
    PDI_AUTOPALETTEDATA = 4,
    PDI_AUTOPALETTECONTROL = 5,
    PDI_AUTOPALETTECOUNT = 6,
    PDI_PAPERDATA = 7,
    PDI_HEADSHADINGDATA = 8,
    PDI_OVERLAYDATA = 9,
    PDI_COUNT = 10,
};

struct PRINTERDATANAME {
    const char* sizeName;
    const char* dataName;
};
extern const PRINTERDATANAME PRINTERDATANAMES[PDI_COUNT];

constexpr DWORD kPrinterDataChunk = 768;

// Reads one named value: true with its bytes (and type when asked) when it exists.
using PrinterDataGetter = std::function<bool(std::string_view name, DWORD* type, std::vector<BYTE>& bytes)>;
// Writes one named value: true on success.
using PrinterDataSetter = std::function<bool(std::string_view name, DWORD type, const BYTE* bytes, DWORD size)>;

// One GetPrinterData-style call (the spooler's or the engine's): ERROR_SUCCESS, or
// ERROR_MORE_DATA with *needed set, or another error.
using PrinterDataQuery = std::function<DWORD(LPWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed)>;
// A getter over such a call: the size first, then the value; a value that grew between the two
// calls is asked for again at its new size (a few times, then it reads as missing), a call that
// claims more bytes than it was given without saying ERROR_MORE_DATA reads as missing.
PrinterDataGetter TwoCallPrinterDataGetter(PrinterDataQuery query);

// Name of chunk n of a pair's size or data value ("%s%02d").
std::string ChunkValueName(std::string_view base, unsigned chunk);

// Reads a DWORD value; false when it is missing or not exactly four bytes.
bool ReadPrinterDataDword(const PrinterDataGetter& get, std::string_view name, DWORD& value);

// Reads a size/data pair. False (and an empty result) when there is no data: the size value
// missing, zero or malformed, a data value whose length differs from its size value, a chunk
// count that does not match the chunks stored, or a chunk that cannot be read whole. While a
// save of the pair is under way, or was cut short, the pair reads as its saving copy holds it
// (below); a read beside another program's save gives the old data or the new, whole.
bool ReadDataPair(const PrinterDataGetter& get, int index, std::vector<BYTE>& data);

// Pairs saved together (the preset store's three), read as one save left them all: a save by
// another program between the reads of two of them gives neither a mix. `found` as
// ReadDataPair answers. False on pairs of different stores, or when saves went on through
// every read (nothing found then).
struct DataPairRead {
    int index;
    std::vector<BYTE> data;
    bool found;
};
bool ReadDataPairs(const PrinterDataGetter& get, DataPairRead* reads, size_t count);

// A pair and the data to store in it.
struct DataPairWrite {
    int index;
    const BYTE* data;
    DWORD size;
};

// Saving a pair takes several writes (its size value, its data or chunks), and a save stopped
// part-way would leave it unreadable or a mix of old and new. So every save goes like this:
//  1. The pairs' values as they read now are put, whole, into one value of their own, the
//     saving copy ("<data name>Saving": "PaperDataSaving", ...). The pairs of the preset
//     store (AutoPaletteData, AutoPaletteControl, AutoPaletteCount) share one copy,
//     "AutoPaletteDataSaving", so that the three change together.
//  2. The pairs are written by the size/data rule (the size value 0 first, its real value
//     last, so that a reader that knows no saving copy sees no data, never a mix).
//  3. The copy is emptied.
// The copy starts with a stamp that each of its writes moves on. A reader takes a pair from the
// copy while it holds something, and takes the pairs' own values only when the stamp is the
// same before and after it read them. So the pairs read as they
// were until the save has run through, and as the new data after it: a save that fails at any
// write, or a program killed at any write, leaves the old values (and the next save starts
// from them). True exactly when the save ran through. The pairs themselves keep the stored
// format. Two programs must not save one pair at once: the printer interface holds the
// printer's lock for it.
bool WriteDataPairs(const PrinterDataGetter& get, const PrinterDataSetter& set, const DataPairWrite* writes,
                    size_t count);
bool WriteDataPair(const PrinterDataGetter& get, const PrinterDataSetter& set, int index, const BYTE* data, DWORD size);

// The name of the saving copy that holds a pair during its save.
std::string SavingValueName(int index);

// ---------------------------------------------------------------------------------------
// PRINTERPROPERTIES: the 420-byte device-settings record stored as "PrinterData".

constexpr WORD kPrinterPropertiesVersion = 1024;

// deviceFlags bits
constexpr DWORD PPF_METRIC = 0x1;
constexpr DWORD PPF_DEVICE_HT = 0x2;
constexpr DWORD PPF_NON_WESTERN_ACP = 0x4;

#pragma pack(push, 1)
struct PRINTERPROPERTIES {
    WORD version;
    WORD size;
    DWORD deviceFlags;
    DWORD carried8;
    DWORD carried12;
    WORD headShadingOn;  // 1 head-shading print off, 2 on
    BYTE reserved18[4];
    WORD cutterOption;  // 1 no cutter, 2 automatic cutter installed
    WORD presetCheckEnabled;
    WORD presetEditAllowed;
    AUTOPALETTEITEM devicePreset;
    WORD carried392;
    SHORT carried394;
    WORD carried396;
    BYTE reserved398[22];
};
#pragma pack(pop)
static_assert(sizeof(PRINTERPROPERTIES) == 420);
static_assert(offsetof(PRINTERPROPERTIES, headShadingOn) == 16);
static_assert(offsetof(PRINTERPROPERTIES, cutterOption) == 22);
static_assert(offsetof(PRINTERPROPERTIES, devicePreset) == 28);
static_assert(offsetof(PRINTERPROPERTIES, carried392) == 392);
static_assert(offsetof(PRINTERPROPERTIES, reserved398) == 398);

// True when an ANSI code page sets PPF_NON_WESTERN_ACP (neither 1252 nor double-byte).
bool IsNonWesternAnsiCodePage(UINT acp);

// The defaults of the record with the computed flag bits.
PRINTERPROPERTIES DefaultPrinterProperties(bool deviceHalftone, bool metric, UINT acp);

// Takes a stored "PrinterData" value over the defaults: at most its size word, at most 420
// bytes, then version and size set to the current ones. False (the defaults kept) when the
// value is too short to hold its header or claims a size below it.
bool PrinterPropertiesFromBytes(const std::vector<BYTE>& bytes, PRINTERPROPERTIES& props);

// ---------------------------------------------------------------------------------------
// PAPERITEM: one row of "PaperData" (and of the plug-in's paper table).

#pragma pack(push, 1)
struct PAPERITEM {
    SHORT id;  // -1 ends a PaperData array
    CHAR name[64];
    CHAR formName[64];
    WORD userDefined;
    WORD sheetType;
    WORD feed;  // 2 fed turned
    WORD unit;  // 1 = 1/100 inch, else 0.1 mm
    WORD gapDots;
    WORD pitchDots;
    WORD offsetDots;
    DWORD width;
    DWORD length;
    DWORD widthDots;
    DWORD lengthDots;
    DWORD printableWidth;
    DWORD printableLength;
    DWORD printableWidthDots;
    DWORD printableLengthDots;
    DWORD leftDots;
    DWORD topDots;
};
#pragma pack(pop)
static_assert(sizeof(PAPERITEM) == 184);
static_assert(offsetof(PAPERITEM, userDefined) == 130);
static_assert(offsetof(PAPERITEM, gapDots) == 138);
static_assert(offsetof(PAPERITEM, width) == 144);
static_assert(offsetof(PAPERITEM, topDots) == 180);

// The rows of a "PaperData" value up to its end row, bounded by the value's size (a partial
// row at the end is not taken).
std::vector<PAPERITEM> PaperItemsFromBytes(const std::vector<BYTE>& bytes);
// The rows followed by an end row, as stored.
std::vector<BYTE> PaperItemsToBytes(const std::vector<PAPERITEM>& rows);

// ---------------------------------------------------------------------------------------
// HeadShadingData: registration rows and the six-ink correction table.

constexpr DWORD kHeadShadingRowLen = 2432;
constexpr DWORD kHeadShadingInks = 6;
constexpr DWORD kHeadShadingBlockLength = 14656;  // counted from byte 36

#pragma pack(push, 1)
struct HEADSHADINGREGI {
    BYTE carried[6];
    BYTE offsetBlack;
    BYTE offsetCyan;
    BYTE offsetLightCyan;
    BYTE offsetMagenta;
    BYTE offsetLightMagenta;
    BYTE offsetYellow;
};
struct HEADSHADINGDATA {
    HEADSHADINGREGI regi[3];
    BYTE blockHead[64];  // bytes 36..99: marker at 56, big-endian length at 88
    signed char table[kHeadShadingInks][kHeadShadingRowLen];  // C, M, Y, K, Lc, Lm
};
#pragma pack(pop)
static_assert(sizeof(HEADSHADINGREGI) == 12);
static_assert(sizeof(HEADSHADINGDATA) == 14692);
static_assert(offsetof(HEADSHADINGDATA, blockHead) == 36);
static_assert(offsetof(HEADSHADINGDATA, table) == 100);

constexpr char kHeadShadingMarker[] = "DOWNLOAD PROGRAM";  // 16 characters at byte 56

// A stored value as a complete record; false when it is shorter than 14692 bytes (missing).
bool HeadShadingFromBytes(const std::vector<BYTE>& bytes, HEADSHADINGDATA& data);
// The length to store for a received block: 36 + its big-endian length field, bounded by the
// bytes received; 0 when the marker is absent or the block is too short to hold it.
DWORD HeadShadingStoredLength(const BYTE* bytes, DWORD received);

// ---------------------------------------------------------------------------------------
// TTFontSubTable: pairs of NUL-terminated UTF-16 strings ended by an empty string.

using TTFontSubst = std::vector<std::pair<std::u16string, std::u16string>>;

// The pairs up to the end mark, bounded by the value's size; an unterminated string or an
// odd trailing byte ends the table.
TTFontSubst TTFontSubTableFromBytes(const std::vector<BYTE>& bytes);
std::vector<BYTE> TTFontSubTableToBytes(const TTFontSubst& table);
