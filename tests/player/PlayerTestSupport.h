#pragma once
// Presentation headers, small pictures and stores for the player suite.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "player/MemoryResourceStore.h"
#include "player/PresentationHeader.h"
#include "support/GifBuilder.h"

namespace test {

// The DEMOHDR bytes of a header with the given entries, laid out by hand.
inline std::vector<std::uint8_t> HeaderBytes(std::string_view Title, std::span<const Player::SlideEntry> Entries) {
  std::vector<std::uint8_t> Bytes(Title.begin(), Title.end());
  Bytes.push_back(0);
  Bytes.push_back(static_cast<std::uint8_t>(Entries.size()));
  for (const Player::SlideEntry& E : Entries) {
    const auto Number = static_cast<std::uint16_t>(E.ResourceNumber);
    Bytes.insert(Bytes.end(), {E.Kind, E.Seconds, static_cast<std::uint8_t>(Number & 0xFF),
                               static_cast<std::uint8_t>(Number >> 8)});
  }
  return Bytes;
}

inline std::vector<std::uint8_t> HeaderBytes(std::string_view Title, std::initializer_list<Player::SlideEntry> Entries) {
  return HeaderBytes(Title, std::span<const Player::SlideEntry>(Entries.begin(), Entries.size()));
}

inline Player::SlideEntry Gif(std::uint8_t Seconds, std::int16_t Resource) { return {Player::skGIF, Seconds, Resource}; }

// A W x H GIF whose indices depend on Seed, so two slides of one size still differ.
inline std::vector<std::uint8_t> SlideGif(std::uint16_t W, std::uint16_t H, int Seed = 0) {
  return GifBuilder()
      .Header("87a")
      .Screen(W, H, ScreenFlags(true, 4))
      .ColorTable(16)
      .Image(0, 0, W, H)
      .Pixels(4, TestIndices(W, H, 4, Seed))
      .Trailer()
      .Bytes();
}

// A headerless 24-bit device-independent bitmap of W x H pixels of one colour, bottom-up.
inline std::vector<std::uint8_t> SolidDib(std::int32_t W, std::int32_t H, std::uint8_t R, std::uint8_t G, std::uint8_t B) {
  const std::int32_t Stride = (W * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> Dib(40 + static_cast<std::size_t>(Stride) * static_cast<std::size_t>(H));
  auto Put32 = [&](std::size_t At, std::uint32_t V) {
    for (int I = 0; I < 4; ++I) Dib[At + static_cast<std::size_t>(I)] = static_cast<std::uint8_t>(V >> (8 * I));
  };
  Put32(0, 40);
  Put32(4, static_cast<std::uint32_t>(W));
  Put32(8, static_cast<std::uint32_t>(H));
  Dib[12] = 1;  // planes
  Dib[14] = 24; // bits per pixel
  Put32(20, static_cast<std::uint32_t>(Stride * H));
  for (std::int32_t Y = 0; Y < H; ++Y) {
    for (std::int32_t X = 0; X < W; ++X) {
      const std::size_t At = 40 + static_cast<std::size_t>(Y) * static_cast<std::size_t>(Stride) + static_cast<std::size_t>(X) * 3;
      Dib[At] = B;
      Dib[At + 1] = G;
      Dib[At + 2] = R;
    }
  }
  return Dib;
}

} // namespace test
