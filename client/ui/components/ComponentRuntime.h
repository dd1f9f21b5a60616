// What the component classes reach of the interface runtime while they draw and take input:
// drawing child lists, the interface attached under a container, the pending and dragged
// components, the language and the button ops waiting for a press animation. The interface
// manager implements it and hands itself over in every draw and input call.
#pragma once

#include <cstdint>
#include <vector>

namespace mrv {

class Component;
struct ComponentSlot;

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

protected:
    ~IComponentRuntime() = default;
};

// The waiting text of a component whose click is pending, by language (English outside 0-3).
const char* ComponentLoadingText(int32_t language);

}  // namespace mrv
