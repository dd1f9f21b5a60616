// Vertex, index and pixel-unpack buffers: Buffer_OGL with a fixed target and usage pair.
// Vertex and index buffers tell the vertex-array cache before their GL name goes.
#pragma once

#include <cstdint>

#include "hal/render/OGL/resources/GLBuffer_OGL.h"

namespace mrv {

// Three thin layers over Buffer_OGL whose Create, Map and Upload hide the base versions and fill
// in the target. Each destructor runs its own class's teardown, so a vertex or index buffer can
// still report itself to the cache before the base part goes. A buffer without a GL name skips
// that report.
class VertexBuffer_OGL : public Buffer_OGL {
public:
    VertexBuffer_OGL() { m_tracked = false; }
    ~VertexBuffer_OGL() { Destroy(); }
    VertexBuffer_OGL(VertexBuffer_OGL&&) = default;

    bool Create(uint32_t size, uint32_t flags, const void* data);
    void* Map(BufferMapAccess access, uint32_t offset, uint32_t length, uint32_t extraBits = 0);
    bool Unmap();
    void Upload(uint32_t offset, uint32_t size, const void* data, BufferUploadMode mode);
    void Destroy();
};

class IndexBuffer_OGL : public Buffer_OGL {
public:
    IndexBuffer_OGL() { m_tracked = false; }
    ~IndexBuffer_OGL() { Reset(); }

    bool Create(uint32_t size, uint32_t flags, const void* data, int32_t indexType);
    void* Map(BufferMapAccess access, uint32_t offset, uint32_t length, uint32_t extraBits = 0);
    bool Unmap();
    // Returns the index count after the write, which is 0 while no index type is set.
    uint32_t Upload(uint32_t offset, uint32_t size, const void* data, BufferUploadMode mode);
    void Reset();

    // GL type enum of the indices, or -1 before Create and after Reset.
    int32_t m_indexType = -1;
    // Whole indices that fit in the buffer's size, kept by CountIndices.
    uint32_t m_indexCount = 0;

private:
    void CountIndices();
};

class PixelUnpackBuffer_OGL : public Buffer_OGL {
public:
    PixelUnpackBuffer_OGL() { m_tracked = false; }
    ~PixelUnpackBuffer_OGL() { DeleteGL(); }

    bool Create(uint32_t size, uint32_t flags, const void* data);
    void Upload(uint32_t offset, uint32_t size, const void* data, BufferUploadMode mode);
    void DeleteGL();
};

uint32_t BytesPerIndex(int32_t indexType);

}  // namespace mrv
