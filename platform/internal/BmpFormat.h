#pragma once
// Internal to the platform layer: a bitmap's pixel store built from a BMP file image or a
// headerless DIB that ParseDib (BmpLayout.h) has laid out, and the headers a bitmap writes.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/internal/BitmapImage.h"
#include "platform/internal/BmpLayout.h"

namespace Platform {

// The pixel store for a parsed image; Data must hold Layout.Extent bytes. When Owner holds
// Data and the rows can be used as they stand, the store takes Owner's buffer instead of
// copying the rows.
std::shared_ptr<TBitmapImage> BuildImage(std::span<const std::uint8_t> Data, const TDibLayout& Layout,
                                         std::vector<std::uint8_t>* Owner);

// The one form we write: (file header,) 40-byte information header with a positive height and
// BI_RGB, and the full colour table at 1, 4 and 8 bits. The rows follow, bottom-up.
std::vector<std::uint8_t> DibHeaders(const TBitmapImage& Image, bool FileHeader);

} // namespace Platform
