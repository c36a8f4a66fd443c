// How often memory ran out while documents were read and drawn: where an allocation really
// failed, as against a message that only says so (a damaged file's own names may read "out of
// memory").
#pragma once

// Counts one allocation that failed (the document library's, or one of this program's that
// its drawing device caught).
void NoteMemoryRanOut();

// The count so far; a look before and after an operation tells whether memory ran out in it.
unsigned long MemoryRanOutCount();
