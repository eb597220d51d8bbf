// Loaded into the viewer by bench_startup (LD_PRELOAD): notes when the program's own code starts
// and when the first painted pixels leave for the X server, the moment the window shows. The
// xcb calls that carry a backing store to a window are wrapped and passed on unchanged; the
// first of them writes both times, in nanoseconds after the launcher's start, to the descriptor
// named by VELMORA_PROBE_FD.

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

std::int64_t Now() {
  timespec T{};
  clock_gettime(CLOCK_MONOTONIC, &T);
  return std::int64_t{T.tv_sec} * 1000000000 + T.tv_nsec;
}

std::int64_t GLoaded = 0;
std::atomic<bool> GReported{false};

[[gnu::constructor]] void Loaded() { GLoaded = Now(); }

void FirstPaint() {
  if (GReported.exchange(true)) {
    return;
  }
  const std::int64_t Painted = Now();
  const char* Fd = std::getenv("VELMORA_PROBE_FD");
  const char* Start = std::getenv("VELMORA_PROBE_T0");
  if (Fd == nullptr || Start == nullptr) {
    return;
  }
  const std::int64_t T0 = std::atoll(Start);
  char Line[64];
  const int Length = std::snprintf(Line, sizeof Line, "%lld %lld\n", static_cast<long long>(GLoaded - T0),
                                   static_cast<long long>(Painted - T0));
  if (Length > 0 && write(std::atoi(Fd), Line, static_cast<std::size_t>(Length)) < 0) {
    // The launcher has gone; the viewer carries on regardless.
  }
}

// The wrapped function itself. The platform plugin loads libxcb's extension libraries into its
// own scope, out of reach of a plain next-symbol lookup, so the library is asked by name.
template <class TFunction>
TFunction Next(const char* Library, const char* Name) {
  if (void* Found = dlsym(RTLD_NEXT, Name)) {
    return reinterpret_cast<TFunction>(Found);
  }
  void* Handle = dlopen(Library, RTLD_LAZY | RTLD_NOLOAD);
  return reinterpret_cast<TFunction>(Handle ? dlsym(Handle, Name) : nullptr);
}

} // namespace

// The libxcb declarations, by value as the ABI passes them.
struct xcb_void_cookie_t {
  unsigned int sequence;
};
struct xcb_connection_t;
struct xcb_image_t;

extern "C" {

xcb_void_cookie_t xcb_shm_put_image(xcb_connection_t* C, std::uint32_t Drawable, std::uint32_t Gc, std::uint16_t TotalWidth,
                                    std::uint16_t TotalHeight, std::uint16_t SrcX, std::uint16_t SrcY, std::uint16_t SrcWidth,
                                    std::uint16_t SrcHeight, std::int16_t DstX, std::int16_t DstY, std::uint8_t Depth,
                                    std::uint8_t Format, std::uint8_t SendEvent, std::uint32_t Segment, std::uint32_t Offset) {
  using TReal = xcb_void_cookie_t (*)(xcb_connection_t*, std::uint32_t, std::uint32_t, std::uint16_t, std::uint16_t,
                                      std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t, std::int16_t,
                                      std::int16_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t,
                                      std::uint32_t);
  static const TReal Real = Next<TReal>("libxcb-shm.so.0", "xcb_shm_put_image");
  const xcb_void_cookie_t Cookie = Real(C, Drawable, Gc, TotalWidth, TotalHeight, SrcX, SrcY, SrcWidth, SrcHeight, DstX,
                                        DstY, Depth, Format, SendEvent, Segment, Offset);
  FirstPaint();
  return Cookie;
}

xcb_void_cookie_t xcb_image_put(xcb_connection_t* C, std::uint32_t Drawable, std::uint32_t Gc, xcb_image_t* Image,
                                std::int16_t X, std::int16_t Y, std::uint8_t LeftPad) {
  using TReal = xcb_void_cookie_t (*)(xcb_connection_t*, std::uint32_t, std::uint32_t, xcb_image_t*, std::int16_t,
                                      std::int16_t, std::uint8_t);
  static const TReal Real = Next<TReal>("libxcb-image.so.0", "xcb_image_put");
  const xcb_void_cookie_t Cookie = Real(C, Drawable, Gc, Image, X, Y, LeftPad);
  FirstPaint();
  return Cookie;
}

xcb_void_cookie_t xcb_copy_area(xcb_connection_t* C, std::uint32_t Src, std::uint32_t Dst, std::uint32_t Gc,
                                std::int16_t SrcX, std::int16_t SrcY, std::int16_t DstX, std::int16_t DstY,
                                std::uint16_t Width, std::uint16_t Height) {
  using TReal = xcb_void_cookie_t (*)(xcb_connection_t*, std::uint32_t, std::uint32_t, std::uint32_t, std::int16_t,
                                      std::int16_t, std::int16_t, std::int16_t, std::uint16_t, std::uint16_t);
  static const TReal Real = Next<TReal>("libxcb.so.1", "xcb_copy_area");
  const xcb_void_cookie_t Cookie = Real(C, Src, Dst, Gc, SrcX, SrcY, DstX, DstY, Width, Height);
  FirstPaint();
  return Cookie;
}

} // extern "C"
