#pragma once
// Picture buffers of the engine: reverse play's queued pictures give theirs
// back to the pool that the next decodes take from, and forward play decodes
// every picture into one buffer taken from it. The pool is kept from one
// reverse run to the next and across recordings, and released on a stop,
// with the media object and for another picture size.
#include <cstdint>
#include <vector>

#include "platform/WinTypes.h"

namespace lumivo {

class PicturePool {
public:
    PicturePool() = default;
    ~PicturePool() { Release(); }
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    BYTE* Take(int64_t bytes);
    void GiveBack(BYTE* block, int64_t bytes);
    void Release();
    // Bytes a decoded picture filled: what a new buffer is made resident for.
    void NoteFill(int64_t bytes) { m_llPictureFill = bytes; }
    // The buffer forward play decodes into, of the given size.
    BYTE* Forward(int64_t bytes);
    void DropForward();

private:
    // Buffers of one picture size, each once held by a queued picture, so
    // the pool and the queues together never hold more than the queues did.
    std::vector<BYTE*> m_buffers;
    int64_t m_llBufferBytes = 0;
    int64_t m_llPictureFill = 0;
    BYTE* m_pForward = nullptr;
    int64_t m_llForwardBytes = 0;
};

}  // namespace lumivo
