// Command lists and the per-frame buffer's recycling.
#include "hal/render/OGL/device/DeferredCommandBuffer.h"

#include <cstring>
#include <new>

#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

// Clear has to come first: the destroy functions work on captures that still lie in the chunks.
// The chunks were allocated 16-byte aligned and are freed with the same alignment.
CommandList::~CommandList() {
    Clear();
    for (Chunk& c : m_chunks) {
        ::operator delete(c.data, std::align_val_t{16});
    }
}

void* CommandList::ReserveSlow(size_t size) {
    // Chunks kept from earlier frames are tried before a new one is allocated. One that is too
    // small is passed over with used at 0, so ForEach finds no records in it. The tail of the
    // chunk just left stays outside its used count and is never visited: with 262104 of 262144
    // bytes used, a 64-byte record goes to the next chunk.
    while (!m_chunks.empty() && m_current + 1 < m_chunks.size()) {
        ++m_current;
        Chunk& c = m_chunks[m_current];
        c.used = 0;
        if (c.capacity >= size) {
            c.used = size;
            return c.data;
        }
    }
    const size_t capacity = size > kChunkSize ? size : kChunkSize;
    Chunk chunk{static_cast<unsigned char*>(::operator new(capacity, std::align_val_t{16})), capacity, size};
    m_chunks.push_back(chunk);
    m_current = m_chunks.size() - 1;
    return chunk.data;
}

// Counts capacity, not use, so Clear does not lower the result.
size_t CommandList::ReservedBytes() const {
    size_t n = 0;
    for (const Chunk& c : m_chunks) {
        n += c.capacity;
    }
    return n;
}

void CommandList::Append(uint64_t generation, uint32_t id, const RenderCallable& callable) {
    const bool lifetime = callable.copy != nullptr || callable.destroy != nullptr;
    const uint32_t header = lifetime ? RenderCommand::kLifetimeHeaderSize : RenderCommand::kHeaderSize;
    const uint32_t size = header + static_cast<uint32_t>(kRenderCallableStorage);
    // The callable's type is erased here, so 16-byte alignment is requested for every record. Both
    // header sizes are multiples of 16, which leaves the storage aligned as well.
    RenderCommand* c = static_cast<RenderCommand*>(Reserve(size, true));
    c->invoke = callable.invoke;
    c->generation = static_cast<uint32_t>(generation);
    c->size = static_cast<uint16_t>(size);
    c->id = static_cast<uint8_t>(id);
    c->hasLifetime = lifetime ? 1 : 0;
    if (lifetime) {
        // c + 1 is 16 bytes in: copy lands at offset 16, destroy at 24 and the capture at 32.
        reinterpret_cast<RenderCallable::CopyFn*>(c + 1)[0] = callable.copy;
        reinterpret_cast<RenderCallable::DestroyFn*>(c + 1)[1] = callable.destroy;
        ++m_lifetimes;
    }
    RenderCallable::CopyStorage(callable.copy, callable.storage, c->Storage());
    ++m_count;
}

void CommandList::TakeFrom(CommandList& other) {
    other.ForEach([this](RenderCommand& from) {
        // Same alignment as the source record, so 16-aligned captures stay 16-aligned.
        const bool align16 = (reinterpret_cast<uintptr_t>(from.Storage()) & 15u) == 0;
        RenderCommand* to = static_cast<RenderCommand*>(Reserve(from.size, align16));
        const uint32_t header = from.hasLifetime ? RenderCommand::kLifetimeHeaderSize : RenderCommand::kHeaderSize;
        // For a 32-byte header this also brings the copy and destroy pointers across, which
        // from.Copy() and later Clear rely on.
        std::memcpy(to, &from, header);
        to->size = from.size;
        if (from.hasLifetime) {
            ++m_lifetimes;
        }
        if (RenderCallable::CopyFn copy = from.Copy()) {
            copy(from.Storage(), to->Storage());
        } else {
            // from.size may include 8 bytes of padding absorbed for the record after it; they are
            // copied along, so the size stays valid for stepping to the next record.
            std::memcpy(to->Storage(), from.Storage(), from.size - header);
        }
        ++m_count;
        return true;
    });
    // The captures were copied, not relocated, so the originals still need their own destroy
    // calls, which Clear makes.
    other.Clear();
}

void CommandList::Clear() {
    // Only records with a destroy function need a visit: a list of plain captures is not read
    // again (its memory was last the render thread's).
    if (m_lifetimes != 0) {
        ForEach([](RenderCommand& c) {
            if (RenderCallable::DestroyFn destroy = c.Destroy()) {
                destroy(c.Storage());
            }
            return true;
        });
    }
    m_lifetimes = 0;
    for (Chunk& c : m_chunks) {
        c.used = 0;
    }
    m_current = 0;
    m_count = 0;
}

DeferredCommandBuffer::DeferredCommandBuffer() : LinearAllocator(kCommandArenaSize, 0) {}

DeferredCommandBuffer::~DeferredCommandBuffer() {
    m_keptAddresses.clear();
    m_keepAlive.clear();
    const RenderDevice_OGL* device = GetRenderDevice();
    // 0 and 1 are markers rather than sync handles, so only larger values may reach GL.
    if (m_fence > 1 && device && device->m_hasSyncObjects && gl.IsSync &&
        gl.IsSync(reinterpret_cast<GLsync>(m_fence))) {
        gl.DeleteSync(reinterpret_cast<GLsync>(m_fence));
    }
    m_fence = 0;
    for (CommandMemoryBlock& block : m_staging) {
        if (block.heapAllocated) {
            ::operator delete(block.pointer, std::align_val_t{16});
        }
    }
    m_staging.clear();
    m_commands.Clear();
}

void DeferredCommandBuffer::Recycle(std::vector<KeepAliveEntry>& carryOver) {
    for (KeepAliveEntry& e : m_keepAlive) {
        // Entries already released on the render thread are null and are skipped. Moving the
        // others out leaves null entries, so the clear below drops only references of other modes.
        if (e.object && e.mode == 0) {
            carryOver.push_back(std::move(e));
        }
    }
    for (CommandMemoryBlock& block : m_staging) {
        if (block.heapAllocated) {
            ::operator delete(block.pointer, std::align_val_t{16});
        }
    }
    m_staging.clear();
    m_geometryPool.Clear();
    m_stateSetPool.Clear();
    m_bindingSetPool.Clear();
    m_targetSetupPool.Clear();
    m_commands.Clear();
    m_keepAlive.clear();
    m_keptAddresses.clear();
    // Left set, it would make the next frame recorded here lose its draws.
    m_dropDraws = false;
    // Comes after m_commands.Clear, so destroy functions run before the arena memory is given out
    // again.
    Reset();
}

void DeferredCommandBuffer::ReleaseRenderThreadReferences() {
    for (KeepAliveEntry& e : m_keepAlive) {
        if (e.mode == 0) {
            // The emptied entry stays in the vector, which Recycle clears later.
            e.object.reset();
        }
    }
}

}  // namespace mrv
