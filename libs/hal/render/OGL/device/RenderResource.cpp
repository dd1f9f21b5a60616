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

namespace {
// The deferring main context, on any thread: objects the render thread destroys are marked as
// well (other targets' views may still name them), and objects it makes at a marked address
// are taken out again.
DeferredRenderContext_OGL* DeferringMainContext() {
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* main = device ? device->GetMainContext() : nullptr;
    return main && main->Defers() ? main : nullptr;
}
}  // namespace

void RenderResource::NoteDestroyed() const {
    if (DeferredRenderContext_OGL* main = DeferringMainContext()) {
        main->MarkResourceDestroyed(this);
    }
}

void RenderResource::NoteCreated() const {
    if (DeferredRenderContext_OGL* main = DeferringMainContext()) {
        main->ClearResourceDestroyed(this);
    }
}

}  // namespace mrv
