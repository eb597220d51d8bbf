#pragma once
// The failure hierarchy of the platform layer. Messages are UTF-8.

#include <cstdarg>
#include <stdexcept>
#include <string>

namespace Platform {

// Texts of the platform's own failures.
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SAssignError = "Cannot assign a %s to a %s";
inline constexpr const char* SInvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* SFOpenError = "Cannot open file \"%s\"";
inline constexpr const char* SFOpenDirectory = "Cannot open file \"%s\": is a directory";
inline constexpr const char* SFCreateError = "Cannot create file \"%s\"";
inline constexpr const char* SResNotFound = "Resource %s not found";
inline constexpr const char* SOutOfMemory = "Out of memory";
inline constexpr const char* SOperationAborted = "Operation aborted";
inline constexpr const char* SStreamSize = "Invalid stream size (%lld)";
inline constexpr const char* SSeekError = "Stream seek error";
inline constexpr const char* SCannotResize = "Stream cannot be resized";
inline constexpr const char* SUnknownProperty = "Property %s does not exist";
inline constexpr const char* SUnknownExtension = "Unknown picture file extension (.%s)";
inline constexpr const char* SUnknownClipboardFormat = "Unsupported clipboard format";
inline constexpr const char* SInvalidPixelFormat = "Invalid pixel format";
inline constexpr const char* SScanLine = "Scan line index out of range";
inline constexpr const char* SInvalidCanvas = "Canvas surface is not valid";
inline constexpr const char* SCursorNoStream = "Animated cursors are held in memory only; they cannot be read or written";
// Shared by every unit that sizes a picture buffer: the limit is 2^31 - 1 bytes.
inline constexpr const char* SImageTooLarge = "Image too large: %lld bytes of pixels exceed the limit of 2147483647";
inline constexpr long long MaxImageBytes = 2147483647;
// The limit that decoding and encoding apply to one picture's pixels: MaxImageBytes unless a
// program lowers it (the fuzz targets do, so that legal but huge frames are refused at once).
// Kept within 0 .. MaxImageBytes.
long long RasterLimit();
void SetRasterLimit(long long Bytes);
inline constexpr const char* SRasterTooLarge = "Image too large: %lld bytes of pixels exceed the limit of %lld";
// An allocation for pixels that failed below the limits: the machine has no room for it.
inline constexpr const char* SNoMemoryForImage = "Out of memory: no room for %lld bytes of pixels";

class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& Msg) : std::runtime_error(Msg) {}
  std::string Message() const { return what(); }
};

// The silent abort: cancels an operation and is never shown to the user.
class EAbort : public Exception { using Exception::Exception; };
class EStreamError : public Exception { using Exception::Exception; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
class EInvalidGraphic : public Exception { using Exception::Exception; };
class EInvalidGraphicOperation : public Exception { using Exception::Exception; };
// A picture refused for its size by a limit, before anything was allocated for it.
class EImageTooLarge : public EInvalidGraphicOperation { using EInvalidGraphicOperation::EInvalidGraphicOperation; };
class EListError : public Exception { using Exception::Exception; };
class EConvertError : public Exception { using Exception::Exception; };
class EResNotFound : public Exception { using Exception::Exception; };
class EOutOfMemory : public Exception { using Exception::Exception; };

// printf-style formatting into a std::string.
std::string Format(const char* Fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* Fmt, std::va_list Args);
// The failure text for Bytes bytes of pixels above RasterLimit().
std::string RasterTooLarge(long long Bytes);

[[noreturn]] void Abort(); // throws EAbort with the message "Operation aborted"
[[noreturn]] void ListIndexError(long long Index); // EListError "List index out of bounds (%d)"

} // namespace Platform
