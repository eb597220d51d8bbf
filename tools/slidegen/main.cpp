// slidegen: draws the slides of the shipped presentations and writes them as GIF pictures.
//
//   slidegen OUTDIR [--png DIR] [--only N,N...]
//
// OUTDIR receives slide01.gif ... slide34.gif. --png also saves each drawing, before colour
// reduction, as a PNG file in DIR, for looking at; --only draws the named slides alone.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "SlideEncoding.h"
#include "SlideLayout.h"
#include "Slides.h"

namespace {

constexpr const char* Usage = "usage: slidegen OUTDIR [--png DIR] [--only N,N...]\n";

// The number is padded to two digits, so 7 with "gif" gives slide07.gif and the names sort in
// slide order.
std::string SlideName(int number, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "slide%02d.%s", number, extension);
  return name;
}

// Written beside the target and renamed over it, so a failed run leaves the old file whole.
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // The suffix goes after the whole name, as in slide01.gif.part. Staying in the target's
  // directory keeps the rename within one file system.
  const std::filesystem::path temporary = path.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so the test that follows catches a failed open,
    // write or flush before the rename.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, path);
}

// Adds to the set, so duplicates collapse and a repeated --only extends the earlier list. On
// false, the items before the bad one are already inserted; main then exits without using them.
bool ParseOnly(const std::string& list, std::set<int>& numbers) {
  std::size_t at = 0;
  // The bound includes list.size() so that an empty list or a trailing comma yields an empty item
  // and is refused. For "1,12", at goes 0, 2, 5 and the loop ends.
  while (at <= list.size()) {
    const std::size_t end = std::min(list.find(',', at), list.size());
    const std::string item = list.substr(at, end - at);
    // Two digits at most keeps std::stoi from overflowing; "07" passes, "007" does not.
    if (item.empty() || item.size() > 2 || item.find_first_not_of("0123456789") != std::string::npos) return false;
    const int n = std::stoi(item);
    if (n < 1 || n > 34) return false;
    numbers.insert(n);
    at = end + 1;
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  std::filesystem::path outDir, pngDir;
  std::set<int> only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--png" && i + 1 < argc) {
      pngDir = argv[++i];
    } else if (arg == "--only" && i + 1 < argc) {
      if (!ParseOnly(argv[++i], only)) {
        std::fprintf(stderr, "slidegen: --only takes slide numbers from 1 to 34, separated by commas\n");
        return 2;
      }
    } else if (!arg.empty() && arg[0] != '-' && outDir.empty()) {
      outDir = arg;
    } else {
      // Also reached by a second directory, an unknown option, or --png or --only as the last
      // argument with no value after it.
      std::fputs(Usage, stderr);
      return 2;
    }
  }
  if (outDir.empty()) {
    std::fputs(Usage, stderr);
    return 2;
  }

  // The slides are drawn off screen; no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The constructor picks the platform plugin, so the variable has to be set before it.
  QGuiApplication app(argc, argv);

  try {
    std::filesystem::create_directories(outDir);
    if (!pngDir.empty()) std::filesystem::create_directories(pngDir);
    bool smallest = false, largest = false;
    std::uintmax_t total = 0;
    for (const slidegen::CatalogueSlide& slide : slidegen::Catalogue()) {
      const int number = slide.place.number;
      if (!only.empty() && !only.count(number)) continue;
      const QImage picture = slidegen::RenderSlide(slide);
      // Saved before encoding, so the drawing can still be looked at when the layout check rejects
      // its GIF.
      if (!pngDir.empty() && !picture.save(QString::fromStdString((pngDir / SlideName(number, "png")).string())))
        throw std::runtime_error("cannot write " + (pngDir / SlideName(number, "png")).string());

      const std::vector<std::uint8_t> file = slidegen::EncodeSlide(picture);
      // Checks the encoded bytes before they are written. The first problem ends the run, and
      // slides written earlier stay in place.
      const slidegen::SlideLayout layout = slidegen::CheckSlideLayout(file);
      if (!layout.problems.empty())
        throw std::runtime_error("slide " + std::to_string(number) + ": " + layout.problems.front());
      WriteFile(outDir / SlideName(number, "gif"), file);
      // Width and height must both match on the same slide.
      smallest |= layout.width == slidegen::MinSlideWidth && layout.height == slidegen::MinSlideHeight;
      largest |= layout.width == slidegen::MaxSlideWidth && layout.height == slidegen::MaxSlideHeight;
      total += file.size();
      // Reported only; a large error does not stop the run.
      const slidegen::ReductionError error = slidegen::MeasureReduction(picture, file);
      std::printf("%s  %d x %d  %6d colours drawn, mean error %4.2f, %4.1f %% far  %7zu bytes  %s %d/%d\n",
                  SlideName(number, "gif").c_str(), layout.width, layout.height, slidegen::CountColours(picture),
                  error.mean, 100 * error.farShare, file.size(), slide.place.deck.toStdString().c_str(),
                  slide.place.index, slide.place.deckSize);
    }
    // A run with --only may leave out the slides of extreme size, so the total and this check
    // belong to full runs.
    if (only.empty()) {
      std::printf("%ju bytes in all\n", total);
      if (!smallest || !largest)
        throw std::runtime_error("the slides must include a 766 x 565 and an 824 x 622 picture");
    }
  } catch (const std::exception& e) {
    // Failures while working return 1; command line mistakes return 2.
    std::fprintf(stderr, "slidegen: %s\n", e.what());
    return 1;
  }
  return 0;
}
