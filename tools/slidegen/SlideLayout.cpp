/*
 * Checks the bytes of a slide file against the one permitted form without decoding the picture.
 * CheckSlideLayout first makes sure the fixed-size part is there, then compares its fields one by
 * one, and last walks the data sub-blocks to the trailer. Findings are collected as messages
 * rather than thrown, so one pass can name several faults.
 */
#include "SlideLayout.h"

#include <cstdio>

namespace slidegen {

namespace {

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", value);
  return text;
}

} // namespace

SlideLayout CheckSlideLayout(std::span<const std::uint8_t> file) {
  SlideLayout out;
  auto problem = [&](std::string text) { out.problems.push_back(std::move(text)); };
  auto le16 = [&](std::size_t at) { return file[at] | (file[at + 1] << 8); };
  // 781 + 11 = 792 bytes. Two more are demanded, for a block terminator and the trailer, so every
  // fixed offset read below is within the file.
  constexpr std::size_t header = ImageSeparatorOffset + 11; // through the code size byte
  if (file.size() < header + 2) {
    problem("only " + std::to_string(file.size()) + " bytes");
    return out;
  }
  if (std::string(file.begin(), file.begin() + 6) != "GIF87a") problem("signature is not GIF87a");
  out.width = le16(6);
  out.height = le16(8);
  if (out.width < MinSlideWidth || out.width > MaxSlideWidth || out.height < MinSlideHeight ||
      out.height > MaxSlideHeight)
    problem("screen " + std::to_string(out.width) + " x " + std::to_string(out.height) + " is outside " +
            std::to_string(MinSlideWidth) + " x " + std::to_string(MinSlideHeight) + " to " +
            std::to_string(MaxSlideWidth) + " x " + std::to_string(MaxSlideHeight));
  if (file[10] != 0xF7) problem("screen flags " + Hex(file[10]) + ", not F7h");
  if (file[11] != 0) problem("background index " + std::to_string(file[11]) + ", not 0");
  if (file[12] != 0) problem("aspect byte " + std::to_string(file[12]) + ", not 0");

  const std::size_t at = ImageSeparatorOffset;
  if (file[at] != 0x2C) problem("byte " + Hex(file[at]) + " after the global table, not the image separator 2Ch");
  if (le16(at + 1) != 0 || le16(at + 3) != 0)
    problem("image at " + std::to_string(le16(at + 1)) + "," + std::to_string(le16(at + 3)) + ", not 0,0");
  if (le16(at + 5) != out.width || le16(at + 7) != out.height)
    problem("image " + std::to_string(le16(at + 5)) + " x " + std::to_string(le16(at + 7)) +
            " does not cover the screen");
  if (file[at + 9] != 0x07) problem("descriptor flags " + Hex(file[at + 9]) + ", not 07h");
  if (file[at + 10] != 8) problem("LZW minimum code size " + std::to_string(file[at + 10]) + ", not 8");

  std::size_t block = header;
  // Each sub-block is a length byte and that many data bytes, so one of 255 moves the position by
  // 256; a length of 0 ends the data. The position may jump past the end, which is why it is
  // tested before every read.
  while (block < file.size() && file[block] != 0) {
    out.dataBytes += file[block];
    block += 1u + file[block];
  }
  if (block >= file.size()) {
    problem("the image data runs past the end of the file");
    return out;
  }
  if (out.dataBytes == 0) problem("no image data");
  if (block + 1 >= file.size() || file[block + 1] != 0x3B) {
    problem("no trailer right after the image data");
  } else if (block + 2 != file.size()) {
    // The trailer sits at block + 1, so a file that ends with it has block + 2 bytes.
    problem(std::to_string(file.size() - block - 2) + " bytes after the trailer");
  }
  return out;
}

} // namespace slidegen
