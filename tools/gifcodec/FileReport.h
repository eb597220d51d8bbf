#pragma once
// What gifcodec reports of a GIF file: read without decoding, then each frame decoded on its own
// so that one broken frame does not hide the others.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gifcodec_tool {

struct FrameReport {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  bool localColors = false;
  int colorCount = 0;
  std::optional<int> codeSize;          // the captured minimum code size byte
  std::optional<std::uint32_t> transparent; // 0xRRGGBB
  int delayMs = 0;
  int disposal = 0;
  bool corrupted = false;
  std::optional<std::string> decodeError;
  std::optional<std::uint64_t> indexHash; // FNV-1a of the indices, top row first
  // FNV-1a of the screen after the frame is drawn, before its disposal, as RGBA rows top
  // first; none for a frame that fails to decode.
  std::optional<std::uint64_t> canvasHash;
};

struct FileReport {
  std::string file;
  bool ok = false;
  std::optional<std::string> error;
  std::string version; // "87a", "89a" or ""
  int width = 0, height = 0;
  int globalColors = 0;
  std::optional<std::uint32_t> background;
  bool looping = false;
  int repeatCount = 0;
  std::vector<std::string> comment;
  std::vector<FrameReport> frames;
  std::optional<std::string> canvasError; // why the screen could not be composited

  bool allDecoded() const;
};

FileReport DescribeFile(const std::string& path);

// 64-bit FNV-1a.
constexpr std::uint64_t FnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t FnvPrime = 0x100000001b3ULL;
inline std::uint64_t Fnv1a(std::uint64_t hash, std::uint8_t byte) { return (hash ^ byte) * FnvPrime; }

} // namespace gifcodec_tool
