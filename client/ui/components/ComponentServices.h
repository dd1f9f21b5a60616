// What the special component kinds reach of the client they are made for: the renderer, the
// map modules, the minimenu and the input state.
#pragma once

namespace mrv {

class Input;
class MinimapModule;
class Minimenu;
class SceneRenderer;
class WorldMapModule;

class IComponentServices {
public:
    virtual SceneRenderer* ComponentRenderer() const = 0;
    virtual MinimapModule* ComponentMinimap() const = 0;
    virtual WorldMapModule* ComponentWorldMap() const = 0;
    virtual Minimenu* ComponentMinimenu() const = 0;
    virtual Input* ComponentInput() = 0;

protected:
    ~IComponentServices() = default;
};

}  // namespace mrv
