// Shared pieces of the setup toolkit.
#pragma once

#include <string>
#include <vector>

#include "win/setupkit.h"

namespace hxt::setup {

// Copies text cut to the buffer (with its NUL); returns the text's full length.
CB CopyOut(const std::string& text, LPSTR buffer, CB size);

void ClearSymbols();
std::string Symbol(const std::string& name);
bool ListItems(const std::string& name, std::vector<std::string>* items);
void SetList(const std::string& name, const std::vector<std::string>& items);

// The frame window of the session (NULL before InitializeFrame).
HWND Frame();
// Whether a Windows path names an existing folder / file.
bool FolderThere(const std::string& path);
bool FileThere(const std::string& path);
// Copies one file, expanding SZDD, through a new file renamed into place.
bool CopyExpanded(const std::string& source, const std::string& destination);

}  // namespace hxt::setup
