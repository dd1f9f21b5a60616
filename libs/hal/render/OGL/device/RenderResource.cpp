// Destroyed-resource notes of HAL objects.
#include "hal/render/OGL/device/RenderResource.h"

#include <atomic>

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {
std::atomic<ResourceDestroyedHook> g_destroyedHook{nullptr};
}  // namespace

RenderResource::RenderResource() : m_generation(GetContextGeneration()) { NoteCreated(); }

RenderResource::RenderResource(const RenderResource&) : m_generation(GetContextGeneration()) { NoteCreated(); }

void SetResourceDestroyedHook(ResourceDestroyedHook hook) { g_destroyedHook.store(hook); }

RenderResource::~RenderResource() {
    if (ResourceDestroyedHook hook = g_destroyedHook.load(std::memory_order_relaxed)) {
        hook(this);
    }
    if (m_tracked) {
        NoteDestroyed();
    }
}

void RenderResource::NoteDestroyed() const {
    if (DeferredRenderContext_OGL* main = RecordingMainContext()) {
        main->MarkResourceDestroyed(this);
    }
}

void RenderResource::NoteCreated() const {
    if (DeferredRenderContext_OGL* main = RecordingMainContext()) {
        main->ClearResourceDestroyed(this);
    }
}

}  // namespace mrv
