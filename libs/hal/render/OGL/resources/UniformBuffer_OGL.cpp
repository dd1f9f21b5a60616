// Uniform buffers and their CPU copies.
#include "hal/render/OGL/resources/UniformBuffer_OGL.h"

#include <GL/glew.h>

#include <cstring>
#include <new>

#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

// Keeps a 16-byte aligned CPU copy beside a dynamic uniform buffer and uses it to skip uploads of
// bytes the buffer already has. SetData sizes the copy, Update compares against it and then
// refreshes it, and Map and Unmap overwrite it with 0xDD, since writes through a mapping bypass
// it. Reset frees both the GL buffer and the copy.
void UniformBuffer_OGL::MarkCopyStale() {
    if (m_copy && m_copyLength) {
        std::memset(m_copy, 0xDD, m_copyLength);
    }
}

bool UniformBuffer_OGL::SetData(uint32_t size, uint32_t flags, const void* data) {
    const RenderDevice_OGL* device = GetRenderDevice();
    if (!device || !device->m_hasUniformBuffers) {
        return true;  // nothing to make on this device; the buffer keeps name 0
    }
    if (flags & BUFFER_FLAG_DYNAMIC) {
        if (size == 0) {
            ::operator delete(m_copy, std::align_val_t{16});
            m_copy = nullptr;
            m_copyLength = 0;
        } else if (size != m_copyLength) {
            // Allocated before the old copy is freed, so if the allocation throws, the old pointer
            // and length still belong together.
            unsigned char* copy = static_cast<unsigned char*>(::operator new(size, std::align_val_t{16}));
            ::operator delete(m_copy, std::align_val_t{16});
            m_copy = copy;
            m_copyLength = size;
        }
        // The initial data is not put in the copy, so it must not look like known contents.
        MarkCopyStale();
    }
    return Create(GL_UNIFORM_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, size, flags, data);
}

bool UniformBuffer_OGL::Update(uint32_t offset, uint32_t length, const void* data, BufferUploadMode mode) {
    if (m_name == 0) {
        return false;
    }
    // Ranges are checked against the buffer, and against the copy it is compared with.
    const uint64_t end = static_cast<uint64_t>(offset) + length;
    // The sum is 64-bit and cannot wrap: offset 0xFFFFFFF0 plus length 0x20 stays above any 32-bit
    // size and is refused.
    if (!data || end > m_size || (m_copy && end > m_copyLength)) {
        return false;
    }
    if (m_copy) {
        // With a copy present, a zero length compares equal and returns true without an upload.
        if (std::memcmp(m_copy + offset, data, length) == 0) {
            return true;
        }
        std::memcpy(m_copy + offset, data, length);
    }
    Upload(GL_UNIFORM_BUFFER, GL_DYNAMIC_DRAW, offset, length, data, mode);
    return true;
}

void* UniformBuffer_OGL::Map(BufferMapAccess access, uint32_t offset, uint32_t length, uint32_t extraBits) {
    // Without this, an Update repeating the bytes from before the mapping would be dropped
    // although the mapping may have changed them.
    MarkCopyStale();
    return Buffer_OGL::Map(GL_UNIFORM_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, access, offset, length, extraBits);
}

bool UniformBuffer_OGL::Unmap() {
    MarkCopyStale();
    m_mapped = false;
    glBindBuffer(GL_UNIFORM_BUFFER, m_name);
    const bool ok = glUnmapBuffer(GL_UNIFORM_BUFFER) == GL_TRUE;
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    return ok;
}

void UniformBuffer_OGL::Reset() {
    Destroy(GL_UNIFORM_BUFFER);
    if (m_copyLength) {
        ::operator delete(m_copy, std::align_val_t{16});
    }
    m_copy = nullptr;
    m_copyLength = 0;
}

}  // namespace mrv
