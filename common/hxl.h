// HXL page-language vocabulary: opcodes of the binary encoding, the long-operand marker,
// the data-block framing and the section framing, shared by the writer and the job reader.
#pragma once

#include <cstdint>

namespace hxl {

enum Op : uint8_t {
    kScale = 0x01,
    kSetHxlUnit = 0x02,
    kEndOfBhxl = 0x03,
    kEscape = 0x04,
    kStartPage = 0x05,
    kEndPage = 0x06,
    kStartBand = 0x07,
    kEndBand = 0x08,
    kStartDataBand = 0x0A,
    kWriteData = 0x0B,
    kSetLineWidth = 0x10,
    kSetLineCap = 0x11,
    kSetLineJoin = 0x12,
    kSetLineStyle = 0x13,
    kSetMiterLimit = 0x14,
    kSetFillStyle = 0x16,
    kSetHatchPattern = 0x17,
    kSetFillMask = 0x18,
    kSetFillPattern = 0x19,
    kSetRop2 = 0x1A,
    kSetRop3 = 0x1B,
    kSetGray = 0x1C,
    kSetRgbColor = 0x1D,
    kSetBackGray = 0x1F,
    kSetRgbBackColor = 0x20,
    kSetBackColorMode = 0x22,
    kSetClip = 0x23,
    kResetClip = 0x24,
    kEoClip = 0x26,
    kNewPath = 0x30,
    kMoveTo = 0x31,
    kLineTo = 0x32,
    kCurveTo = 0x35,
    kClosePath = 0x36,
    kRectangle = 0x37,
    kPolyline = 0x39,
    kFindFont = 0x40,
    kScaleFont = 0x41,
    kMakeFont = 0x42,
    kShow = 0x48,
    kXyShow = 0x49,
    kSetBitmapFont = 0x4A,
    kFindBitmapFont = 0x4B,
    kFill = 0x50,
    kEoFill = 0x51,
    kStroke = 0x52,
    kImage = 0x54,
    kColorImage = 0x55,
    kImageMask = 0x56,
    kPaletteImage = 0x57,
    kSetColorPalette = 0x58,
};

// Added to the opcode of a command whose coordinates travel as 32-bit operands.
constexpr uint8_t kLongForm = 0x80;

// Data block: compression byte, chunks of a BE16 length and bytes, then this end mark.
constexpr uint16_t kBlockEnd = 0xFFFF;
// Longest chunk a data block can carry (the end mark is not a length).
constexpr uint32_t kMaxChunk = 0xFFFE;

enum Compression : uint8_t {
    kCompressNone = 0,
    kCompressDeltaRow = 1,
    kCompressRunLength = 10,
    kCompressJpeg = 20,
};

// Framing of the binary section inside an HXL job.
constexpr char kBinaryStart[] = "bhxl([";
constexpr char kBinaryEnd[] = "])";
constexpr char kEndOfJob[] = "endofjob()";

// Most text bytes one show or xyshow command carries, and most points one binary polyline.
constexpr uint32_t kMaxTextChunk = 255;
constexpr uint32_t kMaxPolylinePoints = 255;
// Longest font name the writer's cache holds, without its NUL.
constexpr uint32_t kMaxFontName = 63;

// Lead bytes of the double-byte code pages the text writers keep whole.
constexpr bool IsLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace hxl
