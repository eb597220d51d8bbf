#pragma once
// The resource manifest: a text file that lists the presentation headers with their slides and
// the picture files of the raw-data and bitmap resources.
//
//   # a comment
//   header 1 "Velmora 3.01 Info"
//     slide gif 20 1          # kind (gif, bitmap or 0 to 255), seconds, resource number
//   rcdata 1 slides/slide01.gif
//   bitmap 7 "pictures/logo.bmp"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rescomp {

// A mistake in the manifest, at a line counted from 1 (0: the manifest as a whole).
class ManifestError : public std::runtime_error {
public:
  ManifestError(int line, const std::string& message) : std::runtime_error(message), line_(line) {}
  int Line() const { return line_; }

private:
  int line_;
};

enum class ResourceType : std::uint8_t { DemoHeader, RCData, Bitmap };

inline constexpr std::uint8_t KindBitmap = 1;
inline constexpr std::uint8_t KindGif = 2;
inline constexpr int MaxHeaderNumber = 127;
inline constexpr int MaxResourceNumber = 32767;
inline constexpr std::size_t MaxSlides = 255;

struct SlideLine {
  int line = 0;
  std::uint8_t kind = 0;
  std::uint8_t seconds = 0;
  std::int16_t resource = 0;
};

struct HeaderLine {
  int line = 0;
  int number = 0;
  std::string title; // 8-bit characters (Latin-1), no NUL
  std::vector<SlideLine> slides;
};

struct FileLine {
  int line = 0;
  ResourceType type = ResourceType::RCData;
  int number = 0;
  std::filesystem::path file; // as written, relative to the manifest's folder unless absolute
};

struct Manifest {
  std::vector<HeaderLine> headers; // in the order written
  std::vector<FileLine> files;
};

// Reads manifest text and checks it as a whole: numbers in range and unique, every header
// reachable from header 1, every GIF or bitmap slide naming a listed resource.
Manifest ParseManifest(std::string_view text);

} // namespace rescomp
