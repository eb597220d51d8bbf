/*
 * Shrinks a GIF's colour tables to the entries in use and re-encodes the frames' pixels to match.
 * FitColorTables works in passes that depend on each other: it walks the blocks and notes offsets,
 * decodes each frame to mark used entries, numbers the kept entries anew, then copies the file
 * with tables, indices and pixel data replaced. EncodeLzw produces that data with the help of
 * CodeWriter and StringTable. Where the layout is not as expected, or a standard exception is
 * thrown, the input comes back unchanged.
 */
#include "TableFit.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>

#include "gif/GifCodec.h"
#include "platform/Streams.h"

namespace gifcodec_tool {

namespace {

// Codes into 255-byte sub-blocks, least significant bit first.
class CodeWriter {
public:
  // Holds a reference, so the vector must outlive the writer. Finish has to be the last call, as
  // it writes the bits and the block still waiting.
  explicit CodeWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void Put(int code, int width) {
    // At most 7 bits wait between calls, so a 12-bit code reaches bit 18 at the highest and fits
    // the 32-bit store.
    bits_ |= static_cast<std::uint32_t>(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      Byte(static_cast<std::uint8_t>(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  void Finish() {
    // A last partial byte goes out with zeros in its high bits.
    if (count_ > 0) Byte(static_cast<std::uint8_t>(bits_));
    if (!block_.empty()) Flush();
    // A block of length 0 ends the sequence.
    out_.push_back(0);
  }

private:
  void Byte(std::uint8_t b) {
    block_.push_back(b);
    // 255 is the longest block that the one-byte length can state.
    if (block_.size() == 255) Flush();
  }
  void Flush() {
    out_.push_back(static_cast<std::uint8_t>(block_.size()));
    out_.insert(out_.end(), block_.begin(), block_.end());
    block_.clear();
  }
  std::vector<std::uint8_t>& out_;
  std::vector<std::uint8_t> block_;
  std::uint32_t bits_ = 0;
  int count_ = 0;
};

// The string table as an open-addressed hash of (prefix, index) pairs; a generation number
// empties it at each clear code without touching its memory.
class StringTable {
public:
  // Slots start at generation 0 and the current one is 1, so a new table is empty.
  StringTable() : keys_(Size), codes_(Size), generation_(Size, 0) {}
  void Clear() { ++current_; }
  // Probes from the hashed slot until the key or a slot of an older generation turns up. That ends
  // because entries are never removed singly and EncodeLzw clears the table long before it is
  // full.
  int Find(int prefix, int index) const {
    const std::uint32_t key = Key(prefix, index);
    for (std::uint32_t slot = Hash(key);; slot = (slot + 1) & (Size - 1)) {
      if (generation_[slot] != current_) return -1;
      if (keys_[slot] == key) return codes_[slot];
    }
  }
  void Add(int prefix, int index, int code) {
    const std::uint32_t key = Key(prefix, index);
    std::uint32_t slot = Hash(key);
    while (generation_[slot] == current_) slot = (slot + 1) & (Size - 1);
    generation_[slot] = current_;
    keys_[slot] = key;
    codes_[slot] = static_cast<std::uint16_t>(code);
  }

private:
  static constexpr std::uint32_t Size = 16384; // four times the 4096 codes: short probes
  // Unique for each pair, as the index fits in the low 8 bits: prefix 258 with index 7 gives 258 *
  // 256 + 7 = 66055.
  static std::uint32_t Key(int prefix, int index) { return static_cast<std::uint32_t>(prefix) << 8 | static_cast<std::uint32_t>(index); }
  // The product wraps at 32 bits and its top 14 bits are kept, giving 0 to 16383, exactly the
  // slots there are. Changing Size means changing the shift.
  static std::uint32_t Hash(std::uint32_t key) { return (key * 2654435761u) >> 18; }
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint16_t> codes_;
  std::vector<std::uint32_t> generation_;
  std::uint32_t current_ = 1;
};

// The bits needed to number count entries, at least 1: 4 entries need 2 bits, 5 need 3.
int BitsFor(int count) {
  int bits = 1;
  while ((1 << bits) < count) ++bits;
  return bits;
}

// Goes through a fixed order: used is sized and marked, Fit is called once, and only then are map,
// Bits and Write meaningful.
struct Table {
  std::size_t offset = 0; // of the first entry in the input
  int entries = 0;
  std::vector<bool> used;
  std::array<int, 256> map{}; // old index to new
  int fitted = 0;             // entries kept

  // Kept entries close up in their old order: with 1, 4 and 6 in use, they become 0, 1 and 2.
  // fitted counts on from its present value, so a second call would number them wrongly.
  void Fit() {
    for (int i = 0; i < entries; ++i)
      if (used[static_cast<std::size_t>(i)]) map[static_cast<std::size_t>(i)] = fitted++;
    if (fitted == 0) fitted = 1; // a table of one colour no pixel uses: still a table
  }
  int Bits() const { return BitsFor(std::max(fitted, 2)); }
  // Pads with black to the power of two that the format demands: 3 kept entries give 2 bits, so 4
  // entries and 12 bytes.
  void Write(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) const {
    const std::size_t start = out.size();
    for (int i = 0; i < entries; ++i)
      if (used[static_cast<std::size_t>(i)])
        out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(offset + 3 * i),
                   in.begin() + static_cast<std::ptrdiff_t>(offset + 3 * i + 3));
    out.resize(start + 3 * (std::size_t{1} << Bits()), 0);
  }
};

struct Image {
  std::size_t descriptor = 0; // offset of the 9 bytes after the separator
  std::optional<Table> local;
  std::size_t end = 0; // after the data's terminator
  std::optional<std::size_t> control; // offset of the transparent index of its graphic control
};

// Sub-blocks from pos; false when they run past the end.
bool SkipSubBlocks(const std::vector<std::uint8_t>& b, std::size_t& pos) {
  while (pos < b.size() && b[pos] != 0) pos += 1u + b[pos];
  if (pos >= b.size()) return false;
  ++pos;
  return true;
}

// Display rows in the order an interlaced image stores them.
std::vector<std::uint8_t> Interlace(const std::vector<std::uint8_t>& rows, int w, int h) {
  // Four passes over the rows; for a height of 8 the order is 0, 4, 2, 6, 1, 3, 5, 7.
  std::vector<std::uint8_t> out;
  out.reserve(rows.size());
  for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
    for (int y = start; y < h; y += step)
      out.insert(out.end(), rows.begin() + static_cast<std::ptrdiff_t>(y) * w, rows.begin() + static_cast<std::ptrdiff_t>(y + 1) * w);
  return out;
}

} // namespace

// Grows the current string while the table knows it, and otherwise sends its code and records the
// longer string. Every index must be below 1 << codeSize. For a code size of 2, clear is 4, end is
// 5, the first new string is 6 and codes start 3 bits wide.
std::vector<std::uint8_t> EncodeLzw(const std::vector<std::uint8_t>& indices, int codeSize) {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(codeSize)};
  CodeWriter writer(out);
  const int clear = 1 << codeSize, end = clear + 1;
  int width = codeSize + 1, next = end + 1;
  StringTable table;
  writer.Put(clear, width);
  if (!indices.empty()) {
    int prefix = indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
      const int index = indices[i];
      const int code = table.Find(prefix, index);
      if (code >= 0) {
        prefix = code;
        continue;
      }
      writer.Put(prefix, width);
      // With code size 2, strings 6 and 7 are added at 3 bits, and the width turns 4 just before 8
      // is added, because a decoder's table runs one string behind. The last string is 4094; after
      // that a clear code starts the table afresh, sent at the old width before the width is
      // reset.
      if (next < 4095) {
        // A code that needs one more bit than the codes so far widens the next ones.
        if (next == (1 << width) && width < 12) ++width;
        table.Add(prefix, index, next++);
      } else {
        writer.Put(clear, width);
        table.Clear();
        width = codeSize + 1;
        next = end + 1;
      }
      // The index that broke the match starts the next string, after a clear as well.
      prefix = index;
    }
    writer.Put(prefix, width);
  }
  writer.Put(end, width);
  writer.Finish();
  return out;
}

std::vector<std::uint8_t> FitColorTables(const std::vector<std::uint8_t>& in) {
  try {
    // The file's layout, every step checked against its size.
    const std::size_t n = in.size();
    if (n < 13) return in;
    std::optional<Table> global;
    std::size_t pos = 13;
    // Bit 7 announces a table and the low three bits give its size: 1 means 2 << 1 = 4 entries, 7
    // means 256.
    if (in[10] & 0x80) {
      global = Table{pos, 2 << (in[10] & 7), {}, {}, 0};
      pos += 3u * static_cast<std::size_t>(global->entries);
    }
    const std::size_t blocksStart = pos;
    std::vector<Image> images;
    std::optional<std::size_t> control;
    for (;;) {
      if (pos >= n) return in;
      const std::uint8_t c = in[pos++];
      if (c == 0x3B) break;
      if (c == 0x21) {
        if (pos + 1 >= n) return in;
        // Remembers where the transparent index lies, five bytes after the label, past length,
        // flags and delay. A control without the transparency flag cancels one noted earlier.
        if (in[pos] == 0xF9 && pos + 6 < n && in[pos + 1] == 4) control = (in[pos + 2] & 1) ? std::optional(pos + 5) : std::nullopt;
        ++pos;
        if (!SkipSubBlocks(in, pos)) return in;
      } else if (c == 0x2C) {
        if (pos + 9 > n) return in;
        Image image;
        image.descriptor = pos;
        const std::uint8_t packed = in[pos + 8];
        pos += 9;
        if (packed & 0x80) {
          image.local = Table{pos, 2 << (packed & 7), {}, {}, 0};
          pos += 3u * static_cast<std::size_t>(image.local->entries);
        }
        ++pos; // the minimum code size
        if (pos > n || !SkipSubBlocks(in, pos)) return in;
        image.end = pos;
        image.control = control;
        // A graphic control applies only to the next image.
        control.reset();
        images.push_back(std::move(image));
      } else {
        return in;
      }
    }
    if (pos > n) return in;

    // What each table's frames use, decoded by the codec.
    Platform::TReadOnlyMemoryStream data(in);
    GifCodec::TGIFImage gif;
    gif.ReadStream(data.GetSize(), data, false);
    // decode pairs offsets found here with frames found by the codec, so both must have seen the
    // same number of images.
    if (gif.GetCount() != static_cast<std::int32_t>(images.size())) return in;
    if (global) {
      global->used.assign(static_cast<std::size_t>(global->entries), false);
      if (in[11] < global->entries) global->used[in[11]] = true; // the background keeps its colour
    }
    // One frame's indices at a time: decoded once to see what it uses, again to write it.
    const auto decode = [&](std::size_t i) {
      const Image& image = images[i];
      const int w = in[image.descriptor + 4] | (in[image.descriptor + 5] << 8);
      const int h = in[image.descriptor + 6] | (in[image.descriptor + 7] << 8);
      std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h);
      if (!pixels.empty()) gif.GetFrame(static_cast<std::int32_t>(i)).DecodeIndices(pixels.data(), w);
      return pixels;
    };
    for (std::size_t i = 0; i < images.size(); ++i) {
      Image& image = images[i];
      Table* table = image.local ? &*image.local : global ? &*global : nullptr;
      // A frame with neither a local nor a global table has nothing to fit, so the file is left as
      // it is. This also lets the writing pass use the global table without a test.
      if (!table) return in;
      if (image.local) image.local->used.assign(static_cast<std::size_t>(image.local->entries), false);
      for (std::uint8_t p : decode(i)) {
        if (p >= table->entries) return in;
        table->used[p] = true;
      }
      if (image.control && in[*image.control] < table->entries) table->used[in[*image.control]] = true;
    }
    // Numbering has to wait until all frames are marked, since several can share the global table.
    if (global) global->Fit();
    for (Image& image : images)
      if (image.local) image.local->Fit();

    std::vector<std::uint8_t> out(in.begin(), in.begin() + 13);
    if (global) {
      // The low three bits hold the size as bits minus one, and the others are kept: 5 colours
      // need 3 bits and are stored as 2.
      out[10] = static_cast<std::uint8_t>((in[10] & 0xF8) | (global->Bits() - 1));
      // A background index past the old table is treated as entry 0.
      out[11] = static_cast<std::uint8_t>(global->map[in[11] < global->entries ? in[11] : 0]);
      global->Write(in, out);
    }
    pos = blocksStart;
    // Runs once more than there are images, to copy what follows the last one, with the trailer.
    for (std::size_t i = 0; i <= images.size(); ++i) {
      // The blocks before image i (or the trailer), as they are.
      const std::size_t stop = i < images.size() ? images[i].descriptor - 1 : n;
      const std::size_t from = out.size();
      out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(pos), in.begin() + static_cast<std::ptrdiff_t>(stop));
      if (i == images.size()) break;
      const Image& image = images[i];
      const Table& table = image.local ? *image.local : *global;
      if (image.control) {
        // Translates the offset from input to output: the copied stretch began at pos there and
        // begins at from here.
        std::uint8_t& index = out[from + (*image.control - pos)];
        index = static_cast<std::uint8_t>(table.map[index]);
      }
      out.push_back(0x2C);
      out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(image.descriptor),
                 in.begin() + static_cast<std::ptrdiff_t>(image.descriptor + 9));
      if (image.local) {
        // The last of the nine bytes just copied is the packed one with the table size.
        out.back() = static_cast<std::uint8_t>((out.back() & 0xF8) | (table.Bits() - 1));
        table.Write(in, out);
      }
      std::vector<std::uint8_t> p = decode(i);
      for (std::uint8_t& v : p) v = static_cast<std::uint8_t>(table.map[v]);
      // The decoded rows are in display order, while the copied descriptor still says interlaced,
      // so they must be put back into stored order.
      if (in[image.descriptor + 8] & 0x40) {
        const int w = in[image.descriptor + 4] | (in[image.descriptor + 5] << 8);
        p = Interlace(p, w, w ? static_cast<int>(p.size() / static_cast<std::size_t>(w)) : 0);
      }
      // GIF allows no code size below 2, so a two-colour table, which needs 1 bit, is coded with
      // 2.
      const std::vector<std::uint8_t> lzw = EncodeLzw(p, std::max(2, table.Bits()));
      out.insert(out.end(), lzw.begin(), lzw.end());
      pos = image.end;
    }
    return out;
  } catch (const std::exception&) {
    return in; // what the codec wrote stands
  }
}

} // namespace gifcodec_tool
