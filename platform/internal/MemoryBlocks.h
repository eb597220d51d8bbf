#pragma once
// Zero-filled memory blocks of the utility pack.

#include <cstdint>

namespace Platform {

// A zero-filled block of Size bytes, or nullptr when Size is 0 or less. EOutOfMemory when it
// cannot be allocated.
void* AllocMemo(std::int64_t Size);
// Frees the block (when there is one) and clears the reference.
void FreeMemo(void*& Block);

} // namespace Platform
