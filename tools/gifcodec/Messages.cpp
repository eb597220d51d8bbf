/*
 * Translates codec messages by looking for the string table's own text inside a message. Find
 * loads the text for a number and locates it, along with the hex digits printed into it.
 * MessageCode accepts only a match that covers the whole text, while InEnglish replaces every
 * match inside a longer one. Both walk the table of CodecMessages in its order.
 */
#include "Messages.h"

#include <cctype>

#include "gif/GifError.h"

namespace gifcodec_tool {

using namespace GifCodec;

const std::vector<CodecMessage>& CodecMessages() {
  static const std::vector<CodecMessage> table = {
      {SGIFVersion, "not a GIF file (unknown GIF version)"},
      {SGIFEncodeError, "the picture cannot be encoded as GIF"},
      {SGIFCodeSize, "the LZW code size is outside 2 to 9"},
      {SWrongGIFColors, "wrong number of colours; it must be a power of 2"},
      {SBadGIFExtension, "unknown GIF extension %s"},
      {SNoGIFData, "no GIF data to write"},
      {SChangeGIFSize, "a GIF image cannot be resized"},
      {SGIFImage, "GIF image"},
  };
  return table;
}

const char* EnglishText(int code) {
  for (const CodecMessage& m : CodecMessages())
    if (m.code == code) return m.english;
  return nullptr;
}

namespace {

// Where the codec's text of code starts in text at or after from, and how long it is there;
// a text with a printf field matches its fixed part followed by the two hex digits it takes.
bool Find(const std::string& text, int code, std::size_t from, std::size_t& at, std::size_t& length,
          std::string& filled) {
  const std::string codec = LoadStr(code);
  // An empty text would match at every position, and the loop in InEnglish would then never end.
  if (codec.empty()) return false;
  const std::size_t field = codec.find('%');
  // Without a '%', field is npos and substr returns the whole text.
  const std::string fixed = codec.substr(0, field);
  at = text.find(fixed, from);
  if (at == std::string::npos) return false;
  length = fixed.size();
  filled.clear();
  if (field != std::string::npos) {
    // Takes at most two digits and stops at the first character that is not hex: "f9" after the
    // fixed part adds 2 to length and makes filled "0xf9".
    while (filled.size() < 2 && at + length < text.size() && std::isxdigit(static_cast<unsigned char>(text[at + length])))
      filled += text[at + length++];
    filled = "0x" + filled;
  }
  return true;
}

std::string Fill(const char* english, const std::string& filled) {
  std::string out = english;
  const std::size_t field = out.find("%s");
  if (field != std::string::npos) out.replace(field, 2, filled);
  return out;
}

} // namespace

std::optional<int> MessageCode(const std::string& text) {
  for (const CodecMessage& m : CodecMessages()) {
    std::size_t at = 0, length = 0;
    std::string filled;
    // Something before or after the codec's text, such as a file name, means no number is
    // returned.
    if (Find(text, m.code, 0, at, length, filled) && at == 0 && length == text.size()) return m.code;
  }
  return std::nullopt;
}

std::string InEnglish(const std::string& text) {
  std::string out = text;
  for (const CodecMessage& m : CodecMessages()) {
    std::size_t from = 0, at = 0, length = 0;
    std::string filled;
    while (Find(out, m.code, from, at, length, filled)) {
      const std::string english = Fill(m.english, filled);
      out.replace(at, length, english);
      // Continues after the inserted sentence, so a translation that contains the codec's text is
      // not matched again.
      from = at + english.size();
    }
  }
  return out;
}

} // namespace gifcodec_tool
