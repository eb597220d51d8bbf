/*
 * Turns manifest text into header and file records, or throws a ManifestError with the line at
 * fault. ParseManifest goes line by line: SplitLine cuts a line into words, the first word picks
 * the directive, and the helpers turn the others into numbers, a kind or title bytes. A slide
 * belongs to the header read last, so its place in the text matters. CheckManifest runs once at
 * the end, which lets a slide name a resource listed further down and lets headers come in any
 * order.
 */
#include "Manifest.h"

#include <charconv>
#include <map>
#include <optional>
#include <utility>

namespace rescomp {

namespace {

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The quoted flag outlives the quotes because later checks need it: a bare 1 is a number while "1"
// is refused, and a title must have been quoted.
struct Word {
  std::string text;
  bool quoted = false;
};

// Splits one line into words; "..." keeps spaces and knows \" and \\. A # outside quotes
// starts a comment.
std::vector<Word> SplitLine(std::string_view line, int lineNumber) {
  std::vector<Word> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const char c = line[at];
    if (c == ' ' || c == '\t') {
      ++at;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Word word{{}, true};
      ++at;
      for (;;) {
        if (at >= line.size()) throw ManifestError(lineNumber, "missing closing quote");
        const char q = line[at++];
        if (q == '"') break;
        if (q == '\\') {
          if (at >= line.size() || (line[at] != '"' && line[at] != '\\')) {
            throw ManifestError(lineNumber, "only \\\" and \\\\ may follow a backslash in quotes");
          }
          word.text += line[at++];
        } else {
          word.text += q;
        }
      }
      // The word ends at the closing quote even when no space follows, so "a"b gives two words,
      // whereas a"b" is an error. An empty pair of quotes still yields a word, with empty text.
      words.push_back(std::move(word));
    } else {
      Word word;
      // A # ends a bare word as well: 20#x gives the word 20 and the rest is a comment.
      while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '#') {
        if (line[at] == '"') throw ManifestError(lineNumber, "a quote inside a word");
        word.text += line[at++];
      }
      words.push_back(std::move(word));
    }
  }
  return words;
}

std::optional<long long> ParseInteger(std::string_view text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character that does not belong, so 12x is caught by ptr falling
  // short of end. Overflow shows in ec. A minus sign is accepted, a plus sign is not.
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// Both bounds are inclusive. Callers cast the result to narrower types without a further test, so
// the bounds they pass must fit those types.
long long Number(const Word& word, long long low, long long high, const char* what, int line) {
  const auto value = word.quoted ? std::nullopt : ParseInteger(word.text);
  if (!value || *value < low || *value > high) {
    throw ManifestError(line, std::string(what) + " must be " + std::to_string(low) + " to " + std::to_string(high) +
                                  ", not " + Quoted(word.text));
  }
  return *value;
}

// UTF-8 in the manifest, one byte per character in the header: only Latin-1 fits, and control
// characters have no place in a title shown in a list.
std::string TitleBytes(std::string_view utf8, int line) {
  std::string bytes;
  std::size_t at = 0;
  // Counts characters rather than bytes, from 1, for use in the messages.
  for (int character = 1; at < utf8.size(); ++character) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    char32_t code = 0;
    int extra = 0;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1F, extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0F, extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07, extra = 3;
    } else {
      throw ManifestError(line, "the title is not valid UTF-8");
    }
    // The bytes left include the lead byte, so there must be more of them than extra. A lone C3 at
    // the end has 1 left and needs 1 more: 1 <= 1 throws, and the loop below never reads past the
    // end.
    if (utf8.size() - at <= static_cast<std::size_t>(extra)) throw ManifestError(line, "the title is not valid UTF-8");
    for (int i = 1; i <= extra; ++i) {
      const auto next = static_cast<unsigned char>(utf8[at + static_cast<std::size_t>(i)]);
      if ((next & 0xC0) != 0x80) throw ManifestError(line, "the title is not valid UTF-8");
      // Each further byte adds six bits: C3 A9 starts as 3, becomes C0 after the shift and E9 with
      // the low bits 29, and is stored as the single byte E9.
      code = (code << 6) | (next & 0x3F);
    }
    // Indexed by the number of extra bytes, to refuse a character written longer than needed: C0
    // AF decodes to 2F, which is below 80. Surrogates and codes above 10FFFF are refused with it.
    const char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      throw ManifestError(line, "the title is not valid UTF-8");
    }
    at += static_cast<std::size_t>(extra) + 1;
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
      throw ManifestError(line, "the title has a control character at character " + std::to_string(character));
    }
    if (code > 0xFF) {
      throw ManifestError(line, "the title does not fit in 8-bit characters: character " + std::to_string(character) +
                                    " is beyond Latin-1");
    }
    bytes += static_cast<char>(code);
  }
  return bytes;
}

const char* TypeName(ResourceType type) {
  switch (type) {
    case ResourceType::DemoHeader: return "header";
    case ResourceType::RCData: return "rcdata";
    case ResourceType::Bitmap: return "bitmap";
  }
  return "?";
}

// The words gif and bitmap give the same values as a bare 2 and 1, so slides written either way
// get the same resource check later.
std::uint8_t SlideKind(const Word& word, int line) {
  if (!word.quoted && word.text == "gif") return KindGif;
  if (!word.quoted && word.text == "bitmap") return KindBitmap;
  const auto value = word.quoted ? std::nullopt : ParseInteger(word.text);
  if (!value || *value < 0 || *value > 255) {
    throw ManifestError(line, "unknown slide kind " + Quoted(word.text) + "; expected gif, bitmap or 0 to 255");
  }
  return static_cast<std::uint8_t>(*value);
}

void ExpectWords(const std::vector<Word>& words, std::size_t count, const char* usage, int line) {
  if (words.size() != count) throw ManifestError(line, usage);
}

void CheckManifest(const Manifest& manifest) {
  // Keyed by type and number together, so rcdata 1 and bitmap 1 may both exist. The value is the
  // line that claimed the pair first, for the message about a repeat.
  std::map<std::pair<ResourceType, int>, int> lineOf;
  auto claim = [&](ResourceType type, int number, int line) {
    const auto [it, fresh] = lineOf.emplace(std::pair(type, number), line);
    if (!fresh) {
      throw ManifestError(line, std::string(TypeName(type)) + " " + std::to_string(number) +
                                    " is already given on line " + std::to_string(it->second));
    }
  };
  for (const HeaderLine& header : manifest.headers) claim(ResourceType::DemoHeader, header.number, header.line);
  for (const FileLine& file : manifest.files) claim(file.type, file.number, file.line);

  // The catalogue ends at the first missing number, so a header past a gap is never listed.
  for (const HeaderLine& header : manifest.headers) {
    // Looking one number back is enough when done for every header: with 1, 2, 4 and 5, header 4
    // fails for want of 3. If none fails, each chain leads down to 1.
    if (header.number > 1 && !lineOf.contains({ResourceType::DemoHeader, header.number - 1})) {
      throw ManifestError(header.line, "header " + std::to_string(header.number) +
                                           " would never be listed: there is no header " +
                                           std::to_string(header.number - 1));
    }
  }
  for (const HeaderLine& header : manifest.headers) {
    for (const SlideLine& slide : header.slides) {
      // Other kinds say nothing about which resource type the number refers to, so it goes
      // unchecked.
      if (slide.kind != KindGif && slide.kind != KindBitmap) continue;
      const ResourceType type = slide.kind == KindGif ? ResourceType::RCData : ResourceType::Bitmap;
      if (!lineOf.contains({type, slide.resource})) {
        throw ManifestError(slide.line, std::string("the slide names ") + TypeName(type) + " " +
                                            std::to_string(slide.resource) + ", which the manifest does not list");
      }
    }
  }
}

} // namespace

Manifest ParseManifest(std::string_view text) {
  // A UTF-8 byte order mark would otherwise stick to the first word and make its directive
  // unknown.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Manifest manifest;
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline. Then end is npos, and end + 1 would wrap to 0, remove
    // nothing and loop for ever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // SplitLine treats only spaces and tabs as blanks, so the carriage return of a CRLF line would
    // become part of the last word.
    if (line.ends_with('\r')) line.remove_suffix(1);

    const std::vector<Word> words = SplitLine(line, lineNumber);
    // Blank and comment lines have been counted by now, which keeps the reported line numbers true
    // to the file.
    if (words.empty()) continue;
    const std::string& directive = words[0].text;
    if (words[0].quoted) throw ManifestError(lineNumber, "a line must start with a directive, not a quoted word");

    if (directive == "header") {
      ExpectWords(words, 3, "usage: header NUMBER \"TITLE\"", lineNumber);
      if (!words[2].quoted) throw ManifestError(lineNumber, "the title must be in double quotes");
      HeaderLine header;
      header.line = lineNumber;
      header.number = static_cast<int>(Number(words[1], 1, MaxHeaderNumber, "a header number", lineNumber));
      header.title = TitleBytes(words[2].text, lineNumber);
      manifest.headers.push_back(std::move(header));
    } else if (directive == "slide") {
      ExpectWords(words, 4, "usage: slide KIND SECONDS RESOURCE", lineNumber);
      if (manifest.headers.empty()) throw ManifestError(lineNumber, "a slide before any header");
      HeaderLine& header = manifest.headers.back();
      // Tested before the slide is added, so the list never grows past MaxSlides; the 256th slide
      // is the one reported.
      if (header.slides.size() == MaxSlides) {
        throw ManifestError(lineNumber, "header " + std::to_string(header.number) + " has more than 255 slides");
      }
      SlideLine slide;
      slide.line = lineNumber;
      slide.kind = SlideKind(words[1], lineNumber);
      slide.seconds = static_cast<std::uint8_t>(Number(words[2], 0, 255, "seconds", lineNumber));
      slide.resource = static_cast<std::int16_t>(Number(words[3], -32768, 32767, "a resource number", lineNumber));
      header.slides.push_back(slide);
    } else if (directive == "rcdata" || directive == "bitmap") {
      ExpectWords(words, 3, directive == "rcdata" ? "usage: rcdata NUMBER FILE" : "usage: bitmap NUMBER FILE", lineNumber);
      FileLine file;
      file.line = lineNumber;
      file.type = directive == "rcdata" ? ResourceType::RCData : ResourceType::Bitmap;
      file.number = static_cast<int>(Number(words[1], 1, MaxResourceNumber, "a resource number", lineNumber));
      // Only a quoted word can be empty, as in: bitmap 7 "".
      if (words[2].text.empty()) throw ManifestError(lineNumber, "an empty file name");
      file.file = words[2].text;
      manifest.files.push_back(std::move(file));
    } else {
      throw ManifestError(lineNumber, "unknown directive " + Quoted(directive) + "; expected header, slide, rcdata or bitmap");
    }
  }
  // Needs the complete lists: run any earlier, it would reject references to lines not yet read.
  CheckManifest(manifest);
  return manifest;
}

} // namespace rescomp
