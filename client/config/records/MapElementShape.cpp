// The map-element shape pool, made on first use and kept until exit.
#include "client/config/records/MapElementShape.h"

#include <mutex>

#include "heap/FixedObjectPool.h"

#ifndef MRV_PLAIN_POOLS
#define MRV_PLAIN_POOLS 0
#endif

namespace mrv {

namespace {

// The mutex guards both the slots and the created flag, so a caller takes it before touching
// either.
struct ShapePool {
    std::mutex mutex;
    FixedObjectPool<MapElementShape> shapes;
    bool created = false;

    // Under the mutex.
    void EnsureCreated()
    {
        if (!created) {
            shapes.Reset(MapElementShape::kPoolCapacity, MapElementShape::kPoolAlignment);
            created = true;
        }
    }
};

ShapePool& Pool()
{
    // Allocated with new and never deleted, so a shape released by a static object's destructor at
    // exit still finds a live mutex and pool.
    static ShapePool* pool = new ShapePool();
    return *pool;
}

}  // namespace

void MapElementShape::FreeBuffers()
{
    m_text = ByteString();
    m_first = Array<int32_t>();
    m_second = Array<int32_t>();
    m_points.Release();
    // Swapping with an empty temporary frees the storage, whereas clear() would keep the capacity.
    std::vector<Point>().swap(points);
    std::vector<uint32_t>().swap(edgePalette);
    std::vector<int32_t>().swap(edgeColourIndex);
    std::vector<int32_t>().swap(triangles);
}

void MapElementShape::SetDefaults()
{
    FreeBuffers();
    // The inverted limits make the first point in MapElementType::PostDecode replace all four
    // bounds.
    minX = minY = std::numeric_limits<int32_t>::max();
    maxX = maxY = std::numeric_limits<int32_t>::min();
    fillColour = 0;
    auxBytes[0] = auxBytes[1] = auxBytes[2] = -1;
}

MapElementShape* MapElementShape::Create(Handle& handle)
{
    ShapePool& pool = Pool();
    MapElementShape* shape;
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.EnsureCreated();
        // Sanitizer builds see every shape as a heap block of its own.
        shape = MRV_PLAIN_POOLS ? nullptr : pool.shapes.Acquire();
    }
    handle.flags[0] = 0;
    if (shape == nullptr) {
        shape = new MapElementShape();
        // Delete reads this flag to choose between delete and the pool, so it has to stay with the
        // record.
        handle.flags[1] = 1;
    } else {
        handle.flags[1] = 0;
    }
    // A reused slot can hold an earlier shape's values. The slot already belongs to this caller,
    // so the reset needs no lock.
    shape->SetDefaults();
    handle.record = shape;
    return shape;
}

void MapElementShape::Delete(const uint8_t (&handleFlags)[2], MapElementShape* record)
{
    if (record == nullptr) {
        return;
    }
    // The buffers go before the lock is taken.
    record->FreeBuffers();
    if (handleFlags[1] != 0) {
        delete record;
        return;
    }
    ShapePool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.shapes.Release(record);
}

void MapElementShape::Delete(Handle& handle)
{
    Delete(handle.flags, handle.record);
    handle.record = nullptr;
}

void MapElementShapePool::Reset(int32_t capacity, size_t alignment)
{
    ShapePool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.shapes.Reset(capacity, alignment);
    // Marks the pool as made, or the next EnsureCreated would reset it to the default capacity and
    // free the slots again.
    pool.created = true;
}

int32_t MapElementShapePool::Live()
{
    ShapePool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.shapes.Live();
}

int32_t MapElementShapePool::Capacity()
{
    ShapePool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.EnsureCreated();
    return pool.shapes.Capacity();
}

}  // namespace mrv
