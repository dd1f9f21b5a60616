// Pools of objects in chunks that never move: the first chunk holds 512 objects and each new
// chunk as many as all earlier ones together. Taking and returning a slot are index swaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include "core/assert/Assert.h"

namespace mrv {

inline constexpr uint64_t kPoolFirstChunk = 512;
inline constexpr uint64_t kPoolAlignment = 16;

// T provides ResetForPool() (called when its slot is emptied or returned).
template <typename T>
class ChunkedPool {
public:
    struct Chunk {
        T* objects = nullptr;
        uint64_t* order = nullptr;      // slots in use first, then the free slots in hand-out order
        uint64_t* positions = nullptr;  // index of each slot in `order`
        uint64_t used = 0;
        uint64_t capacity = 0;

        bool Contains(const T* object) const {
            return capacity && object >= objects && object < objects + capacity;
        }
    };

    explicit ChunkedPool(uint64_t firstChunk = kPoolFirstChunk, uint64_t alignment = kPoolAlignment)
        : m_alignment(alignment) {
        AddChunk(firstChunk);
    }
    ~ChunkedPool() {
        for (size_t i = 0; i < m_chunkCount; ++i) {
            DestroyChunk(m_chunks[i]);
        }
        ::operator delete(m_chunks, std::align_val_t{16});
    }
    ChunkedPool(const ChunkedPool&) = delete;
    ChunkedPool& operator=(const ChunkedPool&) = delete;

    // Never fails: adds a chunk when every chunk is full. The object keeps what it held; the
    // taker initialises it.
    T* Allocate() {
        for (size_t i = 0; i < m_chunkCount; ++i) {
            if (T* object = Take(m_chunks[i])) {
                return object;
            }
        }
        uint64_t total = 0;
        for (size_t i = 0; i < m_chunkCount; ++i) {
            total += m_chunks[i].capacity;
        }
        AddChunk(total ? total : kPoolFirstChunk);
        return Take(m_chunks[m_chunkCount - 1]);
    }

    // Returns an object to its chunk; the freed slot is the next one this chunk hands out.
    void Free(T* object) {
        if (!object) {
            return;
        }
        Chunk* chunk = FindChunk(object);
        MRV_CHECK_MSG(chunk != nullptr, "object returned to a pool that does not hold it");
        object->ResetForPool();
        const uint64_t s = static_cast<uint64_t>(object - chunk->objects);
        const uint64_t i = chunk->positions[s];
        MRV_CHECK(i < chunk->used);
        const uint64_t t = chunk->order[chunk->used - 1];
        chunk->positions[t] = i;
        chunk->order[i] = t;
        chunk->order[chunk->used - 1] = s;
        chunk->positions[s] = chunk->used - 1;
        --chunk->used;
    }

    // Empties every chunk; the chunks keep their storage.
    void Clear() {
        for (size_t i = 0; i < m_chunkCount; ++i) {
            ClearChunk(m_chunks[i]);
        }
    }

    bool Contains(const T* object) const { return const_cast<ChunkedPool*>(this)->FindChunk(object) != nullptr; }
    size_t ChunkCount() const { return m_chunkCount; }
    const Chunk& GetChunk(size_t i) const { return m_chunks[i]; }
    uint64_t UsedCount() const {
        uint64_t n = 0;
        for (size_t i = 0; i < m_chunkCount; ++i) {
            n += m_chunks[i].used;
        }
        return n;
    }

    static void ClearChunk(Chunk& chunk) {
        for (uint64_t i = 0; i < chunk.used; ++i) {
            chunk.objects[chunk.order[i]].ResetForPool();
        }
        for (uint64_t i = 0; i < chunk.capacity; ++i) {
            chunk.order[i] = i;
        }
        chunk.used = 0;
    }

    // Sets a chunk up for `capacity` objects, keeping its arrays when the capacity is unchanged.
    void InitChunk(Chunk& chunk, uint64_t capacity) {
        if (chunk.capacity) {
            ClearChunk(chunk);
        }
        if (capacity == 0) {
            if (chunk.capacity == 0) {
                chunk.used = 0;
            }
            return;
        }
        if (capacity != chunk.capacity) {
            FreeArrays(chunk);
            chunk.objects = static_cast<T*>(::operator new(capacity * sizeof(T), std::align_val_t{m_alignment}));
            for (uint64_t i = 0; i < capacity; ++i) {
                ::new (&chunk.objects[i]) T();
            }
            chunk.order = static_cast<uint64_t*>(::operator new(capacity * sizeof(uint64_t)));
            chunk.positions = static_cast<uint64_t*>(::operator new(capacity * sizeof(uint64_t)));
            chunk.capacity = capacity;
        }
        for (uint64_t i = 0; i < capacity; ++i) {
            chunk.order[i] = i;
            chunk.positions[i] = i;
        }
        chunk.used = 0;
    }

private:
    T* Take(Chunk& chunk) {
        if (chunk.used >= chunk.capacity) {
            return nullptr;
        }
        const uint64_t s = chunk.order[chunk.used];
        chunk.positions[s] = chunk.used;
        ++chunk.used;
        return &chunk.objects[s];
    }

    Chunk* FindChunk(const T* object) {
        for (size_t i = 0; i < m_chunkCount; ++i) {
            if (m_chunks[i].Contains(object)) {
                return &m_chunks[i];
            }
        }
        return nullptr;
    }

    void AddChunk(uint64_t capacity) {
        if (m_chunkCount == m_chunkCapacity) {
            const size_t newCapacity = m_chunkCapacity ? m_chunkCapacity * 2 : 1;
            Chunk* grown = static_cast<Chunk*>(::operator new(newCapacity * sizeof(Chunk), std::align_val_t{16}));
            for (size_t i = 0; i < m_chunkCount; ++i) {
                ::new (&grown[i]) Chunk(m_chunks[i]);  // the chunk records move, the objects do not
            }
            ::operator delete(m_chunks, std::align_val_t{16});
            m_chunks = grown;
            m_chunkCapacity = newCapacity;
        }
        Chunk* chunk = ::new (&m_chunks[m_chunkCount]) Chunk();
        ++m_chunkCount;
        InitChunk(*chunk, capacity);
    }

    void FreeArrays(Chunk& chunk) {
        if (chunk.objects) {
            for (uint64_t i = 0; i < chunk.capacity; ++i) {
                chunk.objects[i].~T();
            }
            ::operator delete(chunk.objects, std::align_val_t{m_alignment});
        }
        ::operator delete(chunk.order);
        ::operator delete(chunk.positions);
        chunk = Chunk();
    }

    void DestroyChunk(Chunk& chunk) {
        if (chunk.capacity) {
            ClearChunk(chunk);
        }
        FreeArrays(chunk);
    }

    Chunk* m_chunks = nullptr;
    size_t m_chunkCount = 0;
    size_t m_chunkCapacity = 0;
    uint64_t m_alignment;
};

// A process-wide pool that recording threads and the render thread may both use.
template <typename T>
class SharedChunkedPool {
public:
    T* Allocate() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pool.Allocate();
    }
    void Free(T* object) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pool.Free(object);
    }
    bool Contains(const T* object) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pool.Contains(object);
    }
    uint64_t UsedCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pool.UsedCount();
    }

private:
    std::mutex m_mutex;
    ChunkedPool<T> m_pool;
};

}  // namespace mrv
