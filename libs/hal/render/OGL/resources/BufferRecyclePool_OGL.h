// Recycle pools of dynamic index, vertex and pixel-unpack buffers: a released buffer is kept by
// its byte capacity and handed to a later request of about the same size once the GPU can no
// longer be reading it, instead of deleting and creating GL buffers every frame. One pool per
// kind, created on first use, aged once per frame and emptied when the device is lost. The
// pools are used from the thread that runs the frame loop only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"

namespace mrv {

// The buffer never ages out of a pool; a request with it never takes a pooled buffer.
inline constexpr uint32_t BUFFER_FLAG_NO_EXPIRY = 2;

enum class BufferPoolKind : int32_t { Index = 0, Vertex = 1, PixelUnpack = 2, Count = 3 };

class BufferRecyclePool : public IDeviceListener, public IFrameListener {
public:
    // Frame ends a pooled buffer rests before it is handed out again.
    static constexpr uint32_t kMinAge = 4;
    // Frame ends after which an expiring pooled buffer is deleted.
    static constexpr uint32_t kMaxAge = 300;
    // A pooled buffer serves requests of up to its capacity / this factor.
    static constexpr float kFitFactor = 1.55f;

    struct Entry {
        Buffer_OGL buffer;
        int32_t indexType = -1;  // index pool only
        uint32_t indexCount = 0;
        uint32_t age = 0;
    };
    using SizeMap = std::map<uint32_t, std::vector<Entry>>;

    // Becomes the pool of its kind, destroying an earlier one.
    explicit BufferRecyclePool(BufferPoolKind kind);
    ~BufferRecyclePool() override;

    static BufferRecyclePool* Get(BufferPoolKind kind);
    static BufferRecyclePool& GetOrCreate(BufferPoolKind kind);
    static void Destroy(BufferPoolKind kind);

    // Ages the pool (false) or empties it (true).
    void Update(bool clearAll);
    void OnEndFrame() override { Update(false); }
    void OnDeviceLost() override { Update(true); }
    void OnDeviceReset(int32_t phase) override;

    // Moves the buffer into the list at the position with age 0; the source is left empty.
    static void InsertVertexEntry(std::vector<Entry>& list, size_t position, Buffer_OGL& buffer, int32_t indexType,
                            uint32_t indexCount);
    // Deletes every pooled GL buffer as its type deletes it and empties the map.
    void FreeStorage();

    // Keeps the buffer (true) or leaves it to the caller to destroy (false).
    bool Put(Buffer_OGL& buffer, int32_t indexType, uint32_t indexCount);
    // Takes a rested buffer that fits the size, or returns false.
    bool Take(uint32_t size, uint32_t flags, Buffer_OGL& out, int32_t& indexType, uint32_t& indexCount);

    // Fills the pixel-unpack pool with count buffers of size bytes.
    static void PrewarmPixelUnpackBuffers(uint32_t size, uint32_t count);

    BufferPoolKind GetKind() const { return m_kind; }
    const SizeMap& GetSizes() const { return m_sizes; }
    size_t GetBufferCount() const;

private:
    void DestroyEntry(Entry& entry) const;

    BufferPoolKind m_kind;
    SizeMap m_sizes;
};

// True when buffer recycling applies to a released buffer of this generation and flags.
bool BufferQualifiesForRecycling(const Buffer_OGL& buffer);

// The pools' create and release pair per buffer kind. CreateFromPool fills the object with a
// pooled buffer or a new one and returns whether it holds a GL buffer; ReleaseToPool gives the
// buffer to its pool or destroys it, and leaves the object empty.
bool CreateFromPool(IndexBuffer_OGL& buffer, uint32_t size, uint32_t flags, const void* data);
bool CreateFromPool(VertexBuffer_OGL& buffer, uint32_t size, uint32_t flags, const void* data);
bool CreateFromPool(PixelUnpackBuffer_OGL& buffer, uint32_t size, uint32_t flags, const void* data);
void ReleaseToPool(IndexBuffer_OGL& buffer);
void ReleaseToPool(VertexBuffer_OGL& buffer);
void ReleaseToPool(PixelUnpackBuffer_OGL& buffer);

}  // namespace mrv
