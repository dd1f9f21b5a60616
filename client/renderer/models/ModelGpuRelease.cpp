/*
 * Deletes model buffers and runs model GL work for threads that may have no context of their own.
 * A release resets the caller's buffer at once and leaves only the deletion of the GL name to the
 * main context. Work that creates buffers is waited for instead, so its callable can be handed on
 * by reference.
 */
#include "client/renderer/models/ModelGpuRelease.h"

#include <GL/glew.h>

#include "app/BaseApp.h"
#include "core/thread/Thread.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/GLBuffer_OGL.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"
#include "platform/GLContext.h"

namespace mrv {

void ReleaseModelBuffer(Buffer_OGL& buffer, uint32_t target)
{
    const uint32_t name = buffer.m_name;
    if (name != 0) {
        if (VertexArrayCache_OGL* cache = VertexArrayCache_OGL::Get()) {
            if (target == GL_ELEMENT_ARRAY_BUFFER) {
                cache->OnIndexBufferDestroyed(&buffer, name);
            } else {
                cache->OnVertexBufferDestroyed(&buffer, name);
            }
        }
        if (buffer.m_tracked) buffer.NoteDestroyed();
        const uint64_t generation = buffer.m_generation;
        RenderDevice_OGL* device = GetRenderDevice();
        if (DeferredRenderContext_OGL* main = device != nullptr ? device->GetMainContext() : nullptr) {
            // Captures the name and generation by value, not the buffer, whose fields are reset
            // below before a deferred command may run. The generation is checked when the command
            // runs, not when it is recorded.
            main->Run([target, name, generation](DeferredRenderContext_OGL&) {
                if (NamesAreLive(generation)) Buffer_OGL::DeleteGL(target, name);
            });
        }
    }
    buffer.m_name = 0;
    buffer.m_size = 0;
    buffer.m_capacity = 0;
    buffer.m_mapped = false;
}

bool RunWithModelGL(const std::function<void()>& work)
{
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* main = device != nullptr ? device->GetMainContext() : nullptr;
    if (main == nullptr) return false;
    if (main->Defers()) {
        // Waiting here would block the very thread that has to run the command.
        if (main->IsRenderThread()) {
            work();
            return true;
        }
        return main->ExecuteAndWait([&work](DeferredRenderContext_OGL&) { work(); }).value;
    }
    // A context that does not defer is current on the thread that made it (or a pool thread's
    // shared one is): any other thread hands the work to the main thread.
    if (platform::GLContext::Current() != nullptr) {
        work();
        return true;
    }
    BaseApp* app = GetRenderHALApplication();
    // The main thread cannot wait for itself, so without a current context it gets false.
    if (app == nullptr || IsMainThread()) return false;
    return app->RunOnMainThreadAndWait([&work](BaseApp*) { work(); });
}

}  // namespace mrv
