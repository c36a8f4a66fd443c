// Pieces shared by the program's flow files.
#pragma once

#include <string>

#include "win/setupkit.h"

namespace nwsetup {

extern const char kDialogLibrary[];  // "mscuistf.dll"

// Thrown by FatalSetupError and caught in WinMain only: the program ends there.
struct SetupEnded {};

// Shows a dialog of the library; a toolkit failure ends the program.
void ShowDialog(WORD id, const char* procedure, bool help);
// The dispatch code of "DLGEVENT": the sum of its first two characters.
int DialogEvent();
// The button number of a "BTN<n>" event.
int EventButton();
enum Event { kBack = 131, kCancel = 132, kPath = 145, kContinue = 146, kButton = 150, kReactivate = 151, kExit = 157 };

// Toolkit text and list helpers.
std::string SymbolText(const char* symbol);
std::string ListText(const char* list, int n);
void SetItem(const char* list, int n, const std::string& text);
void AddItems(const char* list, int count, const char* text);
// A toolkit call's result: FALSE ends the program.
void Must(BOOL ok);

}  // namespace nwsetup
