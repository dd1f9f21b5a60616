// Recycle pools of dynamic buffers: storage by capacity, ageing, teardown, and the create and
// release pair of each buffer kind.
#include "hal/render/OGL/resources/BufferRecyclePool_OGL.h"

#include <GL/glew.h>

#include <iterator>
#include <type_traits>
#include <utility>

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

// Keeps released dynamic GL buffers and hands them to later requests they fit, avoiding new
// storage. Each buffer kind has its own pool in this table, which owns it. CreateFromPool tries
// Take and falls back to creating a buffer; ReleaseToPool offers the buffer to Put and destroys it
// if refused. Update ages the entries: they become available at kMinAge and, unless marked against
// expiry, are freed past kMaxAge.
BufferRecyclePool* g_pools[static_cast<int>(BufferPoolKind::Count)] = {};

// Governs which buffers may enter a pool and which flags new ones get. Take does not ask, so
// entries already pooled can still be handed out after it is turned off.
bool RecyclingOn() {
    const RenderDevice_OGL* device = GetRenderDevice();
    return device && device->m_useBufferRecycling;
}

// Gives a typed buffer's GL buffer back the way that type does.
template <typename Typed>
void DestroyTyped(Typed& typed) {
    if constexpr (std::is_same_v<Typed, IndexBuffer_OGL>) {
        typed.Reset();
    } else if constexpr (std::is_same_v<Typed, VertexBuffer_OGL>) {
        typed.Destroy();
    } else {
        typed.DeleteGL();
    }
}

// Moves a pooled buffer into a typed object and destroys it as that type does.
template <typename Typed>
void DestroyAs(Buffer_OGL& buffer) {
    if (buffer.m_name == 0) {
        return;
    }
    Typed typed;
    // Only the base part is moved; the typed object's own fields keep their defaults.
    static_cast<Buffer_OGL&>(typed) = std::move(buffer);
    DestroyTyped(typed);
}

// Leaves a buffer object empty after its GL buffer moved into a pool.
void ClearMovedFrom(Buffer_OGL& buffer) {
    buffer.m_size = 0;
    buffer.m_capacity = 0;
    buffer.m_mapped = false;
}

}  // namespace

BufferRecyclePool::BufferRecyclePool(BufferPoolKind kind) : m_kind(kind) {
    IDeviceListener::Register(kDeviceGroupPools);
    IFrameListener::Register();
    BufferRecyclePool*& slot = g_pools[static_cast<int>(kind)];
    BufferRecyclePool* previous = slot;
    // The new pool takes the slot before the old one is deleted: the destructor clears the slot
    // only if it still points to the dying pool, so the replacement stays registered.
    slot = this;
    delete previous;
}

BufferRecyclePool::~BufferRecyclePool() {
    FreeStorage();
    BufferRecyclePool*& slot = g_pools[static_cast<int>(m_kind)];
    if (slot == this) {
        slot = nullptr;
    }
}

BufferRecyclePool* BufferRecyclePool::Get(BufferPoolKind kind) { return g_pools[static_cast<int>(kind)]; }

BufferRecyclePool& BufferRecyclePool::GetOrCreate(BufferPoolKind kind) {
    if (BufferRecyclePool* pool = Get(kind)) {
        return *pool;
    }
    // The constructor stores the pointer in g_pools, so it is not lost here; Destroy or a
    // replacing pool deletes it.
    return *new BufferRecyclePool(kind);
}

void BufferRecyclePool::Destroy(BufferPoolKind kind) {
    BufferRecyclePool* pool = g_pools[static_cast<int>(kind)];
    // Cleared first, so that Get gives null while the pool is being torn down.
    g_pools[static_cast<int>(kind)] = nullptr;
    delete pool;
}

size_t BufferRecyclePool::GetBufferCount() const {
    size_t count = 0;
    for (const auto& node : m_sizes) {
        count += node.second.size();
    }
    return count;
}

void BufferRecyclePool::OnDeviceReset(int32_t phase) {
    if (phase == 0) {
        // Pooled buffers belong to the context being reset, so they are all dropped in phase 0;
        // other phases do nothing.
        Update(true);
    }
}

void BufferRecyclePool::DestroyEntry(Entry& entry) const {
    switch (m_kind) {
        case BufferPoolKind::Index: DestroyAs<IndexBuffer_OGL>(entry.buffer); break;
        case BufferPoolKind::Vertex: DestroyAs<VertexBuffer_OGL>(entry.buffer); break;
        default: DestroyAs<PixelUnpackBuffer_OGL>(entry.buffer); break;
    }
}

void BufferRecyclePool::FreeStorage() {
    for (auto& node : m_sizes) {
        for (Entry& entry : node.second) {
            DestroyEntry(entry);
        }
    }
    m_sizes.clear();
}

void BufferRecyclePool::Update(bool clearAll) {
    if (clearAll) {
        FreeStorage();
        return;
    }
    for (auto it = m_sizes.begin(); it != m_sizes.end();) {
        std::vector<Entry>& list = it->second;
        // Survivors are packed to the front in their order. If the first of A, B, C expires, B
        // moves to 0 and C to 1, kept ends at 2 and the last element is erased.
        size_t kept = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            Entry& entry = list[i];
            ++entry.age;
            // Entries marked against expiry still age, which is what makes them available to Take,
            // but they are not freed here.
            if (entry.age > kMaxAge && (entry.buffer.m_flags & BUFFER_FLAG_NO_EXPIRY) == 0) {
                DestroyEntry(entry);
                continue;
            }
            if (kept != i) {
                list[kept].buffer = std::move(entry.buffer);
                list[kept].indexType = entry.indexType;
                list[kept].indexCount = entry.indexCount;
                list[kept].age = entry.age;
            }
            ++kept;
        }
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
        // Empty lists are removed because Take looks at a single capacity; an empty one would hide
        // larger buffers that fit.
        it = list.empty() ? m_sizes.erase(it) : std::next(it);
    }
}

// Serves every kind of pool, not only vertex buffers. The entry starts at age 0, and the caller's
// object is left with no size or capacity.
void BufferRecyclePool::InsertVertexEntry(std::vector<Entry>& list, size_t position, Buffer_OGL& buffer,
                                    int32_t indexType, uint32_t indexCount) {
    if (list.size() == list.capacity()) {
        list.reserve(list.empty() ? 1 : list.size() * 2);
    }
    Entry entry;
    entry.buffer = std::move(buffer);
    entry.indexType = indexType;
    entry.indexCount = indexCount;
    entry.age = 0;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
    ClearMovedFrom(buffer);
}

bool BufferQualifiesForRecycling(const Buffer_OGL& buffer) {
    // A mapped buffer is refused because its next user would get it while a pointer into it is
    // still in use.
    if (!RecyclingOn() || buffer.m_name == 0 || buffer.m_mapped) {
        return false;
    }
    if ((buffer.m_flags & BUFFER_FLAG_DYNAMIC) == 0 || (buffer.m_flags & BUFFER_FLAG_NO_RECYCLE) != 0) {
        return false;
    }
    // A buffer from before a device reset belongs to a dead context.
    return IsCurrentContextGeneration(buffer.m_generation);
}

bool BufferRecyclePool::Put(Buffer_OGL& buffer, int32_t indexType, uint32_t indexCount) {
    // On false the buffer is untouched and still the caller's to destroy.
    if (!BufferQualifiesForRecycling(buffer)) {
        return false;
    }
    // The key is the capacity, not the size in use: a 4096-byte buffer reused for 3000 bytes
    // returns under 4096.
    std::vector<Entry>& list = m_sizes[buffer.m_capacity];
    size_t position = 0;
    // Entries that do not expire stay at the front, and a new entry goes to the head of its own
    // group. Each group therefore runs from newest to oldest, and the back holds the oldest
    // expiring entry if there is one.
    if ((buffer.m_flags & BUFFER_FLAG_NO_EXPIRY) == 0) {
        while (position < list.size() && (list[position].buffer.m_flags & BUFFER_FLAG_NO_EXPIRY) != 0) {
            ++position;
        }
    }
    InsertVertexEntry(list, position, buffer, indexType, indexCount);
    return true;
}

bool BufferRecyclePool::Take(uint32_t size, uint32_t flags, Buffer_OGL& out, int32_t& indexType,
                             uint32_t& indexCount) {
    // Only the smallest sufficient capacity is considered. With 900 and 1200 pooled, a request for
    // 1000 looks at 1200 alone and takes it only if 1200 is at most 1000 * kFitFactor. Requests
    // for a buffer that must not expire are not served from the pool.
    auto node = m_sizes.lower_bound(size);
    if (node == m_sizes.end() || (flags & BUFFER_FLAG_NO_EXPIRY) != 0 ||
        static_cast<float>(node->first) > static_cast<float>(size) * kFitFactor || node->second.empty() ||
        node->second.back().age < kMinAge) {
        return false;
    }
    std::vector<Entry>& list = node->second;
    size_t i = 0;
    // Needs no bounds check: the test above made sure the last entry is old enough.
    while (list[i].age < kMinAge) {
        ++i;
    }
    out = std::move(list[i].buffer);
    indexType = list[i].indexType;
    indexCount = list[i].indexCount;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    if (list.empty()) {
        m_sizes.erase(node);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Create and release per kind

namespace {

uint32_t NewBufferFlags(uint32_t flags) {
    // New buffers are marked dynamic while recycling is on, since BufferQualifiesForRecycling
    // later refuses any without that flag.
    return RecyclingOn() ? (flags | BUFFER_FLAG_DYNAMIC | BUFFER_FLAG_UNTRACKED) : flags;
}

// Takes a pooled buffer into `buffer` (emptied first) and writes the data.
template <typename Typed>
bool TakeInto(BufferPoolKind kind, Typed& buffer, uint32_t size, uint32_t flags, const void* data, uint32_t target,
              uint32_t usage, int32_t& indexType) {
    BufferRecyclePool& pool = BufferRecyclePool::GetOrCreate(kind);
    Buffer_OGL taken;
    uint32_t indexCount = 0;
    if (!pool.Take(size, flags, taken, indexType, indexCount)) {
        return false;
    }
    // The old GL buffer is given up only once a replacement is in hand; on a miss the object is
    // left as it was for Create.
    if (buffer.m_name != 0) {
        DestroyTyped(buffer);
    }
    static_cast<Buffer_OGL&>(buffer) = std::move(taken);
    // The capacity keeps its larger value. Without data the previous user's bytes remain in the
    // buffer.
    buffer.m_size = size;
    if (data) {
        buffer.Buffer_OGL::Upload(target, usage, 0, size, data, BufferUploadMode::SubDataNow);
    }
    return true;
}

}  // namespace

bool CreateFromPool(IndexBuffer_OGL& buffer, uint32_t size, uint32_t flags, const void* data) {
    int32_t indexType = GL_UNSIGNED_SHORT;
    if (TakeInto(BufferPoolKind::Index, buffer, size, flags, data, GL_ELEMENT_ARRAY_BUFFER, GL_DYNAMIC_DRAW,
                 indexType)) {
        buffer.m_indexType = indexType;
        // Counted from the requested size, not the capacity: 600 bytes of 2-byte indices give 300.
        buffer.m_indexCount = size / BytesPerIndex(indexType);
        return true;
    }
    return buffer.Create(size, NewBufferFlags(flags), data, GL_UNSIGNED_SHORT);
}

bool CreateFromPool(VertexBuffer_OGL& buffer, uint32_t size, uint32_t flags, const void* data) {
    int32_t unused = -1;
    if (TakeInto(BufferPoolKind::Vertex, buffer, size, flags, data, GL_ARRAY_BUFFER, GL_DYNAMIC_DRAW, unused)) {
        return true;
    }
    return buffer.Create(size, NewBufferFlags(flags), data);
}

bool CreateFromPool(PixelUnpackBuffer_OGL& buffer, uint32_t size, uint32_t flags, const void* data) {
    int32_t unused = -1;
    if (TakeInto(BufferPoolKind::PixelUnpack, buffer, size, flags, data, GL_PIXEL_UNPACK_BUFFER, GL_STREAM_DRAW,
                 unused)) {
        return true;
    }
    return buffer.Create(size, NewBufferFlags(flags), data);
}

void ReleaseToPool(IndexBuffer_OGL& buffer) {
    // Only 16-bit index buffers are pooled, which matches the type CreateFromPool gives a newly
    // made one.
    if (buffer.m_indexType == GL_UNSIGNED_SHORT && BufferQualifiesForRecycling(buffer) &&
        BufferRecyclePool::GetOrCreate(BufferPoolKind::Index).Put(buffer, buffer.m_indexType, buffer.m_indexCount)) {
        buffer.m_indexType = -1;
        buffer.m_indexCount = 0;
        return;
    }
    buffer.Reset();
}

void ReleaseToPool(VertexBuffer_OGL& buffer) {
    // Qualification is tested first so that a buffer which cannot be kept does not cause a pool to
    // be created.
    if (BufferQualifiesForRecycling(buffer) && BufferRecyclePool::GetOrCreate(BufferPoolKind::Vertex).Put(buffer, -1, 0)) {
        return;
    }
    buffer.Destroy();
}

void ReleaseToPool(PixelUnpackBuffer_OGL& buffer) {
    if (BufferQualifiesForRecycling(buffer) &&
        BufferRecyclePool::GetOrCreate(BufferPoolKind::PixelUnpack).Put(buffer, -1, 0)) {
        return;
    }
    buffer.DeleteGL();
}

void BufferRecyclePool::PrewarmPixelUnpackBuffers(uint32_t size, uint32_t count) {
    if (count == 0 || !RecyclingOn()) {
        return;
    }
    // Each buffer is released at age 0, so as long as kMinAge is above 0 the next round cannot
    // take it back and makes a separate one. A failed creation is skipped, leaving fewer than
    // count.
    for (uint32_t i = 0; i < count; ++i) {
        PixelUnpackBuffer_OGL buffer;
        buffer.m_generation = GetContextGeneration();
        if (!CreateFromPool(buffer, size, BUFFER_FLAG_DYNAMIC | BUFFER_FLAG_UNTRACKED, nullptr)) {
            continue;
        }
        // Touching the storage once makes the driver allocate it now, not at the first upload.
        void* pointer = buffer.Map(GL_PIXEL_UNPACK_BUFFER, GL_STATIC_DRAW, GL_STREAM_DRAW,
                                   BufferMapAccess::WriteUnsynchronised, 0, 0, 0);
        if (!pointer) {
            // Makes ReleaseToPool destroy this buffer instead of pooling storage that could not be
            // mapped.
            buffer.m_flags |= BUFFER_FLAG_NO_RECYCLE;
        }
        // Must come before the release, because a mapped buffer does not qualify for the pool.
        buffer.Unmap(GL_PIXEL_UNPACK_BUFFER);
        ReleaseToPool(buffer);
    }
}

}  // namespace mrv
