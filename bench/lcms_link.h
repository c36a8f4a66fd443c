// The LittleCMS 2 pipeline our colour path is measured against: a device link RGB to four
// inks (grey component replacement) or six (cyan and magenta split into dark and light),
// sampled into a 17-point grid, as a precalculated 8-bit transform.
#pragma once

#include <lcms2.h>

#include <algorithm>

namespace benchlink {

inline cmsInt32Number Separate(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const bool six = cargo != nullptr;
    const double c = 1 - in[0] / 65535.0, m = 1 - in[1] / 65535.0, y = 1 - in[2] / 65535.0;
    const double k = std::min({c, m, y});
    auto q = [](double v) { return cmsUInt16Number(std::clamp(v, 0.0, 1.0) * 65535); };
    const double cc = c - k, mm = m - k;
    if (!six) {
        out[0] = q(cc), out[1] = q(mm), out[2] = q(y - k), out[3] = q(k);
    } else {
        // Dark ink from a third on, light ink rising to full at 0.4 and easing off after it.
        auto dark = [](double v) { return v <= 1 / 3.0 ? 0.0 : (v - 1 / 3.0) * 1.5; };
        auto light = [](double v) { return v <= 0.4 ? v / 0.4 : 1 - (v - 0.4) / 1.2; };
        out[0] = q(dark(cc)), out[1] = q(dark(mm)), out[2] = q(y - k), out[3] = q(k);
        out[4] = q(light(cc)), out[5] = q(light(mm));
    }
    return TRUE;
}

// RGB (3 bytes a pixel) to `inks` (4 or 6) bytes a pixel; null when LittleCMS refuses.
inline cmsHTRANSFORM SeparationLink(int inks)
{
    const bool six = inks == 6;
    cmsHPROFILE link = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(link, 4.3);
    cmsSetDeviceClass(link, cmsSigLinkClass);
    cmsSetColorSpace(link, cmsSigRgbData);
    cmsSetPCS(link, six ? cmsSigMCH6Data : cmsSigCmykData);
    cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 3, cmsUInt32Number(inks));
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 17, 3, cmsUInt32Number(inks), nullptr);
    static int sixCargo = 1;
    cmsStageSampleCLut16bit(clut, Separate, six ? &sixCargo : nullptr, 0);
    cmsPipelineInsertStage(pipe, cmsAT_BEGIN, clut);
    cmsWriteTag(link, cmsSigAToB0Tag, pipe);
    cmsPipelineFree(pipe);
    cmsHTRANSFORM t =
        cmsCreateTransform(link, TYPE_RGB_8, nullptr, six ? TYPE_CMYK6_8 : TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(link);
    return t;
}

}  // namespace benchlink
