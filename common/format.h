// The suite's own text formatter, shared by the driver and the printer interface.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats into dest, which holds size bytes with its NUL; output that does not fit is cut.
// Returns the characters placed before the NUL. Every conversion takes one 32-bit
// argument (%s a pointer): d l u x X f s c b, with an optional "0" and width.
int VSPRINTF(char* dest, size_t size, const char* format, va_list args);
int SPRINTF(char* dest, size_t size, const char* format, ...);
