// Vertex, index and pixel-unpack buffers.
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"

#include <GL/glew.h>

#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"

namespace mrv {

// Gives each buffer kind its GL target and usage hints and hands the work to Buffer_OGL. Creating
// over a live buffer tears the old one down first. Teardown of a vertex or index buffer passes
// through the vertex-array cache while the GL name is still set, so that vertex arrays built on it
// give up their names too. Index buffers also keep a count, worked out again from the byte size
// after create, unmap and upload. An index takes 1 byte for unsigned byte, 4 for unsigned int and
// 2 for any other type value.
uint32_t BytesPerIndex(int32_t indexType) {
    if (indexType == GL_UNSIGNED_BYTE) {
        return 1;
    }
    return indexType == GL_UNSIGNED_INT ? 4 : 2;
}

bool VertexBuffer_OGL::Create(uint32_t size, uint32_t flags, const void* data) {
    if (m_name != 0) {
        Destroy();
    }
    return Buffer_OGL::Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, size, flags, data);
}

void* VertexBuffer_OGL::Map(BufferMapAccess access, uint32_t offset, uint32_t length, uint32_t extraBits) {
    return Buffer_OGL::Map(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, access, offset, length, extraBits);
}

bool VertexBuffer_OGL::Unmap() { return Buffer_OGL::Unmap(GL_ARRAY_BUFFER); }

void VertexBuffer_OGL::Upload(uint32_t offset, uint32_t size, const void* data, BufferUploadMode mode) {
    Buffer_OGL::Upload(GL_ARRAY_BUFFER, GL_DYNAMIC_DRAW, offset, size, data, mode);
}

void VertexBuffer_OGL::Destroy() {
    if (m_name != 0) {
        // Has to come before the base Destroy, because the cache finds the affected vertex arrays
        // by this pointer and name. Get returns null while no cache exists.
        if (VertexArrayCache_OGL* cache = VertexArrayCache_OGL::Get()) {
            cache->OnVertexBufferDestroyed(this, m_name);
        }
    }
    Buffer_OGL::Destroy(GL_ARRAY_BUFFER);
}

void IndexBuffer_OGL::CountIndices() {
    // Type -1 stands for no index type and counts as 0. The division rounds down: 10 bytes of
    // unsigned int indices give 10 / 4 = 2.
    m_indexCount = m_indexType == -1 ? 0 : m_size / BytesPerIndex(m_indexType);
}

bool IndexBuffer_OGL::Create(uint32_t size, uint32_t flags, const void* data, int32_t indexType) {
    if (m_name != 0) {
        Reset();
    }
    if (!Buffer_OGL::Create(GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, size, flags, data)) {
        return false;
    }
    // Set after Reset, which puts the type back to -1, and before CountIndices, which divides by
    // the width of this type.
    m_indexType = indexType;
    CountIndices();
    return true;
}

void* IndexBuffer_OGL::Map(BufferMapAccess access, uint32_t offset, uint32_t length, uint32_t extraBits) {
    return Buffer_OGL::Map(GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, access, offset, length,
                           extraBits);
}

bool IndexBuffer_OGL::Unmap() {
    const bool ok = Buffer_OGL::Unmap(GL_ELEMENT_ARRAY_BUFFER);
    CountIndices();
    return ok;
}

uint32_t IndexBuffer_OGL::Upload(uint32_t offset, uint32_t size, const void* data, BufferUploadMode mode) {
    Buffer_OGL::Upload(GL_ELEMENT_ARRAY_BUFFER, GL_DYNAMIC_DRAW, offset, size, data, mode);
    // Counted again in case the upload changed m_size; the caller gets the fresh count.
    CountIndices();
    return m_indexCount;
}

void IndexBuffer_OGL::Reset() {
    if (m_name != 0) {
        if (VertexArrayCache_OGL* cache = VertexArrayCache_OGL::Get()) {
            cache->OnIndexBufferDestroyed(this, m_name);
        }
    }
    Buffer_OGL::Destroy(GL_ELEMENT_ARRAY_BUFFER);
    m_indexType = -1;
    m_indexCount = 0;
}

bool PixelUnpackBuffer_OGL::Create(uint32_t size, uint32_t flags, const void* data) {
    if (m_name != 0) {
        DeleteGL();
    }
    return Buffer_OGL::Create(GL_PIXEL_UNPACK_BUFFER, GL_STATIC_DRAW, GL_STREAM_DRAW, size, flags, data);
}

void PixelUnpackBuffer_OGL::Upload(uint32_t offset, uint32_t size, const void* data, BufferUploadMode mode) {
    Buffer_OGL::Upload(GL_PIXEL_UNPACK_BUFFER, GL_STREAM_DRAW, offset, size, data, mode);
}

void PixelUnpackBuffer_OGL::DeleteGL() { Buffer_OGL::Destroy(GL_PIXEL_UNPACK_BUFFER); }

}  // namespace mrv
