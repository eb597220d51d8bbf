#include "platform/internal/MemoryBlocks.h"

#include <cstdlib>

#include "platform/Exceptions.h"

namespace Platform {

void* AllocMemo(std::int64_t Size) {
  if (Size <= 0) {
    return nullptr;
  }
  // Blocks hold pictures, and no picture buffer may exceed the limit; refusing here also
  // keeps an absurd size from reaching the allocator at all.
  if (Size > MaxImageBytes) {
    throw EOutOfMemory(SOutOfMemory);
  }
  void* Block = std::calloc(static_cast<std::size_t>(Size), 1);
  if (Block == nullptr) {
    throw EOutOfMemory(SOutOfMemory);
  }
  return Block;
}

void FreeMemo(void*& Block) {
  std::free(Block);
  Block = nullptr;
}

} // namespace Platform
