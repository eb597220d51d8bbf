#pragma once
// Streams with exact reads: ReadBuffer delivers every byte asked for or throws EReadError.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Platform {

enum TSeekOrigin : std::uint8_t { soBeginning, soCurrent, soEnd };

class TStream {
public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Up to Count bytes; returns how many were read (0 at the end). Negative Count reads nothing.
  virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
  virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
  virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;
  // Streams that cannot be resized throw EStreamError.
  virtual void SetSize(std::int64_t NewSize);

  std::int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t Pos) { Seek(Pos, soBeginning); }
  // Seeks to the end and back; streams that know their size say so without moving.
  virtual std::int64_t GetSize();
  std::int64_t Remaining() { return GetSize() - GetPosition(); }

  // Exact transfers: EReadError / EWriteError ("Stream read error" / "Stream write error").
  // A negative Count fails too.
  void ReadBuffer(void* Buffer, std::int64_t Count);
  void WriteBuffer(const void* Buffer, std::int64_t Count);
  std::uint8_t ReadByte(); // exact read of one byte
  void WriteByte(std::uint8_t Value) { WriteBuffer(&Value, 1); }
  // Copies Count bytes from Source's position; Count 0 copies all of Source from its start.
  std::int64_t CopyFrom(TStream& Source, std::int64_t Count);
};

// A stream over one block of memory.
class TCustomMemoryStream : public TStream {
public:
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  // Leaves the position alone, so that asking the size of data that several images share (a
  // frame's LZW data) changes nothing in them.
  std::int64_t GetSize() override { return FSize; }
  const std::uint8_t* Memory() const { return FMemory; }
  std::span<const std::uint8_t> Bytes() const { return {FMemory, static_cast<std::size_t>(FSize)}; }
  void SaveToStream(TStream& Stream) const;
  void SaveToFile(const std::string& FileName) const;

protected:
  void SetPointer(const std::uint8_t* Ptr, std::int64_t Size);
  const std::uint8_t* FMemory = nullptr;
  std::int64_t FSize = 0;
  std::int64_t FPosition = 0;
};

// A growable, owned block. Growth keeps new bytes zero.
class TMemoryStream : public TCustomMemoryStream {
public:
  TMemoryStream() = default;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  void SetSize(std::int64_t NewSize) override; // EOutOfMemory when it cannot be allocated
  void Clear();
  std::uint8_t* Memory() { return FData.data(); }
  using TCustomMemoryStream::Memory;
  void LoadFromStream(TStream& Stream); // all of Stream from its start
  void LoadFromFile(const std::string& FileName);
  // Hands over the bytes without a copy; the stream is left empty.
  std::vector<std::uint8_t> TakeBytes();
  // Takes the bytes without a copy; position 0.
  void AdoptBytes(std::vector<std::uint8_t>&& Bytes);

private:
  std::vector<std::uint8_t> FData; // capacity may exceed FSize
};

// Reads bytes that somebody else owns and keeps alive for the stream's life (a resource).
class TReadOnlyMemoryStream : public TCustomMemoryStream {
public:
  TReadOnlyMemoryStream(const void* Ptr, std::int64_t Size);
  explicit TReadOnlyMemoryStream(std::span<const std::uint8_t> Bytes)
      : TReadOnlyMemoryStream(Bytes.data(), static_cast<std::int64_t>(Bytes.size())) {}
  std::int64_t Write(const void* Buffer, std::int64_t Count) override; // EWriteError
};

enum TFileMode : std::uint8_t { fmOpenRead, fmCreate };

class TFileStream : public TStream {
public:
  // fmOpenRead: EFOpenError when the file cannot be opened; fmCreate: EFCreateError.
  TFileStream(const std::string& FileName, TFileMode Mode);
  ~TFileStream() override;
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(std::int64_t NewSize) override;

private:
  int FHandle = -1;
};

} // namespace Platform
