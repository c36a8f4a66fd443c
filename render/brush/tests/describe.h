// Commands read back from a job as short strings, for comparisons in tests.
#pragma once

#include <string>
#include <vector>

#include "jobreader.h"

// "name(op op ...)" for one command; data blocks are left out.
inline std::string Describe(const hxt::jobreader::Command& c)
{
    std::string s = c.name + "(";
    for (size_t i = 0; i < c.operands.size(); ++i)
        s += (i ? " " : "") + std::to_string(c.operands[i]);
    return s + ")";
}

inline std::vector<std::string> Describe(const hxt::jobreader::Job& job)
{
    std::vector<std::string> out;
    for (const auto& c : job.commands)
        out.push_back(Describe(c));
    return out;
}

