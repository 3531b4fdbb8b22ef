/*
 * Builds one lcms2 transform in the constructor and runs pixels through it in place or between
 * buffers. A null transform_ stands for each way the set-up can come to nothing, and convert()
 * then does no work.
 */
#include "convert/codec/SrgbConversion.h"

#include <lcms2.h>

namespace morvellan {

namespace {

// Profiles that cannot be read are no reason to stop a picture: lcms2 is told to be quiet.
void Quiet(cmsContext, cmsUInt32Number, const char*) {}

} // namespace

SrgbConversion::SrgbConversion(std::string_view iccProfile, bool bgr)
{
    // The length goes to lcms2 as 32 bits; a longer one would be cut by the cast.
    if (iccProfile.empty() || iccProfile.size() > UINT32_MAX)
        return;
    cmsSetLogErrorHandler(Quiet);
    cmsHPROFILE source = cmsOpenProfileFromMem(iccProfile.data(), static_cast<cmsUInt32Number>(iccProfile.size()));
    if (source == nullptr)
        return;
    // Both pixel formats below have three channels, so a grey or CMYK profile cannot feed them.
    if (cmsGetColorSpace(source) == cmsSigRgbData) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        if (srgb != nullptr) {
            const cmsUInt32Number format = bgr ? TYPE_BGR_8 : TYPE_RGB_8;
            transform_ = cmsCreateTransform(source, format, srgb, format, INTENT_RELATIVE_COLORIMETRIC, 0);
            cmsCloseProfile(srgb);
        }
    }
    // A finished transform no longer needs its profiles; the destructor has only the transform to
    // delete.
    cmsCloseProfile(source);
}

SrgbConversion::~SrgbConversion()
{
    if (transform_ != nullptr)
        cmsDeleteTransform(transform_);
}

void SrgbConversion::convert(const std::uint8_t* in, std::uint8_t* out, int pixels) const
{
    // Without a transform out is not written, so a caller with separate buffers must copy the row
    // itself.
    if (transform_ != nullptr && pixels > 0)
        cmsDoTransform(transform_, in, out, static_cast<cmsUInt32Number>(pixels));
}

void SrgbConversion::WarmUp()
{
    cmsSetLogErrorHandler(Quiet);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (srgb == nullptr)
        return;
    cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    if (transform != nullptr) {
        std::uint8_t pixel[3] = {10, 20, 30};
        cmsDoTransform(transform, pixel, pixel, 1);
        cmsDeleteTransform(transform);
    }
    cmsCloseProfile(srgb);
}

} // namespace morvellan
