// What the special component kinds reach of the client they are made for: the renderer, the
// map modules, the minimenu and the input state; the client registers how its pointer reaches
// them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mrv {

struct ArchiveStatus;
class ClientApp;
class DefinitionManager;
class Font;
class FontRegistry;
class IKeyboardFocusHolder;
class PacketT;
class TextureManager;
class Input;
class MinimapModule;
class IInterfaceMenu;
class ObjectCacheStores;
class PlayerUpdateDecoder;
struct ObjectIconServices;
class SceneRenderer;
class ServerConnection;
class TextRenderer;
class VarDomain;
class WorldMapModule;
class WorldMapAreaList;
class WorldScene;
struct ComponentInput;

// What the minimap component centres and turns its map by each frame.
struct MinimapFrameSource {
    WorldScene* scene = nullptr;
    uint32_t tick = 0;
    // The local player's level and position, and the active camera's look-at point (the
    // minimap takes its height from the ground) and yaw (radians).
    int32_t level = -1;
    float player[3] = {0.0f, 0.0f, 0.0f};
    float lookAt[3] = {0.0f, 0.0f, 0.0f};
    float yaw = 0.0f;
};

// The local player as a click on the minimap places it: its size in tiles and its world x, z.
struct MinimapClickPlayer {
    int32_t size = 1;
    float x = 0.0f;
    float z = 0.0f;
};

class IComponentServices {
public:
    virtual SceneRenderer* ComponentRenderer() const = 0;
    virtual MinimapModule* ComponentMinimap() const = 0;
    virtual WorldMapModule* ComponentWorldMap() const = 0;
    virtual IInterfaceMenu* ComponentMinimenu() const = 0;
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
    // The world manager's world-map areas, whose element records the minimap shows; null
    // without them.
    virtual WorldMapAreaList* ComponentWorldMapAreas() { return nullptr; }
    // The client's language index (0 English, 1 German, 2 French, 3 Portuguese, 6 Spanish).
    virtual int32_t ComponentLanguage() { return 0; }
    // The font the game configuration's asset ids (held by the client's render asset loader)
    // give the world map's labels; -1 without one.
    virtual int32_t ComponentWorldMapLabelFont() { return -1; }
    // The active camera's rotation; false without one.
    virtual bool CameraAngle(float&) { return false; }
    // The interface runtime's keyboard focus holder; null while there is none.
    virtual IKeyboardFocusHolder* ComponentFocusHolder() { return nullptr; }
    // The loaded font of the id (from ComponentFonts); null while it is not loaded.
    virtual std::shared_ptr<Font> ComponentFont(int32_t fontId);
    // The texture manager of the interface sprites.
    virtual TextureManager* ComponentTextures() { return nullptr; }
    // The frame's pointer state as the interface runtime hands it to the components (the
    // keyboard focus's per-frame step reads it); null when there is none.
    virtual const struct ComponentInput* ComponentFrameInput() { return nullptr; }
    // What item icons are rendered with; false while there is nothing to render them with.
    virtual bool ComponentIconServices(ObjectIconServices&) { return false; }
    // The recent-icon list a newly shown icon moves to the end of; null for none.
    virtual ObjectCacheStores* ComponentObjectCache() { return nullptr; }
    // The window height in interface units.
    virtual int32_t ComponentWindowHeight() { return 0; }
    // The game server's web address web images are fetched from ("scheme://host:port");
    // empty without one.
    virtual std::string ComponentWebBaseUrl() { return {}; }
    // The connection client packets of the interfaces go out on: the game connection when it
    // is connected, else the second connection when that one is; null without one.
    virtual std::shared_ptr<ServerConnection> ComponentGameConnection() { return nullptr; }
    // The minimap's frame: false without a current scene, a camera target or a local player.
    virtual bool ComponentMinimapFrame(MinimapFrameSource&) { return false; }
    // The local player for a minimap click; false without one.
    virtual bool ComponentMinimapPlayer(MinimapClickPlayer&) { return false; }
    // The font stack counts over item icons are drawn in; null without one.
    virtual std::shared_ptr<Font> ComponentStackCountFont() { return nullptr; }
    // The player slots, the local player and the preview players the player kinds of the model
    // component show; null without them.
    virtual PlayerUpdateDecoder* ComponentPlayers() { return nullptr; }
    // Whether the client's per-id override table (records sorted by key id x 2, found by
    // bisection) holds a record for the id; false without one.
    virtual bool ComponentHasOverrideRecord(int32_t) { return false; }
    // The player's variables that element transforms and display conditions read; null
    // without them.
    virtual VarDomain* ComponentVariables() { return nullptr; }
    // This tick's modifier keys (bit 0 Shift, bit 2 Control) and the player's rights level.
    virtual int32_t ComponentModifierKeys() { return 0; }
    virtual int32_t ComponentRightsLevel() { return 0; }
    // The console's teleport line for a map position.
    virtual void ComponentPrintTeleCommand(int32_t, int32_t, int32_t) {}

protected:
    ~IComponentServices() = default;
};

// The services of a client (the client derives from IComponentServices). The client registers
// the conversion when it is made; before that, and for null, there are none.
using ComponentServicesOf = IComponentServices* (*)(ClientApp* client);
void RegisterComponentServices(ComponentServicesOf servicesOf);
IComponentServices* ComponentServices(ClientApp* client);

}  // namespace mrv
