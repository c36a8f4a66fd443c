// A real EMF reader's picture of an EMF: emf2svg-conv converts it to SVG, rsvg-convert
// rasterises the SVG on white.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "files.h"
#include "pictures.h"
#include "program.h"

namespace formtest {

using hxt::test::FindProgram;

// The message of a missing reader program, empty when both are installed.
inline std::string EmfReaderMissing()
{
    if (FindProgram("emf2svg-conv").empty())
        return "emf2svg-conv is not installed (Debian package emf2svg)";
    if (FindProgram("rsvg-convert").empty())
        return "rsvg-convert is not installed (Debian package librsvg2-bin)";
    return "";
}

// Reads `emf` (written to folder/name.emf) into *png; the SVG text and the reader's record
// dump when asked for. HXT_KEEP_PICTURES names a folder that receives the metafile, the SVG
// and the PNG.
inline ::testing::AssertionResult ReadEmf(const std::vector<uint8_t>& emf, const std::string& folder,
                                          const std::string& name, Image* png, std::string* svgText = nullptr,
                                          std::string* dumpText = nullptr)
{
    if (emf.empty())
        return ::testing::AssertionFailure() << "no picture to read";
    std::string emfPath = folder + "/" + name + ".emf", svg = folder + "/" + name + ".svg",
                pngPath = folder + "/" + name + ".png", dump = folder + "/" + name + ".txt";
    std::ofstream(emfPath, std::ios::binary).write(reinterpret_cast<const char*>(emf.data()), std::streamsize(emf.size()));
    if (hxt::test::RunCommand({FindProgram("emf2svg-conv"), "-v", "-i", emfPath, "-o", svg}, nullptr, dump) != 0)
        return ::testing::AssertionFailure() << "emf2svg-conv refused the picture";
    if (dumpText) {
        auto bytes = hxt::test::ReadFile(dump);
        dumpText->assign(bytes.begin(), bytes.end());
    }
    if (hxt::test::RunCommand({FindProgram("rsvg-convert"), "-b", "white", "-o", pngPath, svg}) != 0)
        return ::testing::AssertionFailure() << "rsvg-convert refused the SVG";
    if (svgText) {
        auto text = hxt::test::ReadFile(svg);
        svgText->assign(text.begin(), text.end());
    }
    auto bytes = hxt::test::ReadFile(pngPath);
    if (!DecodePng(std::string(bytes.begin(), bytes.end()), png))
        return ::testing::AssertionFailure() << "the PNG does not decode";
    if (const char* keep = std::getenv("HXT_KEEP_PICTURES"))
        for (const std::string& file : {emfPath, svg, pngPath}) {
            auto b = hxt::test::ReadFile(file);
            std::ofstream(std::string(keep) + file.substr(file.rfind('/')), std::ios::binary)
                .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        }
    return ::testing::AssertionSuccess();
}

}  // namespace formtest
