// The panel job and its spooler calls.
#include "paneljob.h"

#include <cstdio>

#include "win/spool_ansi.h"

// Escapes each backslash and parenthesis with a backslash, so a value cannot end the surrounding
// (...) literal early. For example, a)b becomes a\)b.
std::string PanelString(const std::string& value)
{
    std::string out;
    for (char c : value) {
        if (c == '\\' || c == '(' || c == ')')
            out += '\\';
        out += c;
    }
    return out;
}

bool BuildPanelJob(const SetSettings& s, std::string& out)
{
    std::string t = "%!PS\n"
                    "/pp /Panel /ProcSet findresource def\n"
                    "/spv pp /setpanelvalue get def\n"
                    "/sps pp /setpanelstring get def\n";
    // A methodRow of -1, meaning no method is selected, is sent as 0.
    t += "512 " + std::to_string(s.methodRow < 0 ? 0 : s.methodRow) + " spv\n";
    t += "513 (" + PanelString(s.ipAddress) + ") sps\n";
    // The mask and gateway are written only for row 0, the manual method, as in BuildSetRequest.
    if (s.methodRow == 0) {
        if (s.sendMask)
            t += "514 (" + PanelString(s.subnetMask) + ") sps\n";
        if (s.sendGateway)
            t += "515 (" + PanelString(s.gateway) + ") sps\n";
    }
    // When the name is empty, only the line break is added, so the address and mode lines still
    // follow.
    if (s.sendCommunity) {
        if (!s.communityName.empty())
            t += "525 (" + PanelString(s.communityName) + ") sps";
        t += "\n";
        t += "528 (" + PanelString(s.communityAddress) + ") sps\n";
        t += "529 " + std::to_string(s.communityMode) + " spv\n";
    }
    if (s.sendTrap) {
        if (!s.trapName.empty())
            t += "526 (" + PanelString(s.trapName) + ") sps";
        t += "\n";
        t += "527 (" + PanelString(s.trapAddress) + ") sps\n";
    }
    t += '\x04';
    // The check runs after the trailing byte is appended, so that byte counts toward the 511-byte
    // limit. On failure, out is left unchanged.
    if (t.size() > kLongestRequest)
        return false;
    out = t;
    return true;
}

std::vector<std::string> PrintersOnLpt1()
{
    std::vector<std::string> out;
    DWORD needed = 0, count = 0;
    // The first call passes no buffer only to learn the byte count it needs, so its failure is
    // expected. needed stays 0 when there are no local printers.
    EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    if (needed == 0)
        return out;
    std::vector<BYTE> buffer(needed);
    // The strings of the PRINTER_INFO_2A records live inside this same buffer, so each name is
    // copied into a std::string while the buffer is alive.
    if (!EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count))
        return out;
    const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        std::string port = info[i].pPortName ? info[i].pPortName : "";
        std::string name = info[i].pPrinterName ? info[i].pPrinterName : "";
        // This is a substring match, so a port such as "LPT1:" qualifies. Empty names and names
        // over 255 characters are dropped.
        if (port.find("LPT1") != std::string::npos && !name.empty() && name.size() <= kLongestPrinterName)
            out.push_back(name);
    }
    return out;
}

namespace {

// Reads GetLastError, so it must run right after the failing call and before any other call that
// could change the last error.
std::string Failed(const char* call)
{
    char line[80];
    std::snprintf(line, sizeof line, "Error : %s failed(%u)", call, unsigned(GetLastError()));
    return line;
}

}  // namespace

void SendPanelJob(const std::string& printer, const std::string& text, const LogLine& log)
{
    log("");
    log("Information : Start set up on printer port");
    HANDLE h = nullptr;
    if (!OpenPrinterA(printer.c_str(), &h, nullptr)) {
        log(Failed("OpenPrinter"));
        return;
    }
    std::string document = kPanelDocumentName;
    char type[] = "RAW";
    // DOC_INFO_1A takes non-const char pointers, hence the writable copies. The RAW datatype has
    // the spooler pass the bytes through unchanged.
    DOC_INFO_1A doc{document.data(), nullptr, type};
    if (StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&doc)) == 0) {
        log(Failed("StartDocPrinter"));
    } else {
        DWORD written = 0;
        std::string data = text;
        if (!WritePrinter(h, data.data(), DWORD(data.size()), &written))
            log(Failed("WritePrinter"));
        else if (written != data.size()) {
            // WritePrinter reported success here, so an error code is set explicitly for the short
            // write before it is logged.
            SetLastError(ERROR_WRITE_FAULT);
            log(Failed("WritePrinter"));
        }
        // EndDocPrinter runs only after StartDocPrinter succeeded. ClosePrinter runs on every path
        // after a successful open.
        if (!EndDocPrinter(h))
            log(Failed("EndDocPrinter"));
    }
    if (!ClosePrinter(h))
        log(Failed("ClosePrinter"));
    log("Information : Sent set up information on printer port");
}
