#pragma once
// Writes a drawn slide as the shipped slides are stored: our histogram reduction to 256
// colours, our LZW encoder and writer, GIF87a.

#include <cstdint>
#include <vector>

#include <QImage>

namespace slidegen {

std::vector<std::uint8_t> EncodeSlide(const QImage& picture);

// Distinct colours of the drawn picture, before reduction.
int CountColours(const QImage& picture);

// How far the written picture, read back with our reader, is from the drawing: the mean
// distance of a component, and the share of pixels with a component off by more than 16.
struct ReductionError {
  double mean = 0;
  double farShare = 0;
};
ReductionError MeasureReduction(const QImage& picture, const std::vector<std::uint8_t>& file);

} // namespace slidegen
