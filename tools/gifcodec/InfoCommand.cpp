#include <cstdio>
#include <iostream>

#include "Commands.h"
#include "FileReport.h"
#include "Json.h"

namespace gifcodec_tool {

namespace {

constexpr const char* InfoUsage =
    "usage: gifcodec info [--json] FILE...\n"
    "  Reads each GIF without decoding, then decodes every frame on its own.\n"
    "  --json  one JSON object per file per line\n";

std::string Hex(std::uint32_t rgb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06x", rgb & 0xFFFFFF);
  return buf;
}

std::string Hex64(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string ToJson(const FileReport& r) {
  JsonWriter w;
  w.beginObject();
  w.field("file", r.file).field("ok", r.ok);
  r.error ? w.field("error", *r.error) : w.nullField("error");
  w.field("version", r.version).field("width", r.width).field("height", r.height);
  w.field("globalColors", r.globalColors);
  r.background ? w.field("background", Hex(*r.background)) : w.nullField("background");
  w.field("looping", r.looping).field("repeatCount", r.repeatCount);
  w.beginArray("comment");
  for (const std::string& line : r.comment) w.value(line);
  w.endArray();
  w.beginArray("frames");
  for (const FrameReport& f : r.frames) {
    w.beginObject();
    w.field("left", f.left).field("top", f.top).field("width", f.width).field("height", f.height);
    w.field("interlaced", f.interlaced).field("localColors", f.localColors).field("colorCount", f.colorCount);
    f.codeSize ? w.field("codeSize", *f.codeSize) : w.nullField("codeSize");
    f.transparent ? w.field("transparent", Hex(*f.transparent)) : w.nullField("transparent");
    w.field("delayMs", f.delayMs).field("disposal", f.disposal).field("corrupted", f.corrupted);
    f.decodeError ? w.field("decodeError", *f.decodeError) : w.nullField("decodeError");
    f.indexHash ? w.field("indexHash", Hex64(*f.indexHash)) : w.nullField("indexHash");
    f.canvasHash ? w.field("canvasHash", Hex64(*f.canvasHash)) : w.nullField("canvasHash");
    w.endObject();
  }
  w.endArray();
  w.endObject();
  return w.str();
}

// Comment lines may hold any bytes; show them as JSON strings so nothing can upset a terminal.
void PrintText(const FileReport& r) {
  std::cout << r.file << ":";
  if (!r.version.empty()) std::cout << " GIF" << r.version;
  std::cout << ", screen " << r.width << " x " << r.height;
  if (r.globalColors > 0)
    std::cout << ", " << r.globalColors << " global colours";
  else
    std::cout << ", no global colour table";
  std::cout << ", background " << (r.background ? Hex(*r.background) : std::string("none"));
  if (r.looping)
    std::cout << ", loops " << (r.repeatCount == 0 ? std::string("forever") : std::to_string(r.repeatCount) + " times");
  std::cout << ", " << r.frames.size() << (r.frames.size() == 1 ? " frame" : " frames") << "\n";
  if (r.error) std::cout << "  read failed: " << *r.error << "\n";
  for (const std::string& line : r.comment) std::cout << "  comment: " << JsonString(line) << "\n";
  for (std::size_t i = 0; i < r.frames.size(); ++i) {
    const FrameReport& f = r.frames[i];
    std::cout << "  frame " << i << ": " << f.width << " x " << f.height << " at " << f.left << "," << f.top << ", "
              << f.colorCount << (f.localColors ? " local" : " global") << " colours";
    if (f.codeSize) std::cout << ", code size " << *f.codeSize;
    if (f.interlaced) std::cout << ", interlaced";
    if (f.transparent) std::cout << ", transparent " << Hex(*f.transparent);
    if (f.delayMs) std::cout << ", delay " << f.delayMs << " ms";
    if (f.disposal) std::cout << ", disposal " << f.disposal;
    if (f.corrupted) std::cout << ", corrupted";
    if (f.decodeError)
      std::cout << ", not decoded: " << *f.decodeError;
    else
      std::cout << ", indices " << Hex64(*f.indexHash);
    if (f.canvasHash) std::cout << ", screen " << Hex64(*f.canvasHash);
    std::cout << "\n";
  }
}

} // namespace

int InfoCommand(const Args& args) {
  bool json = false;
  std::vector<std::string> files;
  bool optionsDone = false;
  for (const std::string& a : args) {
    if (!optionsDone && (a == "--help" || a == "-h")) {
      std::cout << InfoUsage;
      return 0;
    }
    if (!optionsDone && a == "--json") json = true;
    else if (!optionsDone && a == "--") optionsDone = true;
    else if (!optionsDone && a.size() > 1 && a[0] == '-') return UsageError("info: unknown option " + a, InfoUsage);
    else files.push_back(a);
  }
  if (files.empty()) return UsageError("info: no file given", InfoUsage);

  int status = 0;
  for (const std::string& file : files) {
    const FileReport r = DescribeFile(file);
    if (json)
      std::cout << ToJson(r) << "\n";
    else
      PrintText(r);
    std::cout.flush();
    if (r.error) ReportError(file, *r.error);
    if (r.canvasError) ReportError(file, "the screen cannot be composited: " + *r.canvasError);
    for (std::size_t i = 0; i < r.frames.size(); ++i)
      if (r.frames[i].decodeError) ReportError(file, "frame " + std::to_string(i) + ": " + *r.frames[i].decodeError);
    if (!r.ok || !r.allDecoded() || r.canvasError) status = 1;
  }
  return status;
}

} // namespace gifcodec_tool
