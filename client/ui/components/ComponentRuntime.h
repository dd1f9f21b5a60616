// What the component classes reach of the interface runtime while they draw and take input:
// drawing child lists, the interface attached under a container, the pending and dragged
// components, the language and the button ops waiting for a press animation. The interface
// manager implements it and hands itself over in every draw and input call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace mrv {

class Component;
class WorldScene;
struct ComponentSlot;

// An explicit render size of the 3-D image: its size and origin in pixels.
struct WorldRenderArea {
    int32_t width = 0;
    int32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
};

// What a world-view component draws the world with: the runtime's frame source.
class IWorldViewHost {
public:
    // The current world scene; null when there is none.
    virtual WorldScene* CurrentWorldScene() = 0;
    // The runtime's 3-D view flag: the world is shown this frame.
    virtual bool ThreeDViewOn() = 0;
    // The client's world-render switch.
    virtual bool WorldRenderOn() = 0;
    // The debug switch that flushes the 2-D batch before the world even when the world covers it.
    virtual bool ForceBatchFlush() { return false; }
    // The window's size in interface units (the back buffer divided by the interface scale,
    // rounded half away from zero) and the renderer's 3-D render scale.
    virtual void WindowSize(int32_t& width, int32_t& height) = 0;
    virtual float WorldRenderScale() { return 1.0f; }
    // The frame's world into the rectangle (interface units).
    virtual void RenderWorld(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // The entity texts over the rectangle (interface units).
    virtual void DrawEntityTexts(int32_t, int32_t, int32_t, int32_t) {}
    // The size of the 3-D image the world view renders (the second camera's viewport); false
    // while there is none.
    virtual bool WorldImageSize(int32_t&, int32_t&) { return false; }
    virtual void MarkWorldViewDrawn() = 0;

    // Input. The component the runtime takes as its current world view (the previous one let go).
    virtual void SetCurrentWorldView(std::shared_ptr<Component>) {}
    // The rectangle (interface units) the world view takes input over, handed to the world
    // manager.
    virtual void PublishViewRect(int32_t, int32_t, int32_t, int32_t) {}
    // The explicit render size; false without one (the 3-D render scale applies).
    virtual bool ExplicitRenderArea(WorldRenderArea&) { return false; }
    // Every pickable entity of the current scene told it is a pick candidate this tick (no
    // distance).
    virtual void OfferPickCandidates() {}

protected:
    ~IWorldViewHost() = default;
};

class IComponentRuntime {
public:
    virtual void DrawChildList(const std::vector<ComponentSlot>& slots, int32_t offsetX, int32_t offsetY,
                               int32_t clipX, int32_t clipY, float seconds, int32_t clipWidth, int32_t clipHeight) = 0;
    // The top-level list (its draw order when set) of the interface attached under the packed
    // id, while that attachment is not closing and the interface is ready; null otherwise.
    virtual const std::vector<ComponentSlot>* AttachedRootList(int32_t packedId) = 0;
    // The component whose click waits for the server.
    virtual bool IsPendingComponent(const Component& component) const = 0;
    // The component is being dragged and the drag has begun.
    virtual bool IsDragDrawn(const Component& component) const = 0;
    // 0 English, 1 German, 2 French, 3 Portuguese.
    virtual int32_t ComponentLanguage() const = 0;
    // Drops the deferred option selections of the component.
    virtual void DropDeferredOps(const Component& component) = 0;
    // What world-view components draw the world with; null when the runtime draws none.
    virtual IWorldViewHost* ComponentWorldView() { return nullptr; }
    // The same for the input pass, whether or not a world view was drawn in the last frame.
    virtual IWorldViewHost* ComponentWorldViewInput() { return ComponentWorldView(); }

protected:
    ~IComponentRuntime() = default;
};

// The waiting text of a component whose click is pending, by language (English outside 0-3).
const char* ComponentLoadingText(int32_t language);

}  // namespace mrv
