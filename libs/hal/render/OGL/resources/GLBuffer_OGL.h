// The HAL's handle of one GL buffer object: created, mapped and deleted on the calling
// thread's context; uploads follow execute-or-record in three of their six modes.
#pragma once

#include <cstdint>

#include "hal/render/OGL/device/RenderResource.h"

namespace mrv {

inline constexpr uint32_t BUFFER_FLAG_DYNAMIC = 1;
inline constexpr uint32_t BUFFER_FLAG_UNTRACKED = 4;
inline constexpr uint32_t BUFFER_FLAG_NO_RECYCLE = 8;

enum class BufferMapAccess : uint32_t {
    Read = 0,
    WriteInvalidateRange = 1,
    ReadWrite = 2,
    WriteDiscard = 3,
    Write = 4,
    WriteUnsynchronised = 5,
};

enum class BufferUploadMode : uint32_t {
    SubData = 0,
    SubDataNow = 1,
    Discard = 2,
    DiscardNow = 3,
    Unsynchronised = 4,
    UnsynchronisedNow = 5,
};

class Buffer_OGL : public RenderResource {
public:
    Buffer_OGL() = default;
    Buffer_OGL(Buffer_OGL&& source) noexcept;
    // The target must be empty.
    Buffer_OGL& operator=(Buffer_OGL&& source) noexcept;
    Buffer_OGL(const Buffer_OGL&) = delete;
    Buffer_OGL& operator=(const Buffer_OGL&) = delete;
    ~Buffer_OGL() = default;  // the owner destroys with the target it used

    // A buffer that still has a GL name gives it back first, so no name is leaked.
    bool Create(uint32_t target, uint32_t staticUsage, uint32_t dynamicUsage, uint32_t size, uint32_t flags,
                const void* data);
    uint32_t CreateGL(uint32_t target, uint32_t staticUsage, uint32_t dynamicUsage, uint32_t size, uint32_t flags,
                      const void* data);
    void Destroy(uint32_t target);
    static void DeleteGL(uint32_t target, uint32_t name);
    void Upload(uint32_t target, uint32_t usage, uint32_t offset, uint32_t size, const void* data,
                BufferUploadMode mode);
    void* Map(uint32_t target, uint32_t staticUsage, uint32_t dynamicUsage, BufferMapAccess access, uint32_t offset,
              uint32_t length, uint32_t extraBits);
    bool Unmap(uint32_t target);
    uint32_t GetName() const { return m_name; }

    uint32_t m_name = 0;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    uint32_t m_flags = 0;
    bool m_mapped = false;

private:
    void UploadNow(uint32_t target, uint32_t usage, uint32_t offset, uint32_t size, const void* data,
                   BufferUploadMode mode);
};

// Before a vertex or index buffer is bound outside a draw on the render thread: makes the
// context's default vertex array current, so no geometry's vertex array changes.
void BindDefaultVertexArrayForBuffer(uint32_t target);

}  // namespace mrv
