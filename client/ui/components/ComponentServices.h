// What the special component kinds reach of the client they are made for: the renderer, the
// map modules, the minimenu and the input state; the client registers how its pointer reaches
// them.
#pragma once

#include <cstdint>
#include <memory>

namespace mrv {

struct ArchiveStatus;
class ClientApp;
class DefinitionManager;
class PacketT;
class FontRegistry;
class Input;
class MinimapModule;
class Minimenu;
class SceneRenderer;
class TextRenderer;
class WorldMapModule;

class IComponentServices {
public:
    virtual SceneRenderer* ComponentRenderer() const = 0;
    virtual MinimapModule* ComponentMinimap() const = 0;
    virtual WorldMapModule* ComponentWorldMap() const = 0;
    virtual Minimenu* ComponentMinimenu() const = 0;
    virtual Input* ComponentInput() = 0;
    // What interface text is drawn with and object names come from; none by default.
    virtual FontRegistry* ComponentFonts() const { return nullptr; }
    virtual TextRenderer* ComponentTextRenderer() { return nullptr; }
    virtual DefinitionManager* ComponentDefinitions() const { return nullptr; }
    // Where the debug overlay panels are drawn from.
    virtual void SetDebugOverlayAnchor(int32_t, int32_t) {}
    // File 0 of the sprite group the game configuration names for the rotated sprite: Ready
    // with the file, Pending or Missing.
    virtual const ArchiveStatus* RotatedSpriteFile(std::shared_ptr<PacketT>& file);
    // The active camera's rotation; false without one.
    virtual bool CameraAngle(float&) { return false; }

protected:
    ~IComponentServices() = default;
};

// The services of a client (the client derives from IComponentServices). The client registers
// the conversion when it is made; before that, and for null, there are none.
using ComponentServicesOf = IComponentServices* (*)(ClientApp* client);
void RegisterComponentServices(ComponentServicesOf servicesOf);
IComponentServices* ComponentServices(ClientApp* client);

}  // namespace mrv
