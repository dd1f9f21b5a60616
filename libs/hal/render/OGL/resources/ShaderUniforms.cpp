// The uniform setters: cache check on the calling thread, then one command that binds the
// program and sends the value when the program is still alive and ready.
#include "hal/render/OGL/resources/ShaderUniforms.h"

#include <GL/glew.h>

#include <cstring>
#include <memory>

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/UniformCache.h"

namespace mrv {

namespace {

// Null when there is no render device, or when the device has no main context. Both senders below
// check for this and drop the value instead of running a command.
DeferredRenderContext_OGL* Context() {
    RenderDevice_OGL* device = GetRenderDevice();
    return device ? device->GetMainContext() : nullptr;
}

// Called inside the command, not when the setter is called, because a recorded command can run
// after the program was released or before its link has finished. The alive check must come first:
// it takes only the pointer, while IsReady reads the object itself and must not touch one that is
// gone.
bool Usable(DeferredRenderContext_OGL& c, ShaderProgram_OGL* program) {
    if (!c.IsResourceAlive(program) || !program->IsReady()) {
        return false;
    }
    // The glUniform calls write to whichever program is in use, so the bind has to come before the
    // send in the same command.
    c.Immediate().UseProgram(program);
    return true;
}

// Runs `send(location, count, data)` at once, or records it with the data in frame memory
// (or, between frames, in a block the command owns).
template <typename T, typename Send>
void SendArray(ShaderProgram_OGL* program, int32_t location, uint32_t count, const T* values, uint32_t bytes,
               Send send) {
    DeferredRenderContext_OGL* c = Context();
    if (!c) {
        return;
    }
    // When the context need not record, the values are read before this function returns, so the
    // caller's own pointer will do. A zero count or a null pointer leaves nothing to copy.
    if (!c->MustRecord() || count == 0 || !values) {
        c->Run([=](DeferredRenderContext_OGL& ctx) {
            if (Usable(ctx, program)) {
                send(location, static_cast<GLsizei>(count), values);
            }
        });
        return;
    }
    CommandMemoryBlock block = c->AllocateCommandMemory(bytes, 16);
    if (block.pointer) {
        // The caller may reuse or free its array as soon as the setter returns, so a recorded
        // command must point at this copy and not at values.
        std::memcpy(block.pointer, values, bytes);
        const T* copy = static_cast<const T*>(block.pointer);
        c->Run([=](DeferredRenderContext_OGL& ctx) {
            if (Usable(ctx, program)) {
                send(location, static_cast<GLsizei>(count), copy);
            }
        });
        return;
    }
    // No frame open: the command owns its copy.
    std::shared_ptr<T[]> owned(new T[bytes / sizeof(T)]);
    // The element count comes out exact because bytes was built as sizeof(T) times components
    // times count: three vec4 of floats give 48 bytes and 12 elements. The closure captures the
    // shared pointer by value, so the block lives as long as any copy of the command and is freed
    // with the last one.
    std::memcpy(owned.get(), values, bytes);
    c->Run([=](DeferredRenderContext_OGL& ctx) {
        if (Usable(ctx, program)) {
            send(location, static_cast<GLsizei>(count), owned.get());
        }
    });
}

// The cache step of an array setter; false when nothing is to be sent.
bool ArrayChanged(ShaderProgram_OGL* program, int32_t location, uint32_t components, const void* values,
                  uint32_t flags, bool four) {
    // The shared pointer is held in a local so that the cache reference stays valid until the
    // function returns.
    const std::shared_ptr<ProgramUniformState> state = UniformStateOf(program);
    UniformCache& cache = state->cache;
    // Here components is the total number of scalars, not of vectors. The cast to unsigned relies
    // on the setter having turned negative locations away already.
    if (flags & UNIFORM_FLAG_CACHED) {
        return cache.UpdateArray(static_cast<uint32_t>(location), components, values, four);
    }
    // This value goes to GL without being stored in the cache, so the old entries for its range
    // have to be forgotten. Otherwise a later cached set equal to the old entry would be skipped
    // although GL holds something else. With neither flag the cache is left alone and the values
    // are sent.
    if (flags & UNIFORM_FLAG_INVALIDATE) {
        cache.InvalidateRange(static_cast<uint32_t>(location), components);
    }
    return true;
}

// For values small enough to travel inside the command: the closure holds its own copy, so neither
// frame memory nor a separate block is needed.
template <typename Send, typename V>
void SendValue(ShaderProgram_OGL* program, int32_t location, V value, Send send) {
    DeferredRenderContext_OGL* c = Context();
    if (!c) {
        return;
    }
    c->Run([=](DeferredRenderContext_OGL& ctx) {
        if (Usable(ctx, program)) {
            send(location, value);
        }
    });
}

// GLEW's entry points are function pointers filled in at run time. These wrappers read them at
// each call, so the constant tables below can be set up before GLEW is initialised. In all of them
// n counts whole matrices or vectors, not scalars, and GL_FALSE means that matrices are passed in
// column-major order.
void GLMatrix4(GLint l, GLsizei n, const float* v) { glUniformMatrix4fv(l, n, GL_FALSE, v); }
void GLMatrix3(GLint l, GLsizei n, const float* v) { glUniformMatrix3fv(l, n, GL_FALSE, v); }
void GL4f(GLint l, GLsizei n, const float* v) { gl.Uniform4fv(l, n, v); }
void GL4ui(GLint l, GLsizei n, const uint32_t* v) { glUniform4uiv(l, n, v); }
void GL1f(GLint l, GLsizei n, const float* v) { glUniform1fv(l, n, v); }
void GL1ui(GLint l, GLsizei n, const uint32_t* v) { glUniform1uiv(l, n, v); }
void GL3f(GLint l, GLsizei n, const float* v) { glUniform3fv(l, n, v); }
void GL2f(GLint l, GLsizei n, const float* v) { glUniform2fv(l, n, v); }
void GL4i(GLint l, GLsizei n, const int32_t* v) { glUniform4iv(l, n, v); }
void GL3i(GLint l, GLsizei n, const int32_t* v) { glUniform3iv(l, n, v); }
void GL2i(GLint l, GLsizei n, const int32_t* v) { glUniform2iv(l, n, v); }
void GL1i(GLint l, GLsizei n, const int32_t* v) { glUniform1iv(l, n, v); }

// The GL call of each array setter.
void (*const kSetUniformMatrix4fv)(GLint, GLsizei, const float*) = &GLMatrix4;
// The setter macro finds its constant by pasting k in front of the setter's name, so a name added
// to the setter list without a matching constant here does not compile.
void (*const kSetUniformMatrix3fv)(GLint, GLsizei, const float*) = &GLMatrix3;
void (*const kSetUniform4fv)(GLint, GLsizei, const float*) = &GL4f;
void (*const kSetUniform4uiv)(GLint, GLsizei, const uint32_t*) = &GL4ui;
void (*const kSetUniform1fv)(GLint, GLsizei, const float*) = &GL1f;
void (*const kSetUniform1uiv)(GLint, GLsizei, const uint32_t*) = &GL1ui;
// The Array names share wrappers with the fv setters because the GL call is the same. How they use
// the cache is decided by the macro arguments flagged and four.
void (*const kSetUniformVec4Array)(GLint, GLsizei, const float*) = &GL4f;
void (*const kSetUniform3fv)(GLint, GLsizei, const float*) = &GL3f;
void (*const kSetUniform2fv)(GLint, GLsizei, const float*) = &GL2f;
void (*const kSetUniform4iv)(GLint, GLsizei, const int32_t*) = &GL4i;
void (*const kSetUniform3iv)(GLint, GLsizei, const int32_t*) = &GL3i;
void (*const kSetUniform2iv)(GLint, GLsizei, const int32_t*) = &GL2i;
void (*const kSetUniform1iv)(GLint, GLsizei, const int32_t*) = &GL1i;
void (*const kSetUniformVec3Array)(GLint, GLsizei, const float*) = &GL3f;
void (*const kSetUniformVec2Array)(GLint, GLsizei, const float*) = &GL2f;

}  // namespace

// Setters without a flags argument always use the cache.
#define MRV_UNIFORM_ARRAY_DEF(name, T, comps, flagged, four)                                            \
    void name(ShaderProgram_OGL* program, int32_t location, uint32_t count, const T* values, uint32_t flags) { \
        if (!program || location < 0) {                                                                \
            return;                                                                                    \
        }                                                                                              \
        if (!(flagged)) {                                                                              \
            flags = UNIFORM_FLAG_CACHED;                                                               \
        }                                                                                              \
        if (!ArrayChanged(program, location, (comps)*count, values, flags, four)) {                    \
            return;                                                                                    \
        }                                                                                              \
        auto send = k##name;                                                                           \
        SendArray(program, location, count, values, static_cast<uint32_t>(sizeof(T) * (comps) * count), \
                  [send](GLint l, GLsizei n, const T* v) { send(l, n, v); });                          \
    }
// Each setter checks its arguments, then the cache, then sends. For float, comps 4 and count 3,
// the cache compares 12 scalars, SendArray gets 48 bytes, and GL gets a count of 3. An entry that
// is not flagged has its flags argument overwritten, so a caller cannot bypass the cache through
// it.
MRV_UNIFORM_ARRAY_SETTERS(MRV_UNIFORM_ARRAY_DEF)
#undef MRV_UNIFORM_ARRAY_DEF

namespace {
// A plain array parameter would decay to a pointer. Wrapped in a struct, the four values are
// copied into the closure and stay valid until the command runs.
struct F4 {
    float v[4];
};
struct I4 {
    int32_t v[4];
};
}  // namespace

void SetUniformVec4(ShaderProgram_OGL* program, int32_t location, const float* value) {
    // The order of the tests matters: the uniform state is looked up only for a non-null program,
    // and the cache is touched only for a location of zero or more. GL reports a name it cannot
    // find as -1, so setting such a uniform does nothing.
    if (!program || location < 0 ||
        !UniformStateOf(program)->cache.UpdateVec4(static_cast<uint32_t>(location), value)) {
        return;
    }
    F4 f{{value[0], value[1], value[2], value[3]}};
    SendValue(program, location, f, [](GLint l, F4 x) { gl.Uniform4fv(l, 1, x.v); });
}

void SetUniformVec3(ShaderProgram_OGL* program, int32_t location, const float* value) {
    if (!program || location < 0 ||
        !UniformStateOf(program)->cache.UpdateVec3(static_cast<uint32_t>(location), value)) {
        return;
    }
    // Only three floats are read from value. The fourth slot is padding that glUniform3fv with a
    // count of 1 never reads.
    F4 f{{value[0], value[1], value[2], 0.0f}};
    SendValue(program, location, f, [](GLint l, F4 x) { glUniform3fv(l, 1, x.v); });
}

void SetUniform4f(ShaderProgram_OGL* program, int32_t location, float x, float y, float z, float w) {
    // Built before the checks because the cache needs the components as one contiguous array.
    const F4 f{{x, y, z, w}};
    if (!program || location < 0 || !UniformStateOf(program)->cache.UpdateVec4(static_cast<uint32_t>(location), f.v)) {
        return;
    }
    SendValue(program, location, f, [](GLint l, F4 v) { gl.Uniform4f(l, v.v[0], v.v[1], v.v[2], v.v[3]); });
}

void SetUniform3f(ShaderProgram_OGL* program, int32_t location, float x, float y, float z) {
    const F4 f{{x, y, z, 0.0f}};
    if (!program || location < 0 || !UniformStateOf(program)->cache.UpdateVec3(static_cast<uint32_t>(location), f.v)) {
        return;
    }
    SendValue(program, location, f, [](GLint l, F4 v) { glUniform3f(l, v.v[0], v.v[1], v.v[2]); });
}

void SetUniform2f(ShaderProgram_OGL* program, int32_t location, float x, float y) {
    const F4 f{{x, y, 0.0f, 0.0f}};
    // Two components go through the general array update with a length of 2, so the zero padding
    // in f never reaches the cache.
    if (!program || location < 0 ||
        !UniformStateOf(program)->cache.UpdateArray(static_cast<uint32_t>(location), 2, f.v, false)) {
        return;
    }
    SendValue(program, location, f, [](GLint l, F4 v) { glUniform2f(l, v.v[0], v.v[1]); });
}

void SetUniform1f(ShaderProgram_OGL* program, int32_t location, float x) {
    // The address of x is used only during this call; the command below captures x by value.
    if (!program || location < 0 || !UniformStateOf(program)->cache.UpdateScalar(static_cast<uint32_t>(location), &x)) {
        return;
    }
    SendValue(program, location, x, [](GLint l, float v) { gl.Uniform1f(l, v); });
}

void SetUniform4i(ShaderProgram_OGL* program, int32_t location, int32_t x, int32_t y, int32_t z, int32_t w) {
    const I4 i{{x, y, z, w}};
    if (!program || location < 0 || !UniformStateOf(program)->cache.UpdateVec4(static_cast<uint32_t>(location), i.v)) {
        return;
    }
    SendValue(program, location, i, [](GLint l, I4 v) { glUniform4i(l, v.v[0], v.v[1], v.v[2], v.v[3]); });
}

void SetUniform3i(ShaderProgram_OGL* program, int32_t location, int32_t x, int32_t y, int32_t z) {
    // The trailing zero only fills the struct; neither the three-component cache update nor
    // glUniform3i is given it as a component.
    const I4 i{{x, y, z, 0}};
    if (!program || location < 0 || !UniformStateOf(program)->cache.UpdateVec3(static_cast<uint32_t>(location), i.v)) {
        return;
    }
    SendValue(program, location, i, [](GLint l, I4 v) { glUniform3i(l, v.v[0], v.v[1], v.v[2]); });
}

void SetUniform2i(ShaderProgram_OGL* program, int32_t location, int32_t x, int32_t y) {
    const I4 i{{x, y, 0, 0}};
    if (!program || location < 0 ||
        !UniformStateOf(program)->cache.UpdateArray(static_cast<uint32_t>(location), 2, i.v, false)) {
        return;
    }
    SendValue(program, location, i, [](GLint l, I4 v) { glUniform2i(l, v.v[0], v.v[1]); });
}

// In GL this call also assigns a texture unit to a sampler uniform, so a repeated assignment of
// the same unit is filtered by the cache like any other integer.
void SetUniform1i(ShaderProgram_OGL* program, int32_t location, int32_t x) {
    if (!program || location < 0 || !UniformStateOf(program)->cache.UpdateScalar(static_cast<uint32_t>(location), &x)) {
        return;
    }
    SendValue(program, location, x, [](GLint l, int32_t v) { gl.Uniform1i(l, v); });
}

}  // namespace mrv
