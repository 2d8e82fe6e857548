#include "playback/PicturePool.h"

#include "platform/PictureMemory.h"

namespace lumivo {

// Fresh memory for every reverse picture costs more than the decode itself
// (page faults on each new block), so the buffers go round from group to group.
BYTE* PicturePool::Take(int64_t bytes) {
    if (bytes != m_llBufferBytes)
        Release();  // another picture size: the pool's buffers do not fit
    m_llBufferBytes = bytes;
    if (!m_buffers.empty()) {
        BYTE* b = m_buffers.back();
        m_buffers.pop_back();
        return b;
    }
    // Until a picture has shown how much of its buffer it fills, the whole.
    const int64_t fill = m_llPictureFill > 0 ? m_llPictureFill : bytes;
    return AllocatePictureMemory(static_cast<size_t>(bytes), static_cast<size_t>(fill));
}

void PicturePool::GiveBack(BYTE* block, int64_t bytes) {
    if (bytes != m_llBufferBytes) {
        FreePictureMemory(block, static_cast<size_t>(bytes));
        return;
    }
    m_buffers.push_back(block);
}

void PicturePool::Release() {
    DropForward();
    for (BYTE* b : m_buffers)
        FreePictureMemory(b, static_cast<size_t>(m_llBufferBytes));
    m_buffers.clear();
    m_llBufferBytes = 0;
    m_llPictureFill = 0;
}

BYTE* PicturePool::Forward(int64_t bytes) {
    if (m_pForward == nullptr || m_llForwardBytes != bytes) {
        DropForward();
        // Reverse play keeps its pictures in another form than forward play
        // decodes into (the decoder's own planes): the pool's buffers stay
        // for the next reverse run.
        if (bytes == m_llBufferBytes && !m_buffers.empty()) {
            m_pForward = m_buffers.back();
            m_buffers.pop_back();
        } else {
            m_pForward = AllocatePictureMemory(static_cast<size_t>(bytes), static_cast<size_t>(bytes));
        }
        m_llForwardBytes = m_pForward ? bytes : 0;
    }
    return m_pForward;
}

void PicturePool::DropForward() {
    BYTE* block = m_pForward;
    m_pForward = nullptr;
    if (block)
        GiveBack(block, m_llForwardBytes);
    m_llForwardBytes = 0;
}

}  // namespace lumivo
