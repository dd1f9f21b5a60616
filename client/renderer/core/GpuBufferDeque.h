// Per-draw GPU vertex buffers of geometry rebuilt on the CPU every frame: each draw pushes a
// slot and fills its buffer; the slot retires 7 frame ends later, when no frame in flight can
// still read it, and its buffer goes back to the HAL's recycle pool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "hal/render/OGL/resources/TypedBuffers_OGL.h"

namespace mrv {

class GpuBufferDeque {
public:
    static constexpr size_t kSlotsPerBlock = 7;
    static constexpr int32_t kFramesToLive = 6;

    struct Slot {
        VertexBuffer_OGL buffer;
        int32_t framesToLive = kFramesToLive;
    };

    GpuBufferDeque();
    ~GpuBufferDeque() { Clear(); }
    GpuBufferDeque(const GpuBufferDeque&) = delete;
    GpuBufferDeque& operator=(const GpuBufferDeque&) = delete;

    // Appends a slot without a GL buffer, stamped with the current context generation; the
    // caller creates its buffer.
    Slot& PushBack();
    // Releases the front slot's buffer (recycle pool or destruction) and removes it.
    void PopFront();
    // Releases every slot's buffer; keeps one block to restart in.
    void Clear();
    // One frame end: every counter goes down by one, then expired slots leave from the front.
    void Age();

    bool Empty() const { return m_size == 0; }
    size_t Size() const { return m_size; }
    size_t BlockCount() const { return m_blocks.size(); }
    Slot& Back();
    Slot& Front();
    Slot& At(size_t i);

private:
    using Block = std::array<Slot, kSlotsPerBlock>;

    std::deque<std::unique_ptr<Block>> m_blocks;
    size_t m_first = 0;  // index of the front slot in the first block
    size_t m_size = 0;
};

}  // namespace mrv
