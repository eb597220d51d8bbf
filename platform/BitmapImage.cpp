/*
 * Makes, copies and reads the pixel store behind the bitmaps. An image keeps packed rows of 1, 4,
 * 8, 24 or 32 bits, and the row functions translate between that form and 32-bit words holding
 * 0x00RRGGBB. Colours going into a palette image pass through the nearest-colour matcher, while
 * indices coming out pass through a 256-entry table. For drawing, a full 32-bit copy can be built
 * on demand and kept in the image under its cache lock. Writing rows does not refresh that copy,
 * so whoever writes pixels has to drop it.
 */
#include "platform/internal/BitmapImage.h"

#include <algorithm>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/internal/BmpLayout.h"

namespace Platform {

// Gives the bits held in memory, not the nominal ones: the 15- and 16-bit formats are stored at
// 24. pfCustom and values outside the enumeration reach the throw.
int BitsOfFormat(TPixelFormat Format) {
  switch (Format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit:
    case pf24bit: return 24;
    case pfDevice:
    case pf32bit: return 32;
    case pfCustom: break;
  }
  throw EInvalidGraphic(SInvalidPixelFormat);
}

// Any count not listed becomes pf32bit, so the caller must have settled the count first.
TPixelFormat FormatOfBits(int Bits) {
  switch (Bits) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 24: return pf24bit;
    default: return pf32bit;
  }
}

// The bytes come back zeroed, which is what makes the pixels of a new image 0. Both ways a vector
// can refuse a size are reported as the same out-of-memory error.
std::vector<std::uint8_t> AllocBytes(std::int64_t Count) {
  try {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(Count));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(SOutOfMemory);
  } catch (const std::length_error&) {
    throw EOutOfMemory(SOutOfMemory);
  }
}

std::shared_ptr<TBitmapImage> NewImage(std::int32_t Width, std::int32_t Height, TPixelFormat AFormat,
                                       std::vector<TRGBQuad> Colors) {
  auto Result = std::make_shared<TBitmapImage>();
  Result->Bits = BitsOfFormat(AFormat);
  // Makes the format agree with the stored bits: pf16bit becomes pf24bit, while pfDevice keeps its
  // name at 32 bits.
  Result->Format = Result->Bits == 24 ? pf24bit : AFormat;
  // Negative sizes count as 0, giving an image without rows rather than an error.
  Result->Width = std::max(Width, 0);
  Result->Height = std::max(Height, 0);
  Result->Stride = RowStride(Result->Width, Result->Bits);
  const std::int64_t Size = Result->Stride * Result->Height;
  // Tested before the allocation, so an oversized request fails without claiming memory.
  if (Size > MaxImageBytes) {
    throw EInvalidGraphic(Format(SImageTooLarge, static_cast<long long>(Size)));
  }
  Result->Bytes = AllocBytes(Size);
  if (Result->Bits <= 8) {
    // The table always gets 2^bits entries, 16 at 4 bits for example, whatever the caller passed.
    // Above 8 bits the colours passed in are dropped.
    Colors.resize(std::size_t{1} << Result->Bits);
    Result->Colors = std::move(Colors);
  }
  return Result;
}

// A deep copy of the pixels, colours and palette handle. The 32-bit drawing copy is not taken
// along, since EnsureDevice can build it again.
std::shared_ptr<TBitmapImage> CopyImage(const TBitmapImage& Source) {
  auto Result = std::make_shared<TBitmapImage>();
  Result->Width = Source.Width;
  Result->Height = Source.Height;
  Result->Format = Source.Format;
  Result->Bits = Source.Bits;
  Result->Stride = Source.Stride;
  Result->Colors = Source.Colors;
  {
    // The lock covers the palette handle only. The other fields are read without it, so the source
    // must not be written during the copy.
    const std::lock_guard Guard(Source.CacheLock);
    Result->Palette = Source.Palette;
  }
  Result->Bytes = AllocBytes(Source.Stride * Source.Height);
  // Bottom-up rows already lie in the order of the result, so one block copy does. Offset skips
  // whatever precedes the pixels when the image took over a whole file buffer. Top-down rows go
  // through Row on both sides, which puts them in the new image's order.
  if (!Source.TopDown && Source.Height > 0) {
    std::memcpy(Result->Bytes.data(), Source.Bytes.data() + Source.Offset, Result->Bytes.size());
  } else {
    for (std::int32_t Y = 0; Y < Source.Height; ++Y) {
      std::memcpy(Result->Row(Y), Source.Row(Y), static_cast<std::size_t>(Source.Stride));
    }
  }
  return Result;
}

// Returns true when Device holds one word for each pixel. False means an empty image, a copy over
// the limit or no memory, and the caller must then draw without it.
bool TBitmapImage::EnsureDevice() const {
  const std::int64_t Pixels = static_cast<std::int64_t>(Width) * Height;
  if (Pixels == 0) {
    return false;
  }
  // Held for the whole build: a second thread waits here, then finds the finished copy. The size
  // is the only test, so a copy left over after a pixel write would pass as current.
  const std::lock_guard Guard(CacheLock);
  if (static_cast<std::int64_t>(Device.size()) == Pixels) {
    return true;
  }
  // The copy can be far larger than the image: a 1-bit picture grows about 32 times, so one within
  // the limit itself may fail here.
  if (Pixels * 4 > MaxImageBytes) {
    return false; // drawing then converts row by row
  }
  // Each row is converted into a small buffer and appended, so the copy is written once: sizing
  // the vector first would clear it all before the rows overwrite it.
  try {
    Device.clear();
    Device.reserve(static_cast<std::size_t>(Pixels));
    std::vector<std::uint32_t> Row(static_cast<std::size_t>(Width));
    if (Bits == 8) {
      const auto Colors32 = Palette32(); // once, not for every row
      for (std::int32_t Y = 0; Y < Height; ++Y) {
        // The local buffer hides the method of the same name, hence the explicit this.
        Indexed8Row32(this->Row(Y), Width, Colors32.data(), Row.data());
        Device.insert(Device.end(), Row.begin(), Row.end());
      }
    } else {
      for (std::int32_t Y = 0; Y < Height; ++Y) {
        ReadRow32(*this, Y, 0, Width, Row.data());
        Device.insert(Device.end(), Row.begin(), Row.end());
      }
    }
  } catch (const std::bad_alloc&) {
    // Drops a partly filled copy and its memory, so that a later call starts afresh.
    Device = {};
    return false;
  }
  return true;
}

// Has 256 entries at every depth, the unused ones 0 (black), so any index byte can be looked up
// without a range check.
std::array<std::uint32_t, 256> TBitmapImage::Palette32() const {
  std::array<std::uint32_t, 256> Result{};
  const std::size_t N = std::min<std::size_t>(Colors.size(), 256);
  for (std::size_t I = 0; I < N; ++I) {
    Result[I] = QuadToRgb32(Colors[I]);
  }
  return Result;
}

std::vector<TRGBQuad> StandardColors(int Bits) {
  auto Quad = [](std::uint32_t R, std::uint32_t G, std::uint32_t B) {
    return TRGBQuad{static_cast<std::uint8_t>(B), static_cast<std::uint8_t>(G), static_cast<std::uint8_t>(R), 0};
  };
  if (Bits == 1) {
    return {Quad(0, 0, 0), Quad(255, 255, 255)};
  }
  if (Bits == 4) {
    return {Quad(0, 0, 0),       Quad(128, 0, 0),   Quad(0, 128, 0),   Quad(128, 128, 0),
            Quad(0, 0, 128),     Quad(128, 0, 128), Quad(0, 128, 128), Quad(192, 192, 192),
            Quad(128, 128, 128), Quad(255, 0, 0),   Quad(0, 255, 0),   Quad(255, 255, 0),
            Quad(0, 0, 255),     Quad(255, 0, 255), Quad(0, 255, 255), Quad(255, 255, 255)};
  }
  // Any count other than 1 or 4 gets the 256-colour table. Blue runs fastest, so red 255, green
  // 102, blue 0 is entry 36 * 5 + 6 * 2 + 0 = 192.
  std::vector<TRGBQuad> Result;
  Result.reserve(256);
  for (std::uint32_t R = 0; R < 6; ++R) {
    for (std::uint32_t G = 0; G < 6; ++G) {
      for (std::uint32_t B = 0; B < 6; ++B) {
        Result.push_back(Quad(R * 51, G * 51, B * 51));
      }
    }
  }
  for (std::uint32_t I = 0; I < 40; ++I) {
    // The greys run from 255 / 41 = 6 to 40 * 255 / 41 = 248. Black and white are left out because
    // the cube has them as entries 0 and 215.
    const std::uint32_t V = (I + 1) * 255 / 41;
    Result.push_back(Quad(V, V, V));
  }
  return Result;
}

// ---- TNearestColor ----

std::uint8_t NearestIndex(const std::vector<TRGBQuad>& Colors, std::uint32_t Rgb) {
  const int R = static_cast<int>((Rgb >> 16) & 0xFF);
  const int G = static_cast<int>((Rgb >> 8) & 0xFF);
  const int B = static_cast<int>(Rgb & 0xFF);
  int Best = 0;
  // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry always
  // replaces it. An empty table yields index 0.
  int BestDistance = 1 << 30;
  const std::size_t N = std::min<std::size_t>(Colors.size(), 256);
  for (std::size_t I = 0; I < N; ++I) {
    const int DR = R - Colors[I].rgbRed;
    const int DG = G - Colors[I].rgbGreen;
    const int DB = B - Colors[I].rgbBlue;
    const int Distance = DR * DR + DG * DG + DB * DB;
    // Strictly less, so the lowest index wins a tie; the early exit on an exact match keeps that
    // rule.
    if (Distance < BestDistance) {
      BestDistance = Distance;
      Best = static_cast<int>(I);
      if (Distance == 0) {
        break;
      }
    }
  }
  return static_cast<std::uint8_t>(Best);
}

TNearestColor::TNearestColor(const std::vector<TRGBQuad>& Colors) : FColors(Colors) {}

// Looks in a small cache before searching the table. Each colour has one possible slot and a
// collision just overwrites it, which costs a new search but never gives a wrong index. Cached
// indices hold only while the colour table stays the same.
std::uint8_t TNearestColor::operator()(std::uint32_t Rgb) {
  Rgb &= 0xFFFFFF;
  if (FCache.empty()) { // made at the first match: most users never match at all
    FCache.resize(4096);
  }
  // The product wraps at 32 bits and its top 12 bits pick the slot, 0 to 4095, which matches the
  // size of the cache.
  Slot& S = FCache[(Rgb * 2654435761u) >> 20];
  // Bit 31 marks a used slot. Without it black would have key 0 and could not be told from a slot
  // whose key is 0.
  if (S.Key != (Rgb | 0x80000000u)) {
    S.Key = Rgb | 0x80000000u;
    S.Index = NearestIndex(FColors, Rgb);
  }
  return S.Index;
}

// ---- rows ----

std::uint32_t GetIndex(const std::uint8_t* Row, std::int32_t X, int Bits) {
  // The leftmost pixel sits in the highest bits. At 1 bit, X = 10 is byte 1 shifted right by 5; at
  // 4 bits an even X is the high half. X is not checked.
  switch (Bits) {
    case 1: return (Row[X >> 3] >> (7 - (X & 7))) & 1u;
    case 4: return (X & 1) != 0 ? Row[X >> 1] & 0x0Fu : Row[X >> 1] >> 4;
    default: return Row[X];
  }
}

void SetIndex(std::uint8_t* Row, std::int32_t X, int Bits, std::uint32_t Index) {
  switch (Bits) {
    case 1: {
      // Only the pixel's own bits change, as its neighbours share the byte: X = 10 gives mask 0x20
      // in byte 1. Excess bits of Index are cut off.
      const auto Mask = static_cast<std::uint8_t>(0x80u >> (X & 7));
      Row[X >> 3] = static_cast<std::uint8_t>((Row[X >> 3] & ~Mask) | ((Index & 1u) != 0 ? Mask : 0));
      break;
    }
    case 4:
      if ((X & 1) != 0) {
        Row[X >> 1] = static_cast<std::uint8_t>((Row[X >> 1] & 0xF0u) | (Index & 0x0Fu));
      } else {
        Row[X >> 1] = static_cast<std::uint8_t>((Row[X >> 1] & 0x0Fu) | ((Index & 0x0Fu) << 4));
      }
      break;
    default: Row[X] = static_cast<std::uint8_t>(Index); break;
  }
}

namespace {

#if defined(__SSE2__)
// The colours of the four indices in Quad's bytes, lowest byte first, as one wide word.
inline __m128i FourColors(const std::uint32_t* Colors, std::uint32_t Quad) {
  const __m128i A = _mm_cvtsi32_si128(static_cast<int>(Colors[Quad & 0xFF]));
  const __m128i B = _mm_cvtsi32_si128(static_cast<int>(Colors[(Quad >> 8) & 0xFF]));
  const __m128i C = _mm_cvtsi32_si128(static_cast<int>(Colors[(Quad >> 16) & 0xFF]));
  const __m128i D = _mm_cvtsi32_si128(static_cast<int>(Colors[Quad >> 24]));
  // Pairs A with B and C with D, then joins the pairs, so memory receives A, B, C, D in pixel
  // order.
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(A, B), _mm_unpacklo_epi32(C, D));
}

// Sixteen pixels without a branch: indices taken from two words, colours stored four at a time.
inline void Indexed8Block(const std::uint8_t* In, const std::uint32_t* Colors, std::uint32_t* Out) {
  std::uint64_t Low, High;
  // memcpy allows any alignment of In. The first pixel lands in the lowest byte, so the low half
  // of each word has to be stored before the high half.
  std::memcpy(&Low, In, 8);
  std::memcpy(&High, In + 8, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), FourColors(Colors, static_cast<std::uint32_t>(Low)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 4), FourColors(Colors, static_cast<std::uint32_t>(Low >> 32)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 8), FourColors(Colors, static_cast<std::uint32_t>(High)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 12), FourColors(Colors, static_cast<std::uint32_t>(High >> 32)));
}
#endif

} // namespace

// Slides are mostly flat: thirty-two equal indices become one colour stored as eight wide
// words. The test is made per 32 pixels, not per 16, so that it is mostly predicted: around
// lettering and in photographs a finer one is mispredicted so often that it costs more than
// it saves.
void Indexed8Row32(const std::uint8_t* In, std::int32_t Count, const std::uint32_t* Colors, std::uint32_t* Out) {
  std::int32_t I = 0;
#if defined(__SSE2__)
  for (; I + 32 <= Count; I += 32) {
    const __m128i First = _mm_set1_epi8(static_cast<char>(In[I]));
    const __m128i Same =
        _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(In + I)), First),
                      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(In + I + 16)), First));
    // One bit per byte position, set only if both 16-byte halves equal the first index there;
    // 0xFFFF therefore means all 32 agree.
    if (_mm_movemask_epi8(Same) == 0xFFFF) {
      const __m128i Color = _mm_set1_epi32(static_cast<int>(Colors[In[I]]));
      for (int K = 0; K < 32; K += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + I + K), Color);
      }
    } else {
      Indexed8Block(In + I, Colors, Out + I);
      Indexed8Block(In + I + 16, Colors, Out + I + 16);
    }
  }
  // Fewer than 32 pixels remain, so one block at most. A count of 50 is done as 32, then 16, then
  // 2 in the plain loop, which does the whole row without SSE2.
  if (I + 16 <= Count) {
    Indexed8Block(In + I, Colors, Out + I);
    I += 16;
  }
#endif
  for (; I < Count; ++I) {
    Out[I] = Colors[In[I]];
  }
}

// Puts N pixels of row Y, from X on, into Out with the top byte 0. The caller keeps X + N within
// the width.
void ReadRow32(const TBitmapImage& Image, std::int32_t Y, std::int32_t X, std::int32_t N, std::uint32_t* Out) {
  const std::uint8_t* Row = Image.Row(Y);
  switch (Image.Bits) {
    case 24:
      for (std::int32_t I = 0; I < N; ++I) {
        const std::uint8_t* P = Row + static_cast<std::size_t>(X + I) * 3;
        Out[I] = (static_cast<std::uint32_t>(P[2]) << 16) | (static_cast<std::uint32_t>(P[1]) << 8) | P[0];
      }
      break;
    case 32:
      for (std::int32_t I = 0; I < N; ++I) {
        const std::uint8_t* P = Row + static_cast<std::size_t>(X + I) * 4;
        Out[I] = (static_cast<std::uint32_t>(P[2]) << 16) | (static_cast<std::uint32_t>(P[1]) << 8) | P[0];
      }
      break;
    default: {
      if (N < 64) { // a few pixels: not worth a table
        for (std::int32_t I = 0; I < N; ++I) {
          const std::uint32_t Index = GetIndex(Row, X + I, Image.Bits);
          // This path reads the image's colours directly, so it checks the index itself; beyond
          // the table the pixel is black.
          Out[I] = Index < Image.Colors.size() ? QuadToRgb32(Image.Colors[Index]) : 0;
        }
        break;
      }
      const auto Palette = Image.Palette32();
      if (Image.Bits == 8) {
        // At 8 bits a run can start at a byte address. At 1 and 4 bits it may start inside a byte,
        // so X goes into each index lookup instead.
        Indexed8Row32(Row + X, N, Palette.data(), Out);
      } else {
        for (std::int32_t I = 0; I < N; ++I) {
          Out[I] = Palette[GetIndex(Row, X + I, Image.Bits)];
        }
      }
      break;
    }
  }
}

void WriteRow32(TBitmapImage& Image, std::int32_t Y, std::int32_t X, std::int32_t N, const std::uint32_t* In,
                TNearestColor* Match) {
  // The reverse of ReadRow32. Match is used at 1, 4 and 8 bits only and must then be given, built
  // on this image's colours, or the indices stored would mean other colours.
  std::uint8_t* Row = Image.Row(Y);
  switch (Image.Bits) {
    case 24:
      for (std::int32_t I = 0; I < N; ++I) {
        std::uint8_t* P = Row + static_cast<std::size_t>(X + I) * 3;
        P[0] = static_cast<std::uint8_t>(In[I]);
        P[1] = static_cast<std::uint8_t>(In[I] >> 8);
        P[2] = static_cast<std::uint8_t>(In[I] >> 16);
      }
      break;
    case 32:
      for (std::int32_t I = 0; I < N; ++I) {
        std::uint8_t* P = Row + static_cast<std::size_t>(X + I) * 4;
        P[0] = static_cast<std::uint8_t>(In[I]);
        P[1] = static_cast<std::uint8_t>(In[I] >> 8);
        P[2] = static_cast<std::uint8_t>(In[I] >> 16);
        // Clears the spare byte, so the top byte of the input never reaches the stored row.
        P[3] = 0;
      }
      break;
    default:
      for (std::int32_t I = 0; I < N; ++I) {
        SetIndex(Row, X + I, Image.Bits, (*Match)(In[I]));
      }
      break;
  }
}

} // namespace Platform
