#include "client/audio/PacketPool.h"

#include <cstddef>
#include <mutex>
#include <new>

namespace mrv {

namespace {

// Large enough for a shared block holding a packet and its reference counts.
constexpr size_t kBlockSize = 128;

struct PoolRecord {
    const size_t size;
    unsigned char* blocks = nullptr;
    uint32_t* stack = nullptr;
    uint32_t* reverse = nullptr;
    size_t inUse = 0;
    std::mutex mutex;

    explicit PoolRecord(size_t count) : size(count) {}

    // Under the mutex: the arrays on first use. They live to process exit, since a packet may be
    // released by any thread at any time.
    void Build()
    {
        if (blocks != nullptr) return;
        blocks = static_cast<unsigned char*>(::operator new(size * kBlockSize, std::align_val_t{16}));
        stack = new uint32_t[size];
        reverse = new uint32_t[size];
        for (size_t i = 0; i < size; ++i) stack[i] = reverse[i] = uint32_t(i);
    }
    bool Owns(const void* p) const
    {
        const auto* at = static_cast<const unsigned char*>(p);
        return blocks != nullptr && at >= blocks && at < blocks + size * kBlockSize;
    }
};

PoolRecord& Pool(PacketPoolId id)
{
    // Never destroyed: blocks may come back from threads still running at exit.
    static PoolRecord* task = new PoolRecord(8);
    static PoolRecord* result = new PoolRecord(2048);
    return id == PacketPoolId::Task ? *task : *result;
}

void* TakeBlock(PacketPoolId id, size_t bytes)
{
    PoolRecord& pool = Pool(id);
    if (bytes <= kBlockSize) {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.Build();
        if (pool.inUse < pool.size) {
            const uint32_t block = pool.stack[pool.inUse];
            pool.reverse[block] = uint32_t(pool.inUse);
            ++pool.inUse;
            return pool.blocks + size_t(block) * kBlockSize;
        }
    }
    return ::operator new(bytes);
}

void ReturnBlock(PacketPoolId id, void* p)
{
    PoolRecord& pool = Pool(id);
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (pool.Owns(p)) {
            const uint32_t block = uint32_t((static_cast<unsigned char*>(p) - pool.blocks) / kBlockSize);
            const uint32_t i = pool.reverse[block];
            const uint32_t last = pool.stack[pool.inUse - 1];
            pool.stack[i] = last;
            pool.reverse[last] = i;
            pool.stack[pool.inUse - 1] = block;
            pool.reverse[block] = uint32_t(pool.inUse - 1);
            --pool.inUse;
            return;
        }
    }
    ::operator delete(p);
}

template <class T>
struct PoolAllocator {
    using value_type = T;
    PacketPoolId pool;
    explicit PoolAllocator(PacketPoolId id) : pool(id) {}
    template <class U>
    PoolAllocator(const PoolAllocator<U>& other) : pool(other.pool)
    {
    }
    T* allocate(size_t n) { return static_cast<T*>(TakeBlock(pool, n * sizeof(T))); }
    void deallocate(T* p, size_t) { ReturnBlock(pool, p); }
    template <class U>
    bool operator==(const PoolAllocator<U>& other) const
    {
        return pool == other.pool;
    }
};

std::shared_ptr<PacketT> CreatePacket(PacketPoolId id, Array<uint8_t>&& bytes)
{
    auto packet = std::allocate_shared<PacketT>(PoolAllocator<PacketT>(id));
    packet->bytes = std::move(bytes);
    return packet;
}

}  // namespace

std::shared_ptr<PacketT> CreateTaskPacket(Array<uint8_t>&& bytes) { return CreatePacket(PacketPoolId::Task, std::move(bytes)); }
std::shared_ptr<PacketT> CreateResultPacket(Array<uint8_t>&& bytes)
{
    return CreatePacket(PacketPoolId::Result, std::move(bytes));
}

PacketPoolSnapshot SnapshotPacketPool(PacketPoolId id)
{
    PoolRecord& pool = Pool(id);
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.Build();
    PacketPoolSnapshot out;
    out.size = pool.size;
    out.inUse = pool.inUse;
    out.stack.assign(pool.stack, pool.stack + pool.size);
    out.reverse.assign(pool.reverse, pool.reverse + pool.size);
    return out;
}

bool IsPooledPacket(PacketPoolId id, const PacketT* packet)
{
    PoolRecord& pool = Pool(id);
    std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.Owns(packet);
}

}  // namespace mrv
