// GL buffer objects.
#include "hal/render/OGL/resources/GLBuffer_OGL.h"

#include <GL/glew.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"

namespace mrv {

namespace {

// Creates, maps, fills and deletes GL buffer objects through a target that the caller passes to
// each call, since the handle does not store one. Work that binds a buffer first goes through
// BindDefaultVertexArrayForBuffer and puts the target back to zero afterwards. Upload either runs
// at once or records a command on the main context, and both ways end in UploadNow, which prefers
// a mapped write and falls back to glBufferSubData. A GL name is kept together with the context
// generation it came from, and Destroy checks that generation before it touches GL. The small
// helpers at the top turn access and upload modes into GL bits.
bool IsReadUsage(uint32_t usage) {
    return usage == GL_STREAM_READ || usage == GL_STATIC_READ || usage == GL_DYNAMIC_READ;
}

// Access bits for glMapBufferRange. Both invalidate bits let the driver drop old contents, so a
// caller that maps with them has to write every byte it wants defined afterwards. The
// unsynchronised mode also skips waiting for the GPU, which leaves it to the caller not to
// overwrite bytes a pending draw still reads.
uint32_t RangeAccess(BufferMapAccess access) {
    switch (access) {
        case BufferMapAccess::Read: return GL_MAP_READ_BIT;
        case BufferMapAccess::WriteInvalidateRange: return GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT;
        case BufferMapAccess::ReadWrite: return GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;
        case BufferMapAccess::WriteDiscard: return GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
        case BufferMapAccess::Write: return GL_MAP_WRITE_BIT;
        case BufferMapAccess::WriteUnsynchronised:
            return GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
    }
    return 0;
}

// glMapBuffer knows only read, write or both, so the four write modes collapse into GL_WRITE_ONLY
// here and Map has to imitate the discard itself.
uint32_t WholeAccess(BufferMapAccess access) {
    switch (access) {
        case BufferMapAccess::Read: return GL_READ_ONLY;
        case BufferMapAccess::ReadWrite: return GL_READ_WRITE;
        default: return GL_WRITE_ONLY;
    }
}

// The Now variants map to the same access as their plain partners, because they differ only in
// when the upload runs. Plain sub-data may invalidate its range since UploadNow overwrites the
// range it maps.
BufferMapAccess UploadAccess(BufferUploadMode mode) {
    switch (mode) {
        case BufferUploadMode::Discard:
        case BufferUploadMode::DiscardNow: return BufferMapAccess::WriteDiscard;
        case BufferUploadMode::Unsynchronised:
        case BufferUploadMode::UnsynchronisedNow: return BufferMapAccess::WriteUnsynchronised;
        default: return BufferMapAccess::WriteInvalidateRange;
    }
}

bool RunsNow(BufferUploadMode mode) {
    return mode == BufferUploadMode::SubDataNow || mode == BufferUploadMode::DiscardNow ||
           mode == BufferUploadMode::UnsynchronisedNow;
}

}  // namespace

// The element array binding is part of the current vertex array, so binding an index buffer while
// a geometry's array is current would replace that geometry's indices. Other targets, such as
// pixel unpack, are not handled here and return at once.
void BindDefaultVertexArrayForBuffer(uint32_t target) {
    if (target != GL_ARRAY_BUFFER && target != GL_ELEMENT_ARRAY_BUFFER) {
        return;
    }
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* main = device ? device->GetMainContext() : nullptr;
    if (!main || !device->m_hasVertexArrays) {
        return;
    }
    // The render thread of a deferring main context, or the thread of one that does not defer.
    if (main->Defers() ? !main->IsRenderThread() : GetCurrentRenderContext() != main) {
        return;
    }
    ImmediateRenderContext_OGL_CGL& immediate = main->Immediate();
    if (immediate.IsLost()) {
        return;
    }
    const uint32_t vao = immediate.m_defaultVertexArray;
    // The cached m_vertexArray is compared first to save a redundant GL call, and is written
    // together with the bind so that later comparisons stay true.
    if (vao != 0 && immediate.m_state.m_vertexArray != vao) {
        glBindVertexArray(vao);
        immediate.m_state.m_vertexArray = vao;
        immediate.m_defaultVertexArrayStamp = GetHalFrameTime();
    }
}

// A new buffer is the empty target the move assignment asks for.
Buffer_OGL::Buffer_OGL(Buffer_OGL&& source) noexcept : RenderResource() { *this = std::move(source); }

Buffer_OGL& Buffer_OGL::operator=(Buffer_OGL&& source) noexcept {
    if (this == &source) {
        return *this;
    }
    // The source reports its destruction while it still holds its name and size, and the target
    // reports its creation only once the fields are copied. Clearing the source's name is what
    // passes ownership: a later Destroy on the source finds no name and deletes nothing.
    m_tracked = source.m_tracked;
    if (source.m_tracked) {
        source.NoteDestroyed();
    }
    m_size = source.m_size;
    m_capacity = source.m_capacity;
    m_flags = source.m_flags;
    m_mapped = source.m_mapped;
    m_name = source.m_name;
    m_generation = source.m_generation;  // the name's context goes with it
    source.m_name = 0;
    if (m_tracked) {
        NoteCreated();
    }
    return *this;
}

// Makes the GL object and records its generation, but only returns the name. Create stores it in
// m_name along with size and flags. Zero means that GL gave no name.
uint32_t Buffer_OGL::CreateGL(uint32_t target, uint32_t staticUsage, uint32_t dynamicUsage, uint32_t size,
                              uint32_t flags, const void* data) {
    const RenderDevice_OGL* device = GetRenderDevice();
    BindDefaultVertexArrayForBuffer(target);
    GLuint name = 0;
    gl.GenBuffers(1, &name);
    if (name == 0) {
        return 0;
    }
    glBindBuffer(target, name);
    const bool dynamic = (flags & BUFFER_FLAG_DYNAMIC) != 0;
    const uint32_t usage = dynamic ? dynamicUsage : staticUsage;
    // Buffer storage cannot be respecified, so it is chosen only where Map can use
    // glMapBufferRange. The glMapBuffer path discards through BufferData, which GL refuses on
    // immutable storage.
    if (device && device->m_hasBufferStorage && device->m_hasMapBufferRange && device->m_gpuVendor != GpuVendor::Amd) {
        GLbitfield storage = IsReadUsage(usage) ? GL_MAP_READ_BIT : GL_MAP_WRITE_BIT;
        // On immutable storage, glBufferSubData is permitted only with this bit.
        if (dynamic && !IsReadUsage(usage)) {
            storage |= GL_DYNAMIC_STORAGE_BIT;
        }
        gl.BufferStorage(target, size, data, storage);
    } else {
        gl.BufferData(target, size, data, usage);
    }
    glBindBuffer(target, 0);
    m_generation = GetContextGeneration();
    return name;
}

bool Buffer_OGL::Create(uint32_t target, uint32_t staticUsage, uint32_t dynamicUsage, uint32_t size, uint32_t flags,
                        const void* data) {
    if (m_name != 0) {
        Destroy(target);
    }
    m_tracked = (flags & BUFFER_FLAG_UNTRACKED) == 0;
    m_name = CreateGL(target, staticUsage, dynamicUsage, size, flags, data);
    m_size = m_capacity = size;
    m_flags = flags;
    if (m_tracked) {
        NoteCreated();
    }
    return m_name != 0;
}

void Buffer_OGL::Destroy(uint32_t target) {
    if (m_name != 0) {
        if (m_tracked) {
            NoteDestroyed();
        }
        // The name is cleared before the deletion, so the handle no longer refers to it whichever
        // way the next check goes. A name from a dead context must not be deleted, as the same
        // number may belong to another object in the new one.
        const uint32_t old = m_name;
        m_name = 0;
        if (NamesAreLive(m_generation)) {
            DeleteGL(target, old);
        }
    }
    m_size = 0;
    m_capacity = 0;
}

void Buffer_OGL::DeleteGL(uint32_t target, uint32_t name) {
    if (name == 0) {
        return;
    }
    BindDefaultVertexArrayForBuffer(target);
    if (gl.IsBuffer(name)) {
        glBindBuffer(target, name);
        gl.DeleteBuffers(1, &name);
        glBindBuffer(target, 0);
    }
}

// Returns a pointer to the byte at offset, or null when GL cannot map. A length of 0 means the
// rest of the buffer: size 256 with offset 64 maps 192 bytes. The offset must not exceed m_size,
// because the subtraction is unsigned.
void* Buffer_OGL::Map(uint32_t target, uint32_t staticUsage, uint32_t dynamicUsage, BufferMapAccess access,
                      uint32_t offset, uint32_t length, uint32_t extraBits) {
    const RenderDevice_OGL* device = GetRenderDevice();
    BindDefaultVertexArrayForBuffer(target);
    if (length == 0) {
        length = m_size - offset;
    }
    m_mapped = true;
    glBindBuffer(target, m_name);
    void* pointer = nullptr;
    if (device && device->m_hasMapBufferRange) {
        pointer = glMapBufferRange(target, offset, length, RangeAccess(access) | extraBits);
    } else {
        // Respecifying the store with null data gives the buffer fresh memory, so the map need not
        // wait for draws that use the old contents.
        if (access == BufferMapAccess::WriteDiscard) {
            gl.BufferData(target, m_capacity, nullptr, (m_flags & BUFFER_FLAG_DYNAMIC) ? dynamicUsage : staticUsage);
        }
        pointer = glMapBuffer(target, WholeAccess(access));
        // glMapBuffer returns the start of the whole buffer, so the offset is added to match what
        // the range path returns.
        if (pointer) {
            pointer = static_cast<uint8_t*>(pointer) + offset;
        }
    }
    glBindBuffer(target, 0);
    return pointer;
}

bool Buffer_OGL::Unmap(uint32_t target) {
    m_mapped = false;
    BindDefaultVertexArrayForBuffer(target);
    glBindBuffer(target, m_name);
    const bool ok = glUnmapBuffer(target) == GL_TRUE;
    glBindBuffer(target, 0);
    return ok;
}

void Buffer_OGL::UploadNow(uint32_t target, uint32_t usage, uint32_t offset, uint32_t size, const void* data,
                           BufferUploadMode mode) {
    if (DeferredRenderContext_OGL* context = GetThreadRenderContext()) ++context->Immediate().m_stats.m_bufferUploads;
    const RenderDevice_OGL* device = GetRenderDevice();
    BindDefaultVertexArrayForBuffer(target);
    if (device && device->m_hasMapBufferRange && device->m_gpuVendor != GpuVendor::Amd) {
        void* pointer = Map(target, usage, usage, UploadAccess(mode), offset, size, 0);
        if (pointer) {
            std::memcpy(pointer, data, size);
        }
        // Unmap also runs after a failed map, because Map has already set m_mapped. A false result
        // can mean that the contents were lost while mapped, so the bytes are then written again
        // below, and the flag marks the buffer as not to be recycled.
        const bool unmapped = Unmap(target);
        if (pointer && unmapped) {
            return;
        }
        m_flags |= BUFFER_FLAG_NO_RECYCLE;
    }
    glBindBuffer(target, m_name);
    if (mode == BufferUploadMode::Discard) {
        gl.BufferData(target, m_capacity, nullptr, usage);
    }
    glBufferSubData(target, offset, size, data);
    glBindBuffer(target, 0);
}

void Buffer_OGL::Upload(uint32_t target, uint32_t usage, uint32_t offset, uint32_t size, const void* data,
                        BufferUploadMode mode) {
    // A mode outside 0 to 5 is treated as plain sub-data, which may be recorded.
    if (static_cast<uint32_t>(mode) > 5) {
        mode = BufferUploadMode::SubData;
    }
    DeferredRenderContext_OGL* main = RecordingMainContext();
    if (RunsNow(mode) || !main) {
        if (m_name != 0) {
            UploadNow(target, usage, offset, size, data, mode);
        }
        return;
    }
    // The command owns a copy of the bytes, so the caller may reuse its memory at once.
    std::shared_ptr<uint8_t[]> copy;
    if (size > 0) {
        copy.reset(new uint8_t[size]);
        std::memcpy(copy.get(), data, size);
    }
    Buffer_OGL* self = this;
    main->Run([self, target, usage, offset, size, mode, copy](DeferredRenderContext_OGL& context) {
        // The command may run after the buffer object is gone or its GL name was given up, so both
        // are checked before the captured pointer is used for the upload.
        if (!context.IsResourceAlive(self) || self->m_name == 0) {
            return;
        }
        self->UploadNow(target, usage, offset, size, copy.get(), mode);
    });
}

}  // namespace mrv
