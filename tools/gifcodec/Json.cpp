/*
 * Writes JSON text piece by piece into one string. JsonString quotes and escapes, asking
 * Utf8Length at each position whether a whole character can be copied as it is. JsonWriter's
 * methods append in call order and share one flag, needComma_, which says whether the next item
 * follows a sibling. Nesting is not checked, so the caller has to pair each begin with its end and
 * give a value after each key.
 */
#include "Json.h"

#include <cstdio>

namespace gifcodec_tool {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not one.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n;
  std::uint32_t cp;
  if (c < 0x80) return 1;
  // Lead bytes C0 and C1 are left out because they could only start overlong forms, and those
  // above F4 because they pass U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
  else return 0;
  if (i + n > s.size()) return 0;
  // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values above U+10FFFF are not UTF-8.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

} // namespace

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  char buf[8];
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t n = Utf8Length(s, i);
    if (n == 0) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

void JsonWriter::separate() {
  if (needComma_) out_ += ',';
  needComma_ = true;
}

JsonWriter& JsonWriter::beginObject() { separate(); out_ += '{'; needComma_ = false; return *this; }
JsonWriter& JsonWriter::endObject() { out_ += '}'; needComma_ = true; return *this; }
// The comma before the key comes from key(), which leaves the flag clear, so no separate() is
// needed before the bracket.
JsonWriter& JsonWriter::beginArray(std::string_view k) { key(k); out_ += '['; needComma_ = false; return *this; }
JsonWriter& JsonWriter::beginArray() { separate(); out_ += '['; needComma_ = false; return *this; }
JsonWriter& JsonWriter::endArray() { out_ += ']'; needComma_ = true; return *this; }

JsonWriter& JsonWriter::key(std::string_view k) {
  separate();
  out_ += JsonString(k);
  out_ += ':';
  needComma_ = false; // the value follows without a comma
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view s) { separate(); out_ += JsonString(s); return *this; }
JsonWriter& JsonWriter::value(bool b) { separate(); out_ += b ? "true" : "false"; return *this; }
JsonWriter& JsonWriter::value(long long n) { separate(); out_ += std::to_string(n); return *this; }
JsonWriter& JsonWriter::null() { separate(); out_ += "null"; return *this; }

} // namespace gifcodec_tool
