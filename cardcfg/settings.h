// The utility's settings file, C:\WINDOWS\CARDCFG.INI: the SNMP community the forms start
// with ([SNMP] Community=), "kavlor" when the file or the value is missing.
#pragma once

#include <string>

constexpr char kDefaultCommunity[] = "kavlor";
constexpr size_t kLongestCommunityName = 31;

std::string CommunityDefault();
