/*
 * Runs the head-shading fetch over one printer handle. StartHsExchange opens a raw job on the
 * port's direct channel, takes the receive buffer and asks for the registration bytes, making up
 * to five attempts. After that, each HsExchangeStep call asks for the next numbered block and
 * appends it at writePos. Requests are PJL text written with WritePrinter, and the replies are
 * parsed token by token through the PjlReader bound to the same job, by small state machines that
 * look for "@" and "PJL". writePos, roomLeft and total move together after every accepted reply;
 * an END answer makes the step store the whole buffer, and FinishHsExchange releases the job and
 * buffer afterwards.
 */
#include "hsexchange.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/pjl.h"
#include "hsstore.h"
#include "win/kernel.h"
#include "win/spool.h"

namespace hxt::ui9x {

namespace {

// Pause between writing a request and starting to read its reply.
constexpr DWORD kReplyPauseMs = 1000;

// Value 0..15 of a hex digit in either case, -1 for any other character; end of input (-1) also
// gives -1.
int Hex(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = std::tolower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// True only when the spooler took every byte, so a partial write counts as a failure.
bool Write(HsExchange& x, const std::string& bytes)
{
    DWORD written = 0;
    return WritePrinter(x.printer, const_cast<char*>(bytes.data()), DWORD(bytes.size()), &written) &&
           written == bytes.size();
}

// Opens the printer for use and starts a DOC_INFO_2 job in DI_CHANNEL mode, with outputFile (the
// port name) as its target. On either failure the handle is left null, so CloseJob does nothing.
// Each job gets a new PjlReader on its handle, which drops any reply bytes buffered for an earlier
// job.
bool OpenJob(HsExchange& x)
{
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!OpenPrinterA(x.printerName.c_str(), &x.printer, &defaults)) {
        x.printer = nullptr;
        return false;
    }
    x.doc.pDocName = x.docName;
    x.doc.pOutputFile = x.outputFile;
    x.doc.pDatatype = x.dataType;
    x.doc.dwMode = DI_CHANNEL;
    x.doc.JobId = 0;
    if (!StartDocPrinterA(x.printer, 2, reinterpret_cast<LPBYTE>(&x.doc))) {
        ClosePrinter(x.printer);
        x.printer = nullptr;
        return false;
    }
    x.reader = std::make_unique<PjlReader>(x.printer);
    return true;
}

// The reader goes first because it reads through the handle closed below; a second call returns
// early on the null handle.
void CloseJob(HsExchange& x)
{
    x.reader.reset();
    if (!x.printer)
        return;
    EndDocPrinter(x.printer);
    ClosePrinter(x.printer);
    x.printer = nullptr;
}

// Registration rows 1 and 2 become copies of row 0.
void CopyRowZero(BYTE* rows)
{
    // Rows are 12 bytes, so bytes 0..11 are copied to 12..23 and 24..35, filling the 36-byte
    // registration area.
    std::memcpy(rows + 12, rows, 12);
    std::memcpy(rows + 24, rows, 12);
}

// The four characters after PASSTHROUGH, blanks and tabs before them skipped.
std::string Code(PjlReader& r)
{
    int c = r.Get();
    while (c == ' ' || c == '\t')
        c = r.Get();
    std::string code;
    while (c >= 0 && code.size() < 4) {
        code += char(c);
        if (code.size() < 4)
            c = r.Get();
    }
    return code;
}

}  // namespace

// Sends PASSTHROUGH S885 between UEL sequences and scans the reply for '@', PJL and PASSTHROUGH.
// An SD05 line carries hex bytes written at writePos, and a later SE85 reports them. writePos is
// not moved here: the caller advances it by *length.
int RequestRegistration(HsExchange& x, DWORD* length)
{
    *length = 0;
    const std::string request = std::string(pjl::kUel) + "@PJL PASSTHROUGH S885\r\n" + pjl::kUel;
    if (!Write(x, request))
        return kHsWriteFailed;
    Sleep(kReplyPauseMs);
    PjlReader& r = *x.reader;
    r.Restart();
    DWORD count = 0;
    // State 1 waits for '@'; state 2 expects PJL as the very next token.
    int state = 1;
    for (;;) {
        PjlToken t = r.Next();
        if (t.kind == PjlToken::End)
            return kHsSilence;
        if (state == 1) {
            if (t.Is('@'))
                state = 2;
            continue;
        }
        state = 1;
        if (!t.Is("PJL"))
            continue;
        PjlToken what = r.Next();
        if (what.kind == PjlToken::End)
            return kHsSilence;
        if (!what.Is("PASSTHROUGH"))
            continue;
        const std::string code = Code(r);
        if (code == "SD05") {
            DWORD n = 0;
            // A non-hex character ends the data and is pushed back for the token scan; when the
            // first digit fails, the second is never read.
            while (n < kHsRegistrationSize) {
                const int a = r.Get(), hi = Hex(a);
                const int b = hi >= 0 ? r.Get() : -1, lo = Hex(b);
                if (hi < 0 || lo < 0) {
                    r.Unget(hi < 0 ? a : b);
                    break;
                }
                x.writePos[n++] = BYTE(hi << 4 | lo);
            }
            // Example: 24 hex digits give n = 12, which is widened to 36 by copying row 0; 30
            // digits give n = 15, so count becomes 0 and SE85 is ignored until a good SD05
            // arrives.
            if (n == 12) {
                CopyRowZero(x.writePos);
                n = kHsRegistrationSize;
            }
            count = n == kHsRegistrationSize ? n : 0;
            // After good data the next token is checked for PJL at once, without waiting for
            // another '@'.
            state = count ? 2 : 1;
        } else if (code == "SE85" && count > 0) {
            *length = count;
            return kHsOk;
        }
    }
}

namespace {

// Tokens up to the end of the line: the remembered state after a line feed, state 1 after
// an ESC, 0 at the end of input.
int SkipLine(PjlReader& r, int state)
{
    for (;;) {
        PjlToken t = r.Next();
        if (t.kind == PjlToken::End)
            return 0;
        if (t.Is('\n'))
            return state;
        if (t.Is('\x1b'))
            return 1;
    }
}

// '=' and a number after a key; false when either is missing.
bool Assigned(PjlReader& r, long* value)
{
    if (!r.Next().Is('='))
        return false;
    PjlToken t = r.Next();
    if (t.kind != PjlToken::Number)
        return false;
    *value = t.number;
    return true;
}

}  // namespace

// Sends HEADSHADING ID=<block> and parses the reply. State 1 waits for '@'; state 2 expects PJL
// HEADSHADING followed by DATA or END; state 3 reads the DATA section's key=value fields until SUM
// closes it; state 0 means SkipLine hit the end of input. Decoded bytes go straight to writePos,
// counted in got, and the caller moves writePos only after kHsOk.
int RequestBlock(HsExchange& x, int block, DWORD* length)
{
    *length = 0;
    char line[64];
    // Example: block 3 gives "@PJL HEADSHADING ID=3\r\n".
    std::snprintf(line, sizeof line, "@PJL %s %s%c%d\r\n", "HEADSHADING", "ID", '=', block);
    const std::string request = std::string(pjl::kUel) + "@PJL\r\n" + line + pjl::kUel;
    if (!Write(x, request))
        return kHsWriteFailed;
    Sleep(kReplyPauseMs);
    PjlReader& r = *x.reader;
    r.Restart();
    DWORD got = 0;
    long size = -1, sum = -1;
    int state = 1;
    for (;;) {
        if (state == 0)
            return kHsSilence;
        PjlToken t = r.Next();
        if (t.kind == PjlToken::End)
            return kHsSilence;
        switch (state) {
        case 1:
            if (t.Is('@'))
                state = 2;
            break;
        case 2: {
            if (!t.Is("PJL")) {
                state = 1;
                break;
            }
            PjlToken h = r.Next();
            // When the token is not HEADSHADING, `what` stays an End token and falls through to
            // state 1.
            PjlToken what = h.Is("HEADSHADING") ? r.Next() : PjlToken{};
            if (what.Is("DATA")) {
                // A new DATA header drops the counts of any earlier one, so its bytes are
                // overwritten from writePos again.
                got = 0;
                size = sum = -1;
                state = SkipLine(r, 3);
            } else if (what.Is("END")) {
                // After END two more tokens are read: the first is only checked for end of input,
                // and the second must be a number for kHsEnd, otherwise kHsFormat.
                if (r.Next().kind == PjlToken::End)
                    return kHsSilence;
                return r.Next().kind == PjlToken::Number ? kHsEnd : kHsFormat;
            } else {
                state = 1;
            }
            break;
        }
        case 3: {
            if (t.kind != PjlToken::Identifier)
                break;
            long value = 0;
            if (t.Is("ID")) {
                // An ID other than the requested block sends the scan back to waiting for '@', so
                // the fields that follow are not taken as this block's.
                if (!Assigned(r, &value) || value != block)
                    state = 1;
            } else if (t.Is("SIZE")) {
                if (Assigned(r, &value))
                    size = value;
                else
                    state = 1;
            } else if (t.Is("SUM")) {
                if (Assigned(r, &value))
                    sum = value;
                else
                    state = 1;
                // SUM closes the section: the rest of its line is skipped, and only a line feed
                // (state 5) leads to a result. An ESC gives 1 and the scan goes on; end of input
                // gives 0, which is reported as silence. Example: bytes 0xFF and 0x02 total 257,
                // so SUM must be 1. A missing SIZE leaves size at -1, which fails the size check
                // once the checksum passes.
                if (state == 3 && (state = SkipLine(r, 5)) == 5) {
                    DWORD total = 0;
                    for (DWORD i = 0; i < got; ++i)
                        total += x.writePos[i];
                    if (long(total % 256) != sum)
                        return kHsChecksum;
                    if (long(got) != size)
                        return kHsSize;
                    *length = got;
                    return kHsOk;
                }
            } else if (t.Is("DATA")) {
                PjlToken eq = r.Next();
                PjlToken s = eq.Is('=') ? r.Next() : PjlToken{};
                if (s.kind != PjlToken::String)
                    return kHsFormat;
                if (s.text.size() % 2 || got + s.text.size() / 2 > x.roomLeft)
                    return kHsFormat;  // more than the buffer holds, or half a byte
                // Several DATA keys in one section append to each other, since got is reset only
                // by a new header.
                for (size_t i = 0; i < s.text.size(); i += 2) {
                    const int hi = Hex((unsigned char)s.text[i]), lo = Hex((unsigned char)s.text[i + 1]);
                    if (hi < 0 || lo < 0)
                        return kHsFormat;
                    x.writePos[got++] = BYTE(hi << 4 | lo);
                }
            } else {
                // Any other identifier has its line skipped and the scan stays in state 3.
                state = SkipLine(r, 3);
            }
            break;
        }
        }
    }
}

// outputFile is filled before OpenJob because the job's DOC_INFO points at it. If the retries run
// out, the buffer stays allocated, and the job stays open when the last reopen succeeded;
// FinishHsExchange releases both.
bool StartHsExchange(HsExchange& x, const std::string& printer, const std::string& port, bool keepRows)
{
    x.success = FALSE;
    x.total = 0;
    x.printerName = printer;
    x.portName = port;
    x.keepRows = keepRows;
    std::snprintf(x.outputFile, sizeof x.outputFile, "%s", port.c_str());
    if (!OpenJob(x))
        return false;
    x.buffer = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kHsReceiveSize);
    x.base = x.buffer ? static_cast<BYTE*>(GlobalLock(x.buffer)) : nullptr;
    if (!x.base) {
        FinishHsExchange(x);
        return false;
    }
    x.writePos = x.base;
    x.roomLeft = kHsReceiveSize;
    // Attempts run while retries goes 0..4, five in all. Between attempts the job is closed and
    // reopened, so the next request goes out in a fresh job with a fresh reader.
    for (x.retries = 0;; ++x.retries) {
        DWORD length = 0;
        x.lastResult = RequestRegistration(x, &length);
        if (x.lastResult == kHsOk) {
            // The registration bytes already sit at base, so the pointers move past them and block
            // requests start at 1.
            x.writePos += length;
            x.total += length;
            x.roomLeft -= length;
            x.nextBlock = 1;
            x.retries = 0;
            return true;
        }
        if (x.retries >= kHsRetries)
            break;
        CloseJob(x);
        if (!OpenJob(x))
            break;
    }
    x.success = FALSE;
    return false;
}

// Returns true while the timer should keep going: after an accepted block, after a retryable error
// with retries left, or for any unlisted result. Each accepted block resets retries, so the limit
// counts consecutive failures, and a failed block is asked for again under the same number.
bool HsExchangeStep(HsExchange& x)
{
    if (!x.printer || !x.base)
        return false;
    DWORD length = 0;
    x.lastResult = RequestBlock(x, x.nextBlock, &length);
    switch (x.lastResult) {
    case kHsOk:
        x.retries = 0;
        x.lastLength = length;
        x.roomLeft -= length;
        x.writePos += length;
        x.total += length;
        ++x.nextBlock;
        return true;
    case kHsEnd:
        // Unless keepRows is set, rows 1 and 2 of the registration at base are overwritten with
        // row 0 before storing.
        if (!x.keepRows)
            CopyRowZero(x.base);
        // Only a complete record is stored; a short one ends the fetch as a failure.
        x.success = StoreHeadShading(x.printerName.c_str(), x.base, x.total) ? TRUE : FALSE;
        return false;
    case kHsFormat:
    case kHsChecksum:
    case kHsSize:
    case kHsWriteFailed:
    case kHsSilence:
        // Example: retries goes 0→1→2→3→4 over the first four consecutive failures, and the fifth
        // failure stops the exchange with success FALSE.
        if (x.retries >= kHsRetries) {
            x.success = FALSE;
            return false;
        }
        ++x.retries;
        return true;
    // Any other code keeps the timer running without counting a retry.
    default:
        return true;
    }
}

// Each release checks its handle first; the nulled printer and base then make HsExchangeStep
// return false.
void FinishHsExchange(HsExchange& x)
{
    CloseJob(x);
    if (x.buffer) {
        GlobalUnlock(x.buffer);
        GlobalFree(x.buffer);
    }
    x.buffer = nullptr;
    x.base = x.writePos = nullptr;
}

}  // namespace hxt::ui9x
