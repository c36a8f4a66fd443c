// The texts lprmon checks and sends: host and queue checks, the names that go on the wire
// with their control bytes replaced, and the LPR control file.
#pragma once

#include <cstddef>
#include <string>

namespace lprmon {

// A dotted quad, rewritten in place as "%d.%d.%d.%d" when valid.
bool IsDottedQuad(std::string& text);
bool IsHostName(const std::string& text);
bool IsQueueName(const std::string& text);

// Control bytes (and, when asked, blanks) replaced by "_": a name can end no command line.
std::string CleanName(const std::string& text, bool blanksToo);
// At most `limit` bytes of an ANSI text, a double-byte character never split.
std::string CutText(const std::string& text, size_t limit);

// "cfA%03d%s" and "dfA%03d%s" of the job id modulo 1000 and the computer's name (cleaned,
// a folder separator replaced by "_", cut to 31 bytes).
std::string ControlFileName(unsigned jobId, const std::string& computer);
std::string DataFileName(unsigned jobId, const std::string& computer);
// The control file's lines H, P, J, N, l and U (their names cleaned, the host and user cut to
// 31 bytes, the document to 99 and 131).
std::string BuildControlFile(const std::string& computer, const std::string& user, const std::string& document,
                             unsigned jobId);

}  // namespace lprmon
