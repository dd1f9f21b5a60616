// One frame's recording: the commands in order, the frame's command memory (an 8 MiB arena
// reset when the buffer is reused two frames later), the objects the frame keeps alive, the
// per-frame part pools and the fence the replay waits for.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "hal/render/OGL/caches/ChunkedPool.h"
#include "hal/render/OGL/caches/RenderCallable.h"
#include "hal/render/OGL/caches/RenderItemParts.h"
#include "heap/LinearAllocator.h"

namespace mrv {

inline constexpr uint64_t kCommandArenaSize = 8u << 20;

// One recorded command, packed in the command list's chunks: this header, then (for captures
// that need them) the copy and destroy functions, then the capture itself. Records are 8-byte
// aligned and as short as their capture allows, since the render thread reads each one from the
// recording thread's cache.
struct RenderCommand {
    RenderCallable::InvokeFn invoke;
    uint32_t generation;  // low bits of the main context generation at recording time (2 without one)
    uint16_t size;        // bytes of the whole record, a multiple of 8
    uint8_t id;           // HalCommand, for the name table
    uint8_t hasLifetime;

    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kLifetimeHeaderSize = 32;

    RenderCallable::CopyFn Copy() const {
        return hasLifetime ? reinterpret_cast<const RenderCallable::CopyFn*>(this + 1)[0] : nullptr;
    }
    RenderCallable::DestroyFn Destroy() const {
        return hasLifetime ? reinterpret_cast<const RenderCallable::DestroyFn*>(this + 1)[1] : nullptr;
    }
    void* Storage() {
        return reinterpret_cast<unsigned char*>(this) + (hasLifetime ? kLifetimeHeaderSize : kHeaderSize);
    }
    void Invoke(DeferredRenderContext_OGL& context) { invoke(Storage(), context); }
    bool IsGeneration(uint64_t g) const { return generation == static_cast<uint32_t>(g); }
};
static_assert(sizeof(RenderCommand) == 16);

struct CommandMemoryBlock {
    uint64_t size = 0;
    void* pointer = nullptr;
    uint32_t heapAllocated = 0;
};

// Release mode 0: dropped on the render thread after the frame's replay (objects that own GL
// objects); other modes: dropped on the recording thread when the buffer is reused.
struct KeepAliveEntry {
    std::shared_ptr<void> object;
    int32_t mode = 0;
};

// Asks for a cache line in the state a store needs (PREFETCHW, which x86-64 CPUs without it
// run as a no-op), so the line is not fetched shared first and then upgraded; plain builds of
// __builtin_prefetch emit a read prefetch only.
inline void PrefetchForWrite(const void* p) {
#if defined(__x86_64__)
    __asm__ volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p, 1, 3);
#endif
}

// The commands of one frame, packed one after another in chunks of memory that never move and
// are kept from frame to frame: recording a command copies its capture once and allocates
// nothing after the first frames.
class CommandList {
public:
    static constexpr size_t kChunkSize = 256u << 10;
    static constexpr size_t kPrefetchAhead = 512;

    CommandList() = default;
    ~CommandList();
    CommandList(const CommandList&) = delete;
    CommandList& operator=(const CommandList&) = delete;

    template <typename F>
    void Emplace(uint64_t generation, uint32_t id, F&& function) {
        using Fn = std::decay_t<F>;
        constexpr bool trivial = std::is_trivially_copyable_v<Fn> && std::is_trivially_destructible_v<Fn>;
        constexpr uint32_t header = trivial ? RenderCommand::kHeaderSize : RenderCommand::kLifetimeHeaderSize;
        constexpr uint32_t size = header + ((static_cast<uint32_t>(sizeof(Fn)) + 7u) & ~7u);
        RenderCommand* c = static_cast<RenderCommand*>(Reserve(size, alignof(Fn) > 8));
        c->generation = static_cast<uint32_t>(generation);
        c->size = static_cast<uint16_t>(size);
        c->id = static_cast<uint8_t>(id);
        c->hasLifetime = trivial ? 0 : 1;
        RenderCallable::CopyFn copy;
        RenderCallable::DestroyFn destroy;
        RenderCallable::Emplace(reinterpret_cast<unsigned char*>(c) + header, c->invoke, copy, destroy,
                                std::forward<F>(function));
        if constexpr (!trivial) {
            reinterpret_cast<RenderCallable::CopyFn*>(c + 1)[0] = copy;
            reinterpret_cast<RenderCallable::DestroyFn*>(c + 1)[1] = destroy;
            ++m_lifetimes;
        }
        ++m_count;
    }
    void Append(uint64_t generation, uint32_t id, const RenderCallable& callable);
    // Moves every command of `other` to the end, in order, and empties it.
    void TakeFrom(CommandList& other);
    // Destroys every command; the chunks stay.
    void Clear();

    size_t Size() const { return m_count; }
    size_t ReservedBytes() const;

    // Records per batch of ForEachInBatches: what the replay has asked for ahead.
    static constexpr size_t kBatchBytes = kPrefetchAhead;

    // Visits every command in order while `visit` answers true.
    template <typename F>
    void ForEach(F&& visit) {
        for (size_t i = 0; i <= m_current && i < m_chunks.size(); ++i) {
            unsigned char* p = m_chunks[i].data;
            if (!VisitRecords(p, p + m_chunks[i].used, visit)) {
                return;
            }
        }
    }

    // As ForEach, with `stay` asked before each batch of about kBatchBytes of records instead
    // of anything per command; once it answers false, the commands left go to `rest`, and
    // `stay` is not asked again.
    template <typename Visit, typename Stay, typename Rest>
    void ForEachInBatches(Visit&& visit, Stay&& stay, Rest&& rest) {
        bool staying = true;
        for (size_t i = 0; i <= m_current && i < m_chunks.size(); ++i) {
            unsigned char* p = m_chunks[i].data;
            unsigned char* const end = p + m_chunks[i].used;
            while (p < end) {
                staying = staying && stay();
                if (!staying) {
                    if (!VisitRecords(p, end, rest)) {
                        return;
                    }
                    break;
                }
                unsigned char* const stop = static_cast<size_t>(end - p) > kBatchBytes ? p + kBatchBytes : end;
                if (!VisitRecords(p, stop, visit)) {
                    return;
                }
            }
        }
    }

private:
    // The commands from p on, up to the first that starts at or after stop; p is left past the
    // last one visited. False when `visit` answered false.
    template <typename F>
    [[gnu::always_inline]] static bool VisitRecords(unsigned char*& p, unsigned char* stop, F& visit) {
        while (p < stop) {
            RenderCommand* c = reinterpret_cast<RenderCommand*>(p);
            // The records come from the recording thread's cache: ask for them ahead.
            __builtin_prefetch(p + kPrefetchAhead, 0, 3);
            p += c->size;
            if (!visit(*c)) {
                return false;
            }
        }
        return true;
    }

    struct Chunk {
        unsigned char* data;
        size_t capacity;
        size_t used;
    };

    // align16: the capture needs 16-byte alignment; the previous record absorbs the padding.
    void* Reserve(size_t size, bool align16) {
        if (!m_chunks.empty()) {
            Chunk& c = m_chunks[m_current];
            const size_t pad = (align16 && (c.used & 15u)) ? 8u : 0u;
            if (c.capacity - c.used >= size + pad) {
                if (pad) {
                    m_last->size = static_cast<uint16_t>(m_last->size + pad);
                    c.used += pad;
                }
                unsigned char* p = c.data + c.used;
                c.used += size;
                m_last = reinterpret_cast<RenderCommand*>(p);
                // The line a few records on was last read by the render thread: ask for it
                // for writing before the store does (a hint; past the chunk's end it is a no-op).
                PrefetchForWrite(p + kPrefetchAhead);
                return p;
            }
        }
        void* p = ReserveSlow(size);
        m_last = static_cast<RenderCommand*>(p);
        return p;
    }
    void* ReserveSlow(size_t size);

    std::vector<Chunk> m_chunks;
    RenderCommand* m_last = nullptr;  // the record written last, in the current chunk
    size_t m_current = 0;
    size_t m_count = 0;
    size_t m_lifetimes = 0;  // records with copy and destroy functions
};

class DeferredCommandBuffer : public LinearAllocator {
public:
    DeferredCommandBuffer();
    ~DeferredCommandBuffer() override;

    // Recording thread, at the BeginFrame that takes the buffer again: frees heap command memory,
    // empties the pools, destroys the commands, drops the mode-1 references and resets the arena.
    // Mode-0 references still held (the frame was never replayed) are moved to `carryOver`.
    void Recycle(std::vector<KeepAliveEntry>& carryOver);
    // Render thread: drops every mode-0 reference.
    void ReleaseRenderThreadReferences();

    CommandList m_commands;
    std::vector<CommandMemoryBlock> m_staging;
    uint64_t m_fence = 0;  // GLsync, 1 for a flush-only fence, 0 for none
    ChunkedPool<RenderGeometry> m_geometryPool;
    ChunkedPool<RenderStateSet> m_stateSetPool;
    ChunkedPool<ShaderBindingSet> m_bindingSetPool;
    ChunkedPool<RenderTargetSetup> m_targetSetupPool;
    std::vector<KeepAliveEntry> m_keepAlive;
    std::vector<uintptr_t> m_keptAddresses;  // sorted at hand-over
    uint64_t m_frameNumber = 0;
    // The frame repeats the picture on screen: its replay runs every command but the draws and
    // clears, and no buffer swap follows.
    bool m_dropDraws = false;
};

}  // namespace mrv
