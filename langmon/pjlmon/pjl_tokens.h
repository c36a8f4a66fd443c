// PJL replies read from a printer: split into tokens, classified, and evaluated into
// spooler printer-status bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "win/types.h"

struct PjlReplyKind {
    DWORD kind;
    char name[32];
};
static_assert(sizeof(PjlReplyKind) == 36);

struct PjlStatusMap {
    DWORD code;
    DWORD status;
};
static_assert(sizeof(PjlStatusMap) == 8);

enum : DWORD {
    kPjlReplyUstatusDevice = 7,
    kPjlReplyUstatusTimed = 8,
};

extern const PjlReplyKind kPjlReplyKinds[11];
extern const PjlStatusMap kPjlStatusMap[16];

// One reply, from "@PJL " to its form feed.
struct CPjlToken {
    DWORD kind = 0;
    DWORD code = 0;  // 0 when absent or outside 0 to 99999
    DWORD online = 0;
};

// The replies of one read and the status they add up to.
class CPjlTokenList {
public:
    // Splits n bytes into replies and evaluates the status replies among them; TRUE when at
    // least one was evaluated.
    BOOL MakePJLTokens(const BYTE* buffer, size_t n);
    DWORD Status() const { return status_; }
    const std::vector<CPjlToken>& Tokens() const { return tokens_; }

private:
    BOOL Evaluate();
    std::vector<CPjlToken> tokens_;
    DWORD status_ = 0;
};

// Parses one reply (start .. form feed, both included).
CPjlToken ParsePjlToken(const BYTE* start, size_t length);
