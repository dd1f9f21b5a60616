// Vertex array objects shared by every geometry with the same buffers and layout, found in one
// process-wide cache that drops unused ones after 30 s on the frame clock, unnames them all when
// the device is lost and unnames those of a buffer that is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/container/SharedObjectPool.h"
#include "hal/render/OGL/caches/RenderItemParts.h"
#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class Buffer_OGL;
class ImmediateRenderContext_OGL_CGL;
class VertexBuffer_OGL;
class VertexLayout;

// The HAL frame clock: seconds since start-up, advanced once per frame by the frame loop.
float GetHalFrameTime();

// Gives the buffer's GL name back on the main context after every command recorded before; the
// buffer object is empty at once.
void ReleaseVertexBufferAfterRecorded(VertexBuffer_OGL& buffer);

// Seconds a vertex array nobody holds survives after its last bind.
inline constexpr float kVertexArrayIdleSeconds = 30.0f;

class VertexArrayObject_OGL {
public:
    VertexArrayObject_OGL();
    ~VertexArrayObject_OGL() { Destroy(); }
    VertexArrayObject_OGL(const VertexArrayObject_OGL&) = delete;
    VertexArrayObject_OGL& operator=(const VertexArrayObject_OGL&) = delete;

    // Render thread: generates a name and binds it.
    void Create(ImmediateRenderContext_OGL_CGL& context);
    uint32_t Bind(ImmediateRenderContext_OGL_CGL& context);
    // Deletes the GL name (binding the default vertex array first when this one is bound).
    void Destroy();

    // Render thread: the geometry's shared vertex array, made and entered in the cache.
    static std::shared_ptr<VertexArrayObject_OGL> GetOrCreate(const RenderGeometry& geometry,
                                                              ImmediateRenderContext_OGL_CGL& context);

    uint64_t m_generation;
    // Written on the render thread; the recording thread reads it to decide on a cache look-up.
    std::atomic<uint32_t> m_name{0};
    float m_lastUsed = 0.0f;
};

// Every vertex array's block (its shared-ownership record and the object in one unit): 6144 in
// one preallocated array, any beyond from the heap. Blocks are taken on the render thread and go
// back on whichever thread drops the last reference; the pool's mutex guards its arrays.
class VertexArrayBlockPool {
public:
    static constexpr int32_t kCapacity = 6144;
    // Builds with plain pools take every block from the heap.
    static constexpr bool kPlain = SharedObjectPool<VertexArrayObject_OGL>::kPlain;

    // The process-wide pool, made on first use.
    static VertexArrayBlockPool& Instance();

    // An unnamed vertex array stamped with the current context generation.
    std::shared_ptr<VertexArrayObject_OGL> Create() { return m_pool.Create(); }
    // Blocks in use from the array, and from the heap.
    int32_t InUseCount() const { return m_pool.PooledLive(); }
    int64_t HeapCount() const { return m_pool.HeapLive(); }

private:
    SharedObjectPool<VertexArrayObject_OGL> m_pool{"VertexArrayBlockPool", kCapacity};
};

struct VertexArrayKey {
    const Buffer_OGL* indexBuffer = nullptr;
    const Buffer_OGL* vertexBuffers[8] = {};
    uint32_t indexBufferName = 0;
    uint32_t vertexBufferNames[8] = {};
    uint32_t layoutHash = 0;

    static VertexArrayKey FromGeometry(const RenderGeometry& geometry);
    bool operator<(const VertexArrayKey& other) const;
    bool operator==(const VertexArrayKey& other) const;
};

class VertexArrayCache_OGL : public IDeviceListener, public IFrameListener {
public:
    // Becomes the global cache (destroying an earlier one).
    explicit VertexArrayCache_OGL(size_t capacity);
    ~VertexArrayCache_OGL() override;

    static VertexArrayCache_OGL* Get();
    static void Destroy();

    std::shared_ptr<VertexArrayObject_OGL> Find(const VertexArrayKey& key);
    std::shared_ptr<VertexArrayObject_OGL> FindForGeometry(const RenderGeometry& geometry);

    // Each runs at once on the render thread and is recorded elsewhere.
    void Clear();
    void EvictStale();
    void OnIndexBufferDestroyed(const Buffer_OGL* buffer, uint32_t name);
    void OnVertexBufferDestroyed(const Buffer_OGL* buffer, uint32_t name);

    void OnDeviceLost() override { Clear(); }
    void OnDeviceReset(int32_t phase) override;
    void OnEndFrame() override { EvictStale(); }

    size_t GetEntryCount();
    size_t GetCapacity();
    // Registers with the device when that was not possible at construction.
    void EnsureRegistered();

private:
    friend class VertexArrayObject_OGL;
    struct Entry {
        VertexArrayKey key;
        std::shared_ptr<VertexArrayObject_OGL> vertexArray;
    };
    template <typename F>
    void RunOnRenderThread(F&& body);
    void ClearBody();
    void EvictBody();
    void BufferBody(const Buffer_OGL* buffer, uint32_t name, bool index);

    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    uint64_t m_serial = 0;  // which cache a recorded body was meant for
};

// The geometry's buffer and layout setters (RenderGeometry members) decide when it lets go of
// its vertex array.
void GeometryReset(RenderGeometry& geometry);

// Render thread: binds the geometry through its (cached) vertex array, naming and filling it
// when needed; geometry that may not use one gets its buffers and pointers bound directly.
void BindGeometryVertexArray(ImmediateRenderContext_OGL_CGL& context, RenderGeometry& geometry);

}  // namespace mrv
