/*
 * Turns a packed raster into GIF LZW data: the minimum code size, blocks of up to 255 bytes and a
 * closing zero. The main loop grows a string pixel by pixel while a hash table knows it, then
 * writes its code and enters the longer string. PutCode packs codes into the writer's buffer and
 * sends out full blocks; FlushCodes must come last, once, to send the remainder. The writer's
 * width must change exactly when a decoder's would.
 */
#include "support/LzwEncoderReference.h"

#include <array>

namespace test {

namespace {

constexpr int HashSlots = 17777;
constexpr int NoNode = -1;

struct StringNode {
  std::uint16_t prefix = 0;
  std::uint16_t code = 0;
  std::uint8_t suffix = 0;
};

struct CodeWriter {
  std::uint32_t bitIndex = 0;
  std::int32_t width = 0;
  std::array<std::uint8_t, 260> buffer{};
};

// Codes go in lowest bit first: 4 and then 1 at 3 bits give the byte 4 + 8 = 12. The buffer holds
// under 2040 bits on entry, so at most 11 bits spill past a full block and move to the front.
void PutCode(std::vector<std::uint8_t>& out, unsigned code, CodeWriter& writer) {
  const std::uint32_t pos = writer.bitIndex / 8;
  const std::uint32_t v = code << (writer.bitIndex % 8);
  writer.buffer[pos] |= v & 255;
  writer.buffer[pos + 1] = (v >> 8) & 255;
  writer.buffer[pos + 2] = (v >> 16) & 255;
  writer.bitIndex += writer.width;
  if (writer.bitIndex >= 2040) {
    out.push_back(255);
    out.insert(out.end(), writer.buffer.begin(), writer.buffer.begin() + 255);
    writer.buffer[0] = writer.buffer[255];
    writer.buffer[1] = writer.buffer[256];
    for (int i = 2; i <= 256; ++i) {
      writer.buffer[i] = 0;
    }
    writer.bitIndex -= 2040;
  }
}

void FlushCodes(std::vector<std::uint8_t>& out, const CodeWriter& writer) {
  const std::uint32_t len = (writer.bitIndex + 7) / 8;
  if (len > 0) {
    out.push_back(static_cast<std::uint8_t>(len));
    out.insert(out.end(), writer.buffer.begin(), writer.buffer.begin() + len);
  }
  out.push_back(0);
}

unsigned FetchPixel(const std::uint8_t* row, int x, int b) {
  switch (b) {
    case 8: return row[x];
    case 4: return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
    default: return (row[x / 8] >> (7 - x % 8)) & 1;
  }
}

} // namespace

std::vector<std::uint8_t> LzwReferenceEncode(int W, int H, int B, std::span<const std::uint8_t> raster) {
  std::vector<StringNode> nodes(4096);
  std::vector<int> table(HashSlots, NoNode);
  std::vector<std::uint8_t> out;

  // GIF has no code size below 2, so 1-bit pictures start at 3 bits too.
  const int w0 = B == 1 ? 3 : B + 1;
  const unsigned m = w0 - 1;
  const unsigned clearCode = 1u << m;
  const unsigned endCode = clearCode + 1;
  const long long stride = ((static_cast<long long>(W) * B + 31) / 32) * 4;

  out.push_back(static_cast<std::uint8_t>(m));
  CodeWriter writer;
  writer.width = w0;
  PutCode(out, clearCode, writer);

  unsigned last = endCode;
  unsigned widthLimit = 1u << w0;
  unsigned ent = 0;
  std::uint16_t n = 0;
  std::int32_t h = 0;

  for (int y = 0; y < H; ++y) {
    const std::uint8_t* row = raster.data() + (H - 1 - y) * stride;
    for (int x = 0; x < W; ++x) {
      const unsigned p = FetchPixel(row, x, B);
      ++n;
      if (n == 1) {
        ent = p;
        h = static_cast<std::int32_t>((p + 3) * 301);
        continue;
      }
      // The hash only picks where the search starts; prefix and suffix decide a match. At most
      // 4094 of the 17777 slots fill up, so the probing reaches a free one.
      h = static_cast<std::int32_t>(((p + n + 4) * h) % HashSlots);
      int slot = h;
      while (table[slot] != NoNode && (nodes[table[slot]].prefix != ent || nodes[table[slot]].suffix != p)) {
        slot = (slot + 1) % HashSlots;
      }
      if (table[slot] != NoNode) {
        ent = nodes[table[slot]].code;
        continue;
      }
      PutCode(out, ent, writer);
      ++last;
      table[slot] = static_cast<int>(last);
      nodes[last] = {static_cast<std::uint16_t>(ent), static_cast<std::uint16_t>(last), static_cast<std::uint8_t>(p)};
      ent = p;
      h = static_cast<std::int32_t>((p + 3) * 301);
      n = 1;
      // A decoder is one entry behind, so the width grows when entry 8 is made here, not entry 7.
      if (last >= widthLimit) {
        widthLimit *= 2;
        ++writer.width;
      } else if (last >= 4094) {
        // The pending pixel goes out before the clear code, still at the old width, and n = 0
        // makes the next pixel start a new string.
        PutCode(out, ent, writer);
        PutCode(out, clearCode, writer);
        n = 0;
        last = endCode;
        writer.width = w0;
        widthLimit = 1u << w0;
        table.assign(HashSlots, NoNode);
      }
    }
  }
  // Nothing is pending for an empty picture, or when the last pixel caused a clear.
  if (n >= 1) {
    PutCode(out, ent, writer);
    // The decoder's entry for this last code may widen its codes; the end code follows it.
    if (last + 1 >= widthLimit) {
      ++writer.width;
    }
  }
  PutCode(out, endCode, writer);
  FlushCodes(out, writer);
  return out;
}

} // namespace test
