/*
 * Implements byte streams over memory blocks and POSIX file descriptors. Derived classes supply
 * raw Read, Write and Seek, which may move fewer bytes than asked; the base class builds exact
 * transfers, sizing and copying on them, turning a short count into an exception. Memory streams
 * share one pointer, size and position, so whatever reallocates the owned block must publish it
 * again through SetPointer before the next access. File streams keep their position in the
 * descriptor and loop over partial system calls.
 */
#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

#include "platform/Exceptions.h"

namespace Platform {

namespace {

// Offset + Base without overflow; a position past either end of the range simply reads nothing.
std::int64_t SaturatingAdd(std::int64_t Base, std::int64_t Offset) {
  std::int64_t Result;
  if (__builtin_add_overflow(Base, Offset, &Result)) {
    // A sum overflows only when both operands have the same sign, so the sign of Offset alone
    // tells which limit was passed.
    return Offset > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return Result;
}

constexpr std::int64_t CopyChunk = 64 * 1024;

} // namespace

// ---- TStream ----

void TStream::SetSize(std::int64_t) { throw EStreamError(SCannotResize); }

std::int64_t TStream::GetSize() {
  const std::int64_t Pos = Seek(0, soCurrent);
  const std::int64_t Size = Seek(0, soEnd);
  Seek(Pos, soBeginning);
  return Size;
}

// A short read throws after Read has already consumed what there was, so the source position may
// have moved. A zero Count never reaches Read.
void TStream::ReadBuffer(void* Buffer, std::int64_t Count) {
  if (Count < 0 || (Count != 0 && Read(Buffer, Count) != Count)) {
    throw EReadError(SReadError);
  }
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
  if (Count < 0 || (Count != 0 && Write(Buffer, Count) != Count)) {
    throw EWriteError(SWriteError);
  }
}

std::uint8_t TStream::ReadByte() {
  std::uint8_t Value = 0;
  ReadBuffer(&Value, 1);
  return Value;
}

// Count 0 rewinds Source and takes its full size, so an empty source copies nothing and returns 0.
std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
  if (Count < 0) {
    throw EReadError(SReadError);
  }
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.GetSize();
  }
  // A memory source needs no bounce buffer.
  auto* Mem = dynamic_cast<TCustomMemoryStream*>(&Source);
  // Copying from itself must use the chunk loop: here the write would advance the shared position
  // and the Seek below would advance it a second time.
  if (Mem != nullptr && Mem != this) {
    const std::int64_t Pos = Mem->GetPosition();
    // Comparing with the remainder avoids overflow in Pos + Count. With size 10 and position 8, a
    // Count of 3 exceeds the 2 bytes left and throws before anything is written.
    if (Pos < 0 || Count > Mem->GetSize() - Pos) {
      throw EReadError(SReadError);
    }
    WriteBuffer(Mem->Memory() + Pos, Count);
    // Moved only after the write succeeded, so a failed write leaves the source position where it
    // was.
    Mem->Seek(Count, soCurrent);
    return Count;
  }
  std::vector<std::uint8_t> Chunk(static_cast<std::size_t>(std::min(Count, CopyChunk)));
  // 150000 bytes go as 65536, 65536 and 18928. Chunks written before a failing read stay in the
  // destination.
  for (std::int64_t Left = Count; Left > 0;) {
    const std::int64_t N = std::min(Left, CopyChunk);
    Source.ReadBuffer(Chunk.data(), N);
    WriteBuffer(Chunk.data(), N);
    Left -= N;
  }
  return Count;
}

// ---- TCustomMemoryStream ----

std::int64_t TCustomMemoryStream::Read(void* Buffer, std::int64_t Count) {
  if (Count <= 0 || FPosition < 0 || FPosition >= FSize) {
    return 0;
  }
  const std::int64_t N = std::min(Count, FSize - FPosition);
  std::memcpy(Buffer, FMemory + FPosition, static_cast<std::size_t>(N));
  FPosition += N;
  return N;
}

// The position is not clamped to the block: beyond the end or below zero, Read returns 0, while
// TMemoryStream's Write fills a gap past the end and refuses a negative position.
std::int64_t TCustomMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning: FPosition = Offset; break;
    case soCurrent: FPosition = SaturatingAdd(FPosition, Offset); break;
    case soEnd: FPosition = SaturatingAdd(FSize, Offset); break;
  }
  return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream& Stream) const { Stream.WriteBuffer(FMemory, FSize); }

void TCustomMemoryStream::SaveToFile(const std::string& FileName) const {
  TFileStream File(FileName, fmCreate);
  SaveToStream(File);
}

// Leaves FPosition alone; callers that replace or shrink the block adjust it themselves.
void TCustomMemoryStream::SetPointer(const std::uint8_t* Ptr, std::int64_t Size) {
  FMemory = Ptr;
  FSize = Size;
}

// ---- TMemoryStream ----

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0 || FPosition < 0) {
    return 0;
  }
  std::int64_t End;
  if (__builtin_add_overflow(FPosition, Count, &End)) {
    return 0;
  }
  const auto* In = static_cast<const std::uint8_t*>(Buffer);
  if (End > FSize) {
    // Growing may move the block; a buffer inside it (a stream appending itself) moves along.
    const std::less_equal<const std::uint8_t*> Before;
    // std::less_equal orders unrelated pointers, which the built-in comparison does not guarantee.
    // The end of the block counts as outside.
    const bool Inside = !FData.empty() && Before(FData.data(), In) && !Before(FData.data() + FData.size(), In);
    const std::ptrdiff_t At = Inside ? In - FData.data() : 0;
    // End lies past FPosition, so SetSize does not pull the position back. Writing 2 bytes at
    // position 10 of a 4-byte stream gives size 12, with bytes 4 to 9 zero.
    SetSize(End);
    if (Inside) {
      In = FData.data() + At;
    }
  }
  std::memcpy(FData.data() + FPosition, In, static_cast<std::size_t>(Count));
  FPosition = End;
  return Count;
}

// When the allocation fails, resize leaves the vector as it was and SetPointer is not reached, so
// the stream keeps its content.
void TMemoryStream::SetSize(std::int64_t NewSize) {
  if (NewSize < 0) {
    throw EStreamError(Format(SStreamSize, static_cast<long long>(NewSize)));
  }
  try {
    // resize grows the capacity geometrically, so a stream written piece by piece stays linear.
    FData.resize(static_cast<std::size_t>(NewSize));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(SOutOfMemory);
  } catch (const std::length_error&) {
    throw EOutOfMemory(SOutOfMemory);
  }
  SetPointer(FData.data(), NewSize);
  if (FPosition > NewSize) {
    FPosition = NewSize;
  }
}

void TMemoryStream::Clear() {
  FData = {};
  SetPointer(nullptr, 0);
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  const std::int64_t Size = Stream.GetSize();
  SetSize(Size);
  // Reads straight into the block, bypassing this stream's position; the old content has already
  // been resized over.
  Stream.ReadBuffer(FData.data(), Size);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream File(FileName, fmOpenRead);
  LoadFromStream(File);
}

std::vector<std::uint8_t> TMemoryStream::TakeBytes() {
  std::vector<std::uint8_t> Bytes = std::move(FData);
  FData = {};
  // The storage now belongs to the returned vector, so the stream must stop pointing at it.
  SetPointer(nullptr, 0);
  FPosition = 0;
  return Bytes;
}

void TMemoryStream::AdoptBytes(std::vector<std::uint8_t>&& Bytes) {
  FData = std::move(Bytes);
  SetPointer(FData.data(), static_cast<std::int64_t>(FData.size()));
  FPosition = 0;
}

// ---- TReadOnlyMemoryStream ----

TReadOnlyMemoryStream::TReadOnlyMemoryStream(const void* Ptr, std::int64_t Size) {
  if (Size < 0 || (Ptr == nullptr && Size != 0)) {
    throw EStreamError(Format(SStreamSize, static_cast<long long>(Size)));
  }
  SetPointer(static_cast<const std::uint8_t*>(Ptr), Size);
}

std::int64_t TReadOnlyMemoryStream::Write(const void*, std::int64_t) { throw EWriteError(SWriteError); }

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& FileName, TFileMode Mode) {
  if (Mode == fmCreate) {
    FHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0) {
      throw EFCreateError(Format(SFCreateError, FileName.c_str()));
    }
  } else {
    FHandle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (FHandle < 0) {
      throw EFOpenError(Format(SFOpenError, FileName.c_str()));
    }
    // A folder opens for reading, but its "size" is anything up to 2^63: reading it would ask
    // for that much memory.
    struct stat Info {};
    if (::fstat(FHandle, &Info) == 0 && S_ISDIR(Info.st_mode)) {
      ::close(FHandle);
      // The destructor does not run when a constructor throws, so the descriptor has to be closed
      // here.
      FHandle = -1;
      throw EFOpenError(Format(SFOpenDirectory, FileName.c_str()));
    }
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) {
    ::close(FHandle);
  }
}

namespace {

// read() and write() may move less than asked before the end of the file, or be interrupted:
// both loop until the count is moved or no more can be.
template <class TPointer, class TTransfer>
std::int64_t TransferAll(TPointer Buffer, std::int64_t Count, TTransfer Transfer) {
  std::int64_t Done = 0;
  while (Done < Count) {
    // Each request is capped at 1 GiB, so a larger count simply takes more rounds.
    const auto Want = static_cast<std::size_t>(std::min<std::int64_t>(Count - Done, 1 << 30));
    const ssize_t N = Transfer(Buffer + Done, Want);
    if (N < 0 && errno == EINTR) {
      continue;
    }
    // End of file and a real error both stop the loop; the caller sees a short count, which
    // ReadBuffer and WriteBuffer turn into exceptions.
    if (N <= 0) {
      break;
    }
    Done += N;
  }
  return Done;
}

} // namespace

std::int64_t TFileStream::Read(void* Buffer, std::int64_t Count) {
  return TransferAll(static_cast<std::uint8_t*>(Buffer), Count,
                     [this](std::uint8_t* At, std::size_t Want) { return ::read(FHandle, At, Want); });
}

std::int64_t TFileStream::Write(const void* Buffer, std::int64_t Count) {
  return TransferAll(static_cast<const std::uint8_t*>(Buffer), Count,
                     [this](const std::uint8_t* At, std::size_t Want) { return ::write(FHandle, At, Want); });
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  const int Whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  const off_t Pos = ::lseek(FHandle, static_cast<off_t>(Offset), Whence);
  if (Pos < 0) {
    throw EStreamError(SSeekError);
  }
  return Pos;
}

void TFileStream::SetSize(std::int64_t NewSize) {
  if (NewSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0) {
    throw EStreamError(Format(SStreamSize, static_cast<long long>(NewSize)));
  }
  // ftruncate does not move the file offset. Shrinking a file from 100 to 40 bytes while at 70
  // moves the position to 40, as the memory stream does.
  if (GetPosition() > NewSize) {
    Seek(0, soEnd);
  }
}

} // namespace Platform
