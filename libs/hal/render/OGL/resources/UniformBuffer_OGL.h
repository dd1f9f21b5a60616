// A GL uniform buffer with an optional CPU copy of its contents (dynamic buffers), through
// which updates that would not change the buffer are dropped.
#pragma once

#include <cstdint>

#include "hal/render/OGL/resources/GLBuffer_OGL.h"

namespace mrv {

class UniformBuffer_OGL : public Buffer_OGL {
public:
    UniformBuffer_OGL() = default;
    ~UniformBuffer_OGL() { Reset(); }
    UniformBuffer_OGL(const UniformBuffer_OGL&) = delete;
    UniformBuffer_OGL& operator=(const UniformBuffer_OGL&) = delete;

    // (Re)creates the buffer; dynamic buffers get a CPU copy marked stale.
    bool SetData(uint32_t size, uint32_t flags, const void* data);
    // Writes a range; false for a range outside the buffer (nothing is written).
    bool Update(uint32_t offset, uint32_t length, const void* data, BufferUploadMode mode);
    void* Map(BufferMapAccess access, uint32_t offset, uint32_t length, uint32_t extraBits = 0);
    bool Unmap();
    void Reset();

    uint64_t GetCopyLength() const { return m_copyLength; }
    const unsigned char* GetCopy() const { return m_copy; }

private:
    void MarkCopyStale();

    uint64_t m_copyLength = 0;
    unsigned char* m_copy = nullptr;
};

}  // namespace mrv
