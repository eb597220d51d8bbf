/*
 * Runs the info command: takes in the arguments, has each file described, and writes the
 * description to standard output as text or as one JSON object per line. The whole command line is
 * read first, so a bad option ends the run before any file is described. DescribeFile fills a
 * FileReport for each file, and ToJson or PrintText only format it. Failures are then reported
 * under the input's name and make the exit status 1, but the files after it are still handled.
 */
#include <cstdio>
#include <iostream>
#include <optional>

#include "Commands.h"
#include "FileReport.h"
#include "InputFile.h"
#include "Json.h"
#include "Limits.h"
#include "Messages.h"
#include "Threads.h"

namespace gifcodec_tool {

namespace {

const std::string InfoUsageText = std::string(
    "usage: gifcodec info [--json] [--frames LIST] [--threads N] FILE...\n"
    "  Reads each GIF without decoding, then decodes every frame on its own. FILE may be -\n"
    "  for standard input.\n"
    "  --frames LIST  only these frames, such as 0-3,7 or 5- (5 to the last)\n"
    "  --json         one JSON object per file, each on a line of its own (JSON Lines): read\n"
    "                 them line by line or with jq; python3 -m json.tool reads only one object\n") + ThreadsUsage +
    LimitsUsage;
// Points into InfoUsageText, so it must stay below it: variables of one source file are
// initialized in the order they are defined.
const char* const InfoUsage = InfoUsageText.c_str();

std::string Hex(std::uint32_t rgb) {
  // Room for the #, six digits and the terminating zero; the mask below keeps the number to six
  // digits.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06x", rgb & 0xFFFFFF);
  return buf;
}

// Always 16 digits, leading zeros kept. JSON gets it as a string because many readers hold numbers
// as doubles, which are exact only up to 2^53.
std::string Hex64(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// The codec's message number beside its text, for scripts that branch on it.
void CodeField(JsonWriter& w, const std::optional<std::string>& error) {
  // The key is written as null both when there is no error and when the text has no number, so
  // scripts find it in either case.
  const std::optional<int> code = error ? MessageCode(*error) : std::nullopt;
  code ? w.field("errorCode", *code) : w.nullField("errorCode");
}

// Absent values are written as null, not left out, so each object has the same keys whatever the
// file holds. The result has no line end; InfoCommand adds it, which makes the output JSON Lines.
std::string ToJson(const FileReport& r) {
  JsonWriter w;
  w.beginObject();
  w.field("file", r.file).field("ok", r.ok);
  r.error ? w.field("error", *r.error) : w.nullField("error");
  CodeField(w, r.error);
  w.field("version", r.version).field("width", r.width).field("height", r.height);
  w.field("globalColors", r.globalColors);
  r.background ? w.field("background", Hex(*r.background)) : w.nullField("background");
  w.field("looping", r.looping).field("repeatCount", r.repeatCount);
  w.beginArray("comment");
  for (const std::string& line : r.comment) w.value(line);
  w.endArray();
  w.beginArray("applications");
  for (const ApplicationReport& a : r.applications) {
    w.beginObject();
    w.field("identifier", a.identifier).field("name", ApplicationName(a.identifier)).field("bytes", static_cast<long long>(a.bytes));
    // -1 stands for an extension after the last frame and becomes null, so that no reader takes it
    // for a frame number.
    a.beforeFrame >= 0 ? w.field("beforeFrame", a.beforeFrame) : w.nullField("beforeFrame");
    w.endObject();
  }
  w.endArray();
  w.field("frameCount", r.frameCount);
  w.beginArray("frames");
  for (const FrameReport& f : r.frames) {
    w.beginObject();
    w.field("index", f.index);
    w.field("left", f.left).field("top", f.top).field("width", f.width).field("height", f.height);
    w.field("interlaced", f.interlaced).field("localColors", f.localColors).field("colorCount", f.colorCount);
    f.codeSize ? w.field("codeSize", *f.codeSize) : w.nullField("codeSize");
    f.transparent ? w.field("transparent", Hex(*f.transparent)) : w.nullField("transparent");
    f.transparentIndex ? w.field("transparentIndex", *f.transparentIndex) : w.nullField("transparentIndex");
    w.field("delayMs", f.delayMs).field("disposal", f.disposal).field("corrupted", f.corrupted);
    w.field("disposalName", DisposalName(f.disposal));
    w.beginArray("comment");
    for (const std::string& line : f.comment) w.value(line);
    w.endArray();
    f.decodeError ? w.field("decodeError", *f.decodeError) : w.nullField("decodeError");
    CodeField(w, f.decodeError);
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
  // A repeat count of 0 means without end, so it must not be printed as "0 times".
  if (r.looping)
    std::cout << ", loops " << (r.repeatCount == 0 ? std::string("forever") : std::to_string(r.repeatCount) + " times");
  std::cout << ", " << r.frameCount << (r.frameCount == 1 ? " frame" : " frames");
  // Differs when --frames picks a part: two frames chosen out of ten print "10 frames (2 listed)".
  if (r.frames.size() != static_cast<std::size_t>(r.frameCount)) std::cout << " (" << r.frames.size() << " listed)";
  std::cout << "\n";
  if (r.error) std::cout << "  read failed: " << InEnglish(*r.error) << "\n";
  for (const std::string& line : r.comment) std::cout << "  comment: " << JsonString(line) << "\n";
  for (const ApplicationReport& a : r.applications) {
    const std::string name = ApplicationName(a.identifier);
    // The identifier is raw bytes from the file, so it is quoted like the comments.
    std::cout << "  application " << JsonString(a.identifier) << (name.empty() ? "" : " (" + name + ")") << ", "
              << a.bytes << (a.bytes == 1 ? " byte" : " bytes");
    if (a.beforeFrame >= 0)
      std::cout << ", before frame " << a.beforeFrame << "\n";
    else
      std::cout << ", after the frames\n";
  }
  for (const FrameReport& f : r.frames) {
    std::cout << "  frame " << f.index << ": " << f.width << " x " << f.height << " at " << f.left << "," << f.top << ", "
              << f.colorCount << (f.localColors ? " local" : " global") << " colours";
    if (f.codeSize) std::cout << ", code size " << *f.codeSize;
    if (f.interlaced) std::cout << ", interlaced";
    if (f.transparent) {
      std::cout << ", transparent ";
      if (f.transparentIndex) std::cout << "index " << *f.transparentIndex << " ";
      std::cout << Hex(*f.transparent);
    }
    // A delay or disposal of 0 is left out to keep the line short; the JSON form gives both
    // regardless.
    if (f.delayMs) std::cout << ", delay " << f.delayMs << " ms";
    if (f.disposal) std::cout << ", disposal " << DisposalName(f.disposal);
    if (f.corrupted) std::cout << ", corrupted";
    if (f.decodeError)
      std::cout << ", not decoded: " << InEnglish(*f.decodeError);
    else
      std::cout << ", indices " << Hex64(*f.indexHash);
    if (f.canvasHash) std::cout << ", screen " << Hex64(*f.canvasHash);
    std::cout << "\n";
    for (const std::string& line : f.comment) std::cout << "    comment: " << JsonString(line) << "\n";
  }
}

} // namespace

int InfoCommand(const Args& args) {
  bool json = false;
  // Starts as the list of all frames. A failed Parse makes it nullopt, but that path returns at
  // once, so it holds a value wherever it is read below. A second --frames replaces the first.
  std::optional<FrameList> frames = FrameList{};
  std::vector<std::string> files;
  bool optionsDone = false;
  Limits limits;
  int threads = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!optionsDone && (a == "--help" || a == "-h")) {
      std::cout << InfoUsage;
      return 0;
    }
    std::string error;
    // A parser that returns true has claimed the argument; error then tells whether it was good.
    // ParseThreads is asked only about what the limits did not claim.
    if (!optionsDone && (limits.Parse(args, i, error) || ParseThreads(args, i, threads, error))) {
      if (!error.empty()) return UsageError("info: " + error, InfoUsage);
      continue;
    }
    if (!optionsDone && a == "--frames") {
      if (i + 1 >= args.size()) return UsageError("info: --frames needs a list", InfoUsage);
      if (!(frames = FrameList::Parse(args[++i], error))) return UsageError("info: " + error, InfoUsage);
    } else if (!optionsDone && a == "--json") json = true;
    else if (!optionsDone && a == "--") optionsDone = true;
    else if (!optionsDone && a.size() > 1 && a[0] == '-') return UsageError("info: unknown option " + a, InfoUsage);
    else files.push_back(a);
  }
  if (files.empty()) return UsageError("info: no file given", InfoUsage);
  // Limits and threads are put in force once, after all options are known and before the first
  // file is described.
  limits.ApplyToProcess();
  ApplyThreads(threads);

  int status = 0;
  for (const std::string& file : files) {
    const FileReport r = DescribeFile(file, limits, *frames);
    if (json)
      std::cout << ToJson(r) << "\n";
    else
      PrintText(r);
    // Sends this file's report out before its errors are reported, so the two keep their order
    // when they share a terminal.
    std::cout.flush();
    const std::string name = InputName(file);
    if (r.error) ReportError(name, *r.error);
    // Whatever the codec makes of it, no GIF is that short: an empty file is not an empty GIF.
    else if (r.tooShort)
      ReportError(name, "too short for a GIF: " + std::to_string(r.bytes) + (r.bytes == 1 ? " byte" : " bytes") +
                            ", and the header and screen descriptor take 13");
    // A frame refused by a limit is reported once for all the frames a limit refuses: a few
    // bytes of file may declare thousands of them.
    std::size_t refused = 0;
    // Points into r.frames, which stays unchanged until the end of this turn of the loop.
    const FrameReport* firstRefused = nullptr;
    for (std::size_t i = 0; i < r.frames.size(); ++i) {
      const FrameReport& f = r.frames[i];
      if (!f.decodeError) continue;
      if (f.refused) {
        // The count goes up for each refused frame, but only the first, seen while it is still 0,
        // is remembered for the message.
        if (refused++ == 0) firstRefused = &f;
        continue;
      }
      ReportError(name, "frame " + std::to_string(f.index) + ": " + *f.decodeError);
    }
    if (firstRefused) {
      std::string line = *firstRefused->decodeError;
      // The first refusal is already in the line, so the count is one less: five refused frames
      // give "; 4 more frames are refused too".
      if (refused > 1) line += "; " + std::to_string(refused - 1) + (refused == 2 ? " more frame is" : " more frames are") + " refused too";
      ReportError(name, line);
    }
    // The check also guards MissingFrames, which reads the first element. Only that number is
    // named, however many are missing.
    if (!r.missing.empty()) ReportError(name, MissingFrames(r.missing, r.frameCount));
    if (r.canvasError) ReportError(name, "the screen cannot be composited: " + *r.canvasError);
    // Tested apart from the messages above, since a file can be ok and still be too short or lack
    // a listed frame. Status is never set back to 0, so one bad file decides the result for the
    // whole run.
    if (!r.ok || r.tooShort || !r.missing.empty() || !r.allDecoded() || r.canvasError) status = 1;
  }
  return status;
}

} // namespace gifcodec_tool
