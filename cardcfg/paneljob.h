// The panel job: the settings sent through the printer as a small PostScript job that
// stores them with the printer's panel procedures, to the first printer on LPT1.
#pragma once

#include <string>
#include <vector>

#include "netlink.h"
#include "protocol.h"

constexpr char kPanelDocumentName[] = "NIC Setup Utility Data";
constexpr size_t kLongestPrinterName = 255;

// settings.methodRow is the position of the selected method in the list as shown (-1: none).
// False when the job would pass 511 bytes.
bool BuildPanelJob(const SetSettings& settings, std::string& out);
// A PostScript string literal's body: backslash and parentheses escaped.
std::string PanelString(const std::string& value);
// The local printers whose port name contains "LPT1", in the spooler's order.
std::vector<std::string> PrintersOnLpt1();
void SendPanelJob(const std::string& printer, const std::string& text, const LogLine& log);
