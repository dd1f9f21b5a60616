/*
 * Stores slots in heap blocks of seven, addressed by a running offset into the first block, so
 * pushes and pops never move a live slot and references to it hold. Pushing fills the back, ageing
 * pops the front, and a popped slot is reset so that the last block can be reused.
 */
#include "client/renderer/core/GpuBufferDeque.h"

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/BufferRecyclePool_OGL.h"

namespace mrv {

namespace {

void ResetSlot(GpuBufferDeque::Slot& slot) {
    ReleaseToPool(slot.buffer);
    slot.buffer.m_generation = GetContextGeneration();
    slot.buffer.m_name = 0;
    slot.buffer.m_size = 0;
    slot.buffer.m_capacity = 0;
    slot.buffer.m_flags = 0;
    slot.framesToLive = GpuBufferDeque::kFramesToLive;
}

}  // namespace

GpuBufferDeque::GpuBufferDeque() { m_blocks.push_back(std::make_unique<Block>()); }

GpuBufferDeque::Slot& GpuBufferDeque::At(size_t i) {
    // With m_first at 5, i = 4 gives index 9, which is slot 2 of block 1.
    const size_t index = m_first + i;
    return (*m_blocks[index / kSlotsPerBlock])[index % kSlotsPerBlock];
}

GpuBufferDeque::Slot& GpuBufferDeque::Front() { return At(0); }
GpuBufferDeque::Slot& GpuBufferDeque::Back() { return At(m_size - 1); }

GpuBufferDeque::Slot& GpuBufferDeque::PushBack() {
    if (m_first + m_size == m_blocks.size() * kSlotsPerBlock) {
        m_blocks.push_back(std::make_unique<Block>());
    }
    ++m_size;
    Slot& slot = Back();
    slot.buffer.m_generation = GetContextGeneration();
    slot.framesToLive = kFramesToLive;
    return slot;
}

void GpuBufferDeque::PopFront() {
    if (m_size == 0) {
        return;
    }
    ResetSlot(Front());
    ++m_first;
    --m_size;
    if (m_first == kSlotsPerBlock) {
        m_first = 0;
        if (m_blocks.size() > 1) {
            m_blocks.pop_front();
        }
    }
    if (m_size == 0) {
        m_first = 0;
        while (m_blocks.size() > 1) {
            m_blocks.pop_back();
        }
    }
}

void GpuBufferDeque::Clear() {
    while (m_size > 0) {
        PopFront();
    }
}

void GpuBufferDeque::Age() {
    for (size_t i = 0; i < m_size; ++i) {
        --At(i).framesToLive;
    }
    // Slots start with the same count and are pushed in order, so the front one expires first and
    // the loop can stop there. A count of 6 reaches 0 after six calls and -1, which pops the slot,
    // on the seventh.
    while (m_size > 0 && Front().framesToLive < 0) {
        PopFront();
    }
}

}  // namespace mrv
