// The head-shading fetch shared by the printer interface and the Windows 95 UI module: the
// printer card's reply checked and brought into the stored HeadShadingData layout, and the
// FTP fetch that gets it with the system's FTP client and a script in a private folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/printerdata.h"
#include "win/types.h"

constexpr DWORD kHeadShadingRecordSize = sizeof(HEADSHADINGDATA);         // 14692, normal layout
constexpr DWORD kHeadShadingShiftedSize = 16 + kHeadShadingBlockLength;  // 14672, shifted layout
constexpr DWORD kHeadShadingReplyLimit = 65536;                           // bytes read of a reply

// Takes a reply into the stored layout. Accepted: the marker at byte 56 with at least 14692
// bytes (normal), or the marker at byte 36 with at least 14672 bytes (shifted: 14656 bytes
// moved from byte 16 to 36); in both the length field at bytes 88..91 of the result must be
// 14656. Registration row 0 is copied into rows 1 and 2, for a normal reply only unless
// keepRows. True with record holding exactly 14692 bytes; false (record untouched) otherwise.
bool HeadShadingRecordFromReply(const BYTE* reply, size_t size, bool keepRows, std::vector<BYTE>& record);

// The FTP login and the time after which the client is ended.
constexpr char kHeadShadingFtpUser[] = "qwlbzw";
constexpr char kHeadShadingFtpPassword[] = "plorvintesk";
constexpr DWORD kHeadShadingFtpTimeoutMs = 60000;

struct HeadShadingFtpSettings {
    std::string user = kHeadShadingFtpUser;
    std::string password = kHeadShadingFtpPassword;
    DWORD timeoutMs = kHeadShadingFtpTimeoutMs;
};

// The host text as the script's "open" line takes it: a host name, an IPv4 address or an
// IPv6 address (bare, or in brackets when a port follows), with an optional port 1..65535
// after ':' or a blank; "host" or "host port". Empty when the text is anything else.
std::string HeadShadingFtpHost(std::string_view text);

enum class HeadShadingFetch {
    Received,     // the client wrote the data file; reply holds its bytes
    BadHost,      // the host text was refused; no client was started
    BadSettings,  // the login holds a blank, a quote or a control character
    NoFolder,     // no private folder or script could be made
    NoClient,     // the client could not be started
    TimedOut,     // the client did not end within the time-out and was ended
    NoFile,       // the client ended without writing the data file
};

// Runs the system's FTP client on a script made in a new private folder under the temporary
// folder: open, user, bin, lcd to the folder, get of the data file, bye. The script and the
// data file are removed on every path, the folder too. The client's exit code is not trusted:
// only a data file this run wrote counts. reply gets at most 65536 bytes of it.
HeadShadingFetch FetchHeadShadingFile(std::string_view hostText, const HeadShadingFtpSettings& settings,
                                      std::vector<BYTE>& reply);
