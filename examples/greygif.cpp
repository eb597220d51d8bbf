// greygif: reads a GIF, lists its frames, turns every frame into 256 grey levels and writes the
// result to a new file. A small program over the installed codec; see README.md beside it.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include <velmora/gif/GifCodec.h>
#include <velmora/platform/Streams.h>

namespace {

void PrintFrames(const std::string& file, GifCodec::TGIFImage& image) {
  std::cout << file << ": GIF" << GifCodec::GIFVersionStrings[image.GetVersion()] << ", screen "
            << image.GetScreenWidth() << " x " << image.GetScreenHeight() << ", " << image.GetCount()
            << (image.GetCount() == 1 ? " frame" : " frames") << "\n";
  for (std::int32_t i = 0; i < image.GetCount(); ++i) {
    GifCodec::TGIFFrame& frame = image.GetFrame(i);
    const Platform::TPoint at = frame.GetTopLeft();
    std::cout << "  frame " << i << ": " << frame.GetWidth() << " x " << frame.GetHeight() << " at " << at.x << ","
              << at.y << ", " << frame.GetColorCount() << " colours, delay " << frame.GetAnimateInterval() << " ms\n";
  }
}

// The whole file goes to a temporary name beside the target first, so a failure never leaves
// half a file, and OUT may even be IN.
void WriteWhole(const std::string& path, const Platform::TMemoryStream& bytes) {
  const std::string temporary = path + ".part";
  try {
    bytes.SaveToFile(temporary);
    std::filesystem::rename(temporary, path);
  } catch (...) {
    std::remove(temporary.c_str());
    throw;
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: greygif IN.gif OUT.gif\n";
    return 2;
  }
  const std::string input = argv[1];
  const std::string output = argv[2];
  try {
    GifCodec::TGIFImage image;
    image.LoadFromFile(input);
    PrintFrames(input, image);

    image.Grayscale(true); // true: encode the grey frames now, not when saving
    Platform::TMemoryStream grey;
    image.SaveToStream(grey);
    WriteWhole(output, grey);
  } catch (const std::exception& e) {
    std::cerr << "greygif: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
