// GL fences.
#include "hal/render/OGL/resources/SyncFence_OGL.h"

#include <GL/glew.h>

#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {
// Puts GL sync objects into a context's command stream and waits for them, falling back to a flush
// or finish when there is no device or no sync support. The handle lives in m_sync, where 0 means
// no fence and 1 the marker, so only values above 1 are passed to GL.
bool HasSyncObjects() {
    const RenderDevice_OGL* device = GetRenderDevice();
    return device && device->m_hasSyncObjects;
}
}  // namespace

// 0.5 ms gives 500,000; zero, negative and NaN inputs give 0.
uint64_t FenceTimeoutNanoseconds(float timeoutMs) {
    const float ns = timeoutMs * 1000000.0f;
    constexpr float kTwo63 = 9223372036854775808.0f;
    if (ns >= kTwo63) {
        return static_cast<uint64_t>(ns - kTwo63) | (uint64_t{1} << 63);
    }
    return ns > 0.0f ? static_cast<uint64_t>(ns) : 0;
}

SyncFence_OGL::SyncFence_OGL() : m_generation(GetContextGeneration()) {}

SyncFence_OGL::SyncFence_OGL(SyncFence_OGL&& other) noexcept : m_generation(other.m_generation), m_sync(other.m_sync) {
    // The source gives up the handle, so just one object releases it.
    other.m_sync = 0;
}

SyncFence_OGL& SyncFence_OGL::operator=(SyncFence_OGL&& other) noexcept {
    if (this != &other) {
        m_generation = other.m_generation;
        m_sync = other.m_sync;
        other.m_sync = 0;
    }
    return *this;
}

bool SyncFence_OGL::Insert() {
    m_generation = GetContextGeneration();
    if (HasSyncObjects()) {
        GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        if (!sync) {
            return false;
        }
        m_sync = reinterpret_cast<uintptr_t>(sync);
    } else {
        m_sync = 1;
    }
    // Submits the fence itself; another context could otherwise wait for a fence still sitting in
    // this one's command queue.
    glFlush();
    return true;
}

void SyncFence_OGL::ServerWait() const {
    if (HasSyncObjects() && m_sync > 1) {
        glWaitSync(reinterpret_cast<GLsync>(m_sync), 0, GL_TIMEOUT_IGNORED);
    } else {
        glFlush();
    }
}

uint32_t SyncFence_OGL::ClientWait(float timeoutMs) const {
    if (HasSyncObjects() && m_sync > 1) {
        return glClientWaitSync(reinterpret_cast<GLsync>(m_sync), GL_SYNC_FLUSH_COMMANDS_BIT,
                                FenceTimeoutNanoseconds(timeoutMs));
    }
    // Waits for all earlier commands and ignores the timeout, so the wait counts as satisfied.
    glFinish();
    return GL_CONDITION_SATISFIED;
}

void SyncFence_OGL::Release() {
    if (m_sync == 0) {
        return;
    }
    if (HasSyncObjects() && m_sync > 1 && glIsSync(reinterpret_cast<GLsync>(m_sync))) {
        glDeleteSync(reinterpret_cast<GLsync>(m_sync));
    }
    m_sync = 0;
}

}  // namespace mrv
