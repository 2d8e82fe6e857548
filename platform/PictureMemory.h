#pragma once
// Memory for decoded pictures that are kept for a while (reverse play's
// queues). A block is mapped at its own size, or at whole huge pages when
// they fit it closely, on small pages, and the bytes about to be written are
// made resident in one step: fresh memory faulted in page by page as a
// decoder first writes it costs more than the decoding.
#include <cstddef>
#include <cstdint>

#include "platform/WinTypes.h"

namespace lumivo {

// A block of bytes, its first `resident` bytes already backed by memory
// (0: backed as they are first touched); nullptr when there is no memory.
BYTE* AllocatePictureMemory(size_t bytes, size_t resident);
// Releases a block of AllocatePictureMemory; bytes is the size it was made with.
void FreePictureMemory(BYTE* block, size_t bytes);

// Blocks made since the process started, and those not yet released: what
// shows whether callers keep their blocks or make new ones.
struct PictureMemoryCounts {
    long made = 0;
    long live = 0;
    int64_t liveBytes = 0;  // the sizes the live blocks were made with
    int64_t peakBytes = 0;  // the most liveBytes reached since the last ResetPictureMemoryPeak
};
PictureMemoryCounts GetPictureMemoryCounts();
// The peak starts again from the bytes live now.
void ResetPictureMemoryPeak();

}  // namespace lumivo
