#pragma once
// What gifcodec reports of a GIF file: read without decoding, then each frame decoded on its own
// so that one broken frame does not hide the others.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FrameHashes.h"
#include "FrameList.h"
#include "Limits.h"

namespace gifcodec_tool {

struct FrameReport {
  int index = 0; // in the file
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  bool localColors = false;
  int colorCount = 0;
  std::optional<int> codeSize;          // the captured minimum code size byte
  std::optional<std::uint32_t> transparent; // 0xRRGGBB
  std::optional<int> transparentIndex;      // as the graphic control extension names it
  int delayMs = 0;
  int disposal = 0;
  std::vector<std::string> comment; // the lines of the frame's comments
  bool corrupted = false;
  std::optional<std::string> decodeError;
  bool refused = false; // decodeError is a limit's refusal, before anything was decoded
  std::optional<std::uint64_t> indexHash; // FNV-1a of the indices, top row first
  // FNV-1a of the screen after the frame is drawn, before its disposal, as RGBA rows top
  // first; none for a frame that fails to decode.
  std::optional<std::uint64_t> canvasHash;
};

// An application extension as the file holds it: its identifier and authentication code (11
// bytes, whatever they are) and the bytes of its data sub-blocks.
struct ApplicationReport {
  std::string identifier;
  std::int64_t bytes = 0;
  int beforeFrame = -1; // the frame it precedes; -1 after the last
};

// What people call the application extensions that they meet: "looping", "ICC profile", "XMP";
// "" for others.
std::string ApplicationName(const std::string& identifier);
// "none", "leave", "background", "previous", or "reserved N".
std::string DisposalName(int disposal);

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
  std::vector<ApplicationReport> applications;
  // The file was read but holds fewer bytes than a header and screen descriptor take (13).
  bool tooShort = false;
  std::int64_t bytes = 0;
  int frameCount = 0;          // in the file, listed or not
  std::vector<int> missing;    // frames the list names that the file lacks
  std::optional<std::string> canvasError; // why the screen could not be composited

  bool allDecoded() const;
};

// Reads path ("-": standard input) whole, then describes it one frame at a time: no more decoded
// frames are held than twice the threads that decode them (GifCodec::GetDecodeThreads), nor
// more copies of screens being hashed than those threads less one, within limits.maxMemory, and no
// frame above the limits is decoded. Only the frames of the list are decoded and listed. The
// report is the same for every thread count.
FileReport DescribeFile(const std::string& path, const Limits& limits = Limits{}, const FrameList& frames = FrameList{});

} // namespace gifcodec_tool
