// The runtime component classes the factory makes: one per ordinary type over its data class,
// and the classes of the special kinds. Each keeps the client it was made for; drawing and
// input come with the classes' own behaviour, the members here are those set at creation.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>

#include "client/assets/AssetRequestHandle.h"
#include "client/audio/SoundEmitter.h"
#include "client/config/InlineVector.h"
#include "client/renderer/EnvironmentSettingsStack.h"
#include "client/renderer/materials/TextureEntry.h"
#include "client/renderer/models/ModelEmitters.h"
#include "client/scene/MapModules.h"
#include "client/renderer/materials/ManagedTextureSource.h"
#include "client/scene/world/MinimapRenderer.h"
#include "client/scene/world/SceneDrawContext.h"
#include "client/ui/InteractionInterfaces.h"
#include "client/ui/components/ComponentData.h"
#include "client/ui/components/DropDownComponent.h"
#include "client/ui/components/DropDownData.h"
#include "client/ui/components/InputFieldComponent.h"
#include "client/ui/components/ModelData.h"
#include "client/ui/components/ModelRenderList.h"
#include "core/math/Matrix.h"

namespace mrv {

class Animator;
class Batch2D;
class ClientApp;
class HttpRequest;
class Input;
class IInterfaceMenu;
class Model;
class ObjectCacheStores;
class AssetWorkerPool;
struct AnimationRequest;
class CharacterAppearanceModel;
struct ObjectIconServices;
class PlayerEntity;
class PlayerUpdateDecoder;
class SceneRenderer;
class ServerConnection;
struct MinimapFrameSource;
struct MinimapClickPlayer;
struct WorldRenderArea;
class Texture2D_OGL;
class DeferredRenderContext_OGL;
class RenderTarget_OGL;
class PostProcessChain;
class EffectBlockSet;
class EffectChangeList;
class WorldScene;
struct AABB;
struct ArchiveStatus;

// The lighting every model sprite is drawn with: one process-wide record.
struct ModelSpriteLighting {
    float ambientIntensity = 2.0f;
    float sunIntensity = 2.5f;
    float thirdIntensity = 0.0f;
    float lightColour[3] = {1.0f, 1.0f, 1.0f};
    float lightDirection[3] = {-50.0f, 10.0f, -50.0f};
    float shadowDepthOffset = -0.0135f;
    int32_t modeValue = -1;
    float postValues[4] = {1.0f, 0.0f, 5.0f, 1.0f};

    // Back to the defaults above.
    static void Reset();
    static ModelSpriteLighting Get();
    static void Set(const ModelSpriteLighting& record);
};

// The base of the component classes over their data blocks: drawing and input do nothing
// unless the class gives its own.
template <typename Base>
class RuntimeComponent : public Base {
public:
    using Base::Base;
    void HandleInput(ComponentInput&, int32_t, int32_t) override {}
    void Draw(ComponentDrawArgs&) override {}
};

// Types 0, 11 and 15: the children (then an attached interface) drawn scrolled and clipped to
// the container, inside its margins for type 0.
class ContainerComponent : public RuntimeComponent<ContainerData> {
public:
    using RuntimeComponent::RuntimeComponent;
    void Draw(ComponentDrawArgs& args) override;
};
class StackLayoutComponent : public RuntimeComponent<StackLayoutData> {
public:
    using RuntimeComponent::RuntimeComponent;
    void Draw(ComponentDrawArgs& args) override;
};
class GridLayoutComponent : public RuntimeComponent<GridLayoutData> {
public:
    using RuntimeComponent::RuntimeComponent;
    void Draw(ComponentDrawArgs& args) override;
};

// Type 4: the text style wrapped into the rectangle, or the name of the object shown.
class TextComponent : public RuntimeComponent<TextData> {
public:
    using RuntimeComponent::RuntimeComponent;
    void Draw(ComponentDrawArgs& args) override;
};

// An image fetched from the web for a graphic: the request and the texture made from it.
struct WebImage {
    explicit WebImage(int32_t id) : imageId(id) {}
    // A transfer still running is cancelled and kept until its pool job ends: never waits.
    ~WebImage();
    WebImage(const WebImage&) = delete;
    WebImage& operator=(const WebImage&) = delete;

    // Ready once the texture exists; the first call starts "BASE/img/image_ID.png". A finished
    // reply makes the texture (answering Pending, Ready the next call) when it is "image/png"
    // and decodes within the device's largest texture; otherwise Missing from then on.
    const ArchiveStatus* Fetch(const std::string& baseUrl);

    int32_t imageId;
    std::shared_ptr<HttpRequest> request;
    std::shared_ptr<Texture2D_OGL> texture;
    // The reply was refused (wrong type, not a PNG, too large): Missing on every call.
    bool refused = false;
};

// What the two sprite classes add to the graphic data: the count text state and a web image.
class SpriteComponentBase : public RuntimeComponent<GraphicData> {
public:
    using RuntimeComponent::RuntimeComponent;
    // A new object drops the icon drawn for the old one and its texture; the count text follows.
    void SetObjectId(int32_t id) override;
    void SetObjectCount(int32_t count) override;
    // The icon of the object shown, rendered when new; a new icon shown without the appearance
    // flag moves its key to the recent end of the list.
    const ArchiveStatus* RenderIcon(const ObjectIconServices& services, ObjectCacheStores* recent);

    uint8_t countTextDirty = 1;
    int32_t countMode = 2;
    int32_t webImageId = -1;
    std::unique_ptr<WebImage> webImage;
};

// Type 5: an object icon with its count, else a web image, else the sprite; turned, flipped,
// tiled or placed from a trimmed frame.
class GraphicComponent : public SpriteComponentBase {
public:
    using SpriteComponentBase::SpriteComponentBase;
    void Draw(ComponentDrawArgs& args) override { DrawPicture(args); }
    // Renders the object's icon when none is cached yet.
    void PreDraw() override;
    // The draw; the load status of the picture.
    const ArchiveStatus* DrawPicture(ComponentDrawArgs& args);
    const ArchiveStatus* RenderObjectIcon();

    // Goes first on destruction, before the web image and the sprite.
    std::string countText;
};

// Kind 1339 over type 5.
class RotatedSpriteComponent : public SpriteComponentBase {
public:
    using SpriteComponentBase::SpriteComponentBase;
    // Asks for the sprite file while there is no image, and makes its texture once it is there.
    void HandleInput(ComponentInput& input, int32_t x, int32_t y) override;
    // The image centred on the base size, turned by the camera's angle.
    void Draw(ComponentDrawArgs& args) override;
    bool HasImage() const { return imageHandle != nullptr && imageHandle->IsReady(); }

    TextureHandle imageHandle;
};

// What both pressable classes draw from: the sprite's eight looks (normal, hovered, pressed,
// inactive, then the same toggled or checked), cross-faded by the press and hover state.
struct PressLook {
    static constexpr float kPressDuration = 0.2f;
    static constexpr float kPressMiddle = 0.1f;
    float hoverFade = 0.0f;
    // Seconds since the press; kPressDuration is no animation.
    float pressTimer = kPressDuration;
    uint8_t firstFrameSeen = 0;

    // The frame's step of the animation; held waits at the middle.
    void Step(float seconds, bool held, bool hovered);
    void ResetIdle();
    // The layers over the box; displayed follows target at mid-animation.
    void DrawLayers(Batch2D& batch, const SpriteRef& sprite, int32_t x, int32_t y, int32_t w, int32_t h,
                    uint32_t rgb, uint8_t alpha, bool active, uint8_t& displayed, bool target) const;
};

// Type 10.
class ButtonComponent : public ButtonData {
public:
    static constexpr float kPressDuration = PressLook::kPressDuration;
    // 0 idle, 1 pressed (its op deferred), 2 ready (the op runs this frame), 3 fired.
    enum PressState : int32_t { kIdle = 0, kPressed = 1, kReady = 2, kFired = 3 };
    using ButtonData::ButtonData;

    void HandleInput(ComponentInput& input, int32_t x, int32_t y) override;
    void Draw(ComponentDrawArgs& args) override;
    void SetActive(bool value) override;
    bool BeginPress() override;
    // A press whose op waits (state 1) and whose animation has started.
    bool IsPressInProgress() const override { return pressState == kPressed && look.pressTimer != 0.0f; }
    void SetToggled(bool value) override;
    // Renders the item icon when it shows one and it is not rendered yet.
    void PreDraw() override;
    // The icon step of PreDraw and Draw: true once an icon texture is ready.
    bool RefreshIcon();

    uint8_t shown = 0;
    uint8_t displayed = 0;
    uint8_t hovered = 0;
    uint8_t held = 0;
    int32_t pressState = kIdle;
    PressLook look;
    // Made on first use.
    std::unique_ptr<ObjectSprite> icon;

private:
    void StartPress();
    void ResetPress();
};

// Type 12. A press flips the box and marks the state changed until the interaction walk has
// reported it; the press itself ends with its animation.
class CheckBoxComponent : public RuntimeComponent<CheckBoxData>, public ICheckBoxReport {
public:
    using RuntimeComponent::RuntimeComponent;

    void HandleInput(ComponentInput& input, int32_t x, int32_t y) override;
    void Draw(ComponentDrawArgs& args) override;
    void SetActive(bool value) override;
    bool BeginPress() override;
    bool IsPressInProgress() const override { return pressed != 0 && look.pressTimer != 0.0f; }
    void SetChecked(bool value) override;
    bool Checked() const override { return checked; }
    bool StateChanged() const override { return stateChanged != 0; }
    void ClearStateChanged() override { stateChanged = 0; }
    // Where the box goes inside the component drawn at (x, y), and the label's box.
    void BoxRect(int32_t x, int32_t y, int32_t& boxX, int32_t& boxY, int32_t& side) const;
    void LabelRect(int32_t x, int32_t y, int32_t& labelX, int32_t& labelWidth, int32_t& alignX) const;

    uint8_t displayed = 0;
    uint8_t pressed = 0;
    uint8_t hovered = 0;
    uint8_t held = 0;
    uint8_t stateChanged = 0;
    PressLook look;

private:
    void ResetPress();
    // A press whose animation has run is over.
    void SettlePress();
};

// Type 6: a model drawn offscreen into the interface, playing its animation's sounds.
class ModelComponent : public RuntimeComponent<ModelData>, public SoundEmitter {
public:
    static constexpr size_t kDrawItems = 16;

    explicit ModelComponent(void* owner, uint16_t kind, ClientApp* app, SceneRenderer* renderer);
    ~ModelComponent() override;

    Vector3 GetSoundPosition() override { return Vector3{0.0f, 0.0f, 0.0f}; }
    // Another object or count builds the model again (a new object also drops the drawn one).
    void SetObjectId(int32_t id) override;
    void SetObjectCount(int32_t count) override;
    // Chooses and builds the model when something changed, then renders the drawn copy
    // offscreen and draws it into the clip rectangle as one quad.
    void Draw(ComponentDrawArgs& args) override;
    // The offscreen render of the drawn model for the component at (x, y), through the world
    // frame into the renderer's sprite target; false when nothing was drawn (no model or a
    // refused target). With a scene its second
    // environment map lights the model.
    bool RenderSprite(SceneRenderer& renderer, Batch2D& batch, int32_t x, int32_t y, WorldScene* scene = nullptr);
    // The effect states a sprite render applies for the cases it depends on.
    static EffectChangeList SpriteEffects(bool ambientOcclusion, bool sunShadows, bool forceOpaque);
    // The renderer draws with ambient occlusion: one of its occlusion effects is on and the
    // device has depth textures.
    static bool AmbientOcclusionActive(const EffectBlockSet& effects);
    static std::string SsaoTargetName(int32_t width, int32_t height);
    // The occlusion pre-pass's normals and depth ("ModelSpriteGBuffer_" W H).
    static std::string GBufferTargetName(int32_t width, int32_t height);
    // A player kind's model from the player's appearance: kind 5 its body, kind 3 its head,
    // kind 7 a head of the kit parts modelId >> 16, modelId & 0xFFFF and modelParam.
    void SelectPlayerModel(CharacterAppearanceModel& look, const ObjectIconServices& reach);
    // The build answered Ready: a held, renderable model becomes the drawn copy under key, once
    // the animation asked for is resolved for it.
    void CompleteBuild(int64_t key, const ObjectIconServices& reach);
    // Kinds 8 and 9 with their override record: an empty model becomes the drawn copy under key.
    void ShowPlaceholder(int64_t key);
    // The rebuild ends: a copy of model is drawn under key, with the pending animation.
    void AdoptDrawnModel(const Model& model, int64_t key);
    // Steps the current animation to the tick (restarting it when asked or finished), poses
    // the drawn copy with it and moves its particle emitters along.
    void AdvanceAnimation(int32_t tick, SceneRenderer& renderer);
    // The drawn model's placement in the sprite's view: rotations, view offsets and distance.
    Matrix4x4 PlacementMatrix() const;
    // Stops the component's sounds and plays the animation again from its start: the request
    // of a build in flight, else the current one.
    void RestartAnimation(int32_t tick);
    // The name hash a player found by slot must match: h = h * 31 + c over the signed bytes.
    static int32_t PlayerNameHash(const std::string& name);
    // The player a player kind shows: the local player for id -1, a preview player for ids
    // below -1, the player in slot id (0..2047) when it is the local player or its name hash
    // is param; null otherwise, and for a player without an appearance.
    static std::shared_ptr<PlayerEntity> FindPlayer(PlayerUpdateDecoder* players, int32_t id, int32_t param);
    static bool IsPlayerKind(int32_t kind)
    {
        return kind == kPlayerHead || kind == kPlayerBody || kind == kPlayerHeadParts;
    }
    // The name of the renderer's sprite target at W x H ("ModelSprite_" W H).
    static std::string TargetName(int32_t width, int32_t height);
    // The target side for a scaled clip size: 512 or 1024 square when both fit, else each
    // the next power of two.
    static void TargetSize(int32_t tw, int32_t th, int32_t& width, int32_t& height);
    // The post-processed copy the quad samples ("ModelSpriteResolve_" W H).
    static std::string ResolveTargetName(int32_t width, int32_t height);
    // The top look as the sprites are post-processed: the lighting's post values 1 to 3 as the
    // exposure key and auto-exposure range, a fixed bloom scale of post value 4 without eye
    // adaptation or tone mapping, FXAA on, colour correction and depth of field off.
    static EnvironmentSettings SpriteLook(const EnvironmentSettings& top, const ModelSpriteLighting& lighting);
    // A rectangle of the render, in target pixels from its bottom-left corner.
    struct PixelRect {
        int32_t x = 0, y = 0, width = 0, height = 0;
        bool Empty() const { return width <= 0 || height <= 0; }
    };
    // Pixels the effects may reach beyond the drawn box (the anti-aliasing filter's span).
    static constexpr int32_t kPostMargin = 8;
    // Where the box placed by `placement` and projected by `projection` lands in a tw x th
    // render, grown by kPostMargin and cut to the render; the whole render when a corner lies
    // at or behind the eye.
    static PixelRect Footprint(const AABB& box, const Matrix4x4& placement, const Matrix4x4& projection, int32_t tw,
                               int32_t th);
    // The nearest and farthest z of the render: the model's box placed by `placement`, grown by
    // the box of every emitter system with live particles and a valid box (their particles are
    // placed already).
    static void SpriteDepthRange(const AABB& box, const Matrix4x4& placement, const ModelEmitterList& emitters,
                                 float& minZ, float& maxZ);
    // True when the chain, under the look now applied, would change the picture: some effect
    // flagged and some reporting itself enabled. Otherwise its output is the input.
    static bool ChainChangesPicture(const PostProcessChain& chain);
    // The region of the rendered target through the chain into the same place of output (its
    // other pixels cleared), under the sprite look pushed and popped. The chain works on a
    // copy of the region only, so its cost follows the picture, not the clip. False when a
    // target was refused.
    // With wholeOutput false only the part of output the chain writes is cleared first
    // (ChainOutputRect): the rest is left as it was, for a caller that never reads it.
    static bool PostProcess(SceneRenderer& renderer, DeferredRenderContext_OGL& context, RenderTarget_OGL& source,
                            RenderTarget_OGL& output, const PixelRect& region, bool wholeOutput = true);
    // The part of a W x H output the chain's last pass writes for the region (the region's
    // copy, each side a power of two, in the region's place), cut to the output.
    static PixelRect ChainOutputRect(const PixelRect& region, int32_t width, int32_t height);
    // The pooled target one region is copied into: each side the next power of two, at
    // least 16 ("ModelSpriteRegion_" w h).
    static void RegionTargetSize(const PixelRect& region, int32_t& width, int32_t& height);

    int32_t modelParam = -1;
    uint8_t wornByLocalPlayer = 0;
    // The sequence being played on the drawn copy.
    std::shared_ptr<AnimationRequest> currentAnimation;
    // The drawn copy's particle systems, placed with it.
    ModelEmitterList emitterRenderables;
    std::unique_ptr<Animator> animator;
    int64_t builtModelKey = -1;
    // Made for the renderer the component was made with; made again for another renderer the
    // sprite is drawn with (a component made before the renderer has none).
    std::optional<SceneDrawContext> drawContext;
    // The models handed to the scene for one draw.
    ModelRenderList modelSubmitter;
    // (sound id, play count, volume, rate): one play on the component's emitter, heard
    // everywhere, bus 12, sound type 14, every level.
    std::function<void(int32_t, int32_t, int32_t, int32_t)> soundCallback;
    std::function<void()> animationReadyCallback = [] {};
    // The last appearance change time a player-kind picture was built for.
    uint64_t appearanceVersion = 0;
};

// Kinds 1337 and 1403 over type 0.
class WorldViewComponent : public RuntimeComponent<ContainerData> {
public:
    using RuntimeComponent::RuntimeComponent;
    // With the register flag (the input's lastTick) the component becomes the runtime's current
    // world view; its rectangle goes to the runtime (the world manager's view rectangle); then
    // the borders the 3-D image leaves inside it. With the pointer over it: an
    // open menu gets the scene's pick candidates; a closed one the world under a new click (or
    // under the pointer when registering); an untouched one its kept entries filed again.
    void HandleInput(ComponentInput& input, int32_t x, int32_t y) override;
    // A window point in render-target pixels: fitted into an explicit render area's aspect
    // (centred, the rest left bare) and moved to its origin, else scaled by the render scale.
    static void ToRenderPixels(float px, float py, const WorldRenderArea* area, int32_t windowWidth,
                               int32_t windowHeight, float renderScale, float& outX, float& outY);
    // The world inside the rectangle (the 2-D batch flushed first, or dropped when the world
    // covers the whole window), then black bars over what the 3-D image does not fill.
    void Draw(ComponentDrawArgs& args) override;

    std::weak_ptr<Component> self;
    int32_t horizontalBorder = 0;
    int32_t verticalBorder = 0;
    float lastPickX = -1.0f;
    float lastPickY = -1.0f;
    // The option menu the world under the mouse is filed into (null: none).
    IInterfaceMenu* minimenu = nullptr;
};

// Kind 1338 over type 0.
class MinimapComponent : public RuntimeComponent<ContainerData> {
public:
    // Told (square x, square y) when the renderer has drawn a tile; handed to the renderer on
    // every draw.
    using TileCallback = std::function<void(int32_t, int32_t)>;
    using RuntimeComponent::RuntimeComponent;

    // Mode 2 a black square; otherwise the renderer is made on the first draw (and handed to
    // the minimap module) and resized to the component, then, with a frame source, its tiles
    // are rendered around the centre turned by the camera and the composite drawn.
    void Draw(ComponentDrawArgs& args) override;
    // In mode 0 with the pointer over the component (edges included) and the option menu idle,
    // the wheel zooms; otherwise the tile under the pointer, taken from the local player's
    // position and size ((0, 0) without a local player), gets the menu's walk-here entry.
    void HandleInput(ComponentInput& input, int32_t x, int32_t y) override;

    // The zoom after a wheel delta: zoom - 0.2 delta, kept to 1..7.
    static float WheelZoom(float zoom, int32_t delta);
    // Whether a pointer at (mx, my) inside the component's w x h takes input: 0..w and 0..h.
    static bool TakesPointer(int32_t mx, int32_t my, int32_t w, int32_t h);
    // The tile under (mx, my) of a w x h minimap turned by `angle`, at the renderer's `scale`,
    // for a player `size` tiles wide at world (px, pz).
    static std::array<int32_t, 2> ClickedTile(float angle, int32_t mx, int32_t my, int32_t w, int32_t h, float scale,
                                              int32_t size, float px, float pz);
    // The centre: the camera's look-at point, or the player's position when that point is more
    // than 32768 world units away on x or z.
    static std::array<float, 3> Centre(const std::array<float, 3>& lookAt, const std::array<float, 3>& player);

    MinimapModule* minimap = nullptr;
    // The option menu the hovered tile's walk entry goes to, and the active camera's rotation
    // (false without a camera).
    IInterfaceMenu* minimenu = nullptr;
    std::function<bool(float&)> cameraAngle;
    // The scene, player and camera the map follows each frame; false while there are none.
    std::function<bool(MinimapFrameSource&)> frameSource;
    // The local player a click's tile is taken from; false without one.
    std::function<bool(MinimapClickPlayer&)> localPlayer;
    // The interface sprites' texture manager as the map sprites and element icons reach it;
    // made with the renderer, which it outlives.
    std::unique_ptr<ManagedTextureSource> textureSource;
    // Made by the first draw.
    std::unique_ptr<MinimapRenderer> renderer;
    TileCallback tileCallback;
};

// What the world map's two components reach through the client.
class WorldMapComponentBase : public RuntimeComponent<ContainerData> {
public:
    using RuntimeComponent::RuntimeComponent;

    SceneRenderer* renderer = nullptr;
    WorldMapModule* worldMap = nullptr;
    Input* input = nullptr;
    // The option menu a press without a drag runs, and where the walk packet goes out.
    IInterfaceMenu* minimenu = nullptr;
    std::function<std::shared_ptr<ServerConnection>()> gameConnection;
};

// Kind 1400 over type 0.
class WorldMapComponent : public WorldMapComponentBase {
public:
    using WorldMapComponentBase::WorldMapComponentBase;

    // The loaded map into the component rectangle.
    void Draw(ComponentDrawArgs& args) override;
    // Element options every pass; a press remembers the map point, a held drag scrolls, a
    // release ends the press (running the option menu when nothing was dragged) and sends the
    // walk packet of a click on the map.
    void HandleInput(ComponentInput& input, int32_t x, int32_t y) override;

    // The walk-to-map-position packet's value: level << 28 | x << 14 | z, each field masked to
    // its width (4, 14 and 14 bits) so that a large coordinate cannot spill into another.
    static uint32_t PackWalkPosition(int32_t level, int32_t x, int32_t z);
    static constexpr int32_t kWalkPacketOpcode = 102;
    // The modifier bit (Control) that turns a press on the map into the console's tele line.
    static constexpr int32_t kTeleModifier = 4;
    // Packet 102 with the clicked map position, low byte first, on the game connection.
    void SendWalk();

    int32_t clickedMap[3] = {-1, 0, 0};
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    uint8_t dragged = 0;
};

// Kind 1401 over type 0.
class WorldMapOverviewComponent : public WorldMapComponentBase {
public:
    using WorldMapComponentBase::WorldMapComponentBase;

    // The whole map's image fitted into the component.
    void Draw(ComponentDrawArgs& args) override;
    // A click scrolls the big map to the clicked point.
    void HandleInput(ComponentInput& input, int32_t x, int32_t y) override;

    // The scroll of a click at (u, v) (0..1 across the component, v down) over a map of
    // width x height: the longer side spans the component, the shorter is centred.
    static std::array<int32_t, 2> ScrollFor(float u, float v, int32_t width, int32_t height);
};

// Kind 1405: over type 0 the container form, over any other type the text form.
// Both put the debug overlays next to their top right corner and draw nothing.
class DebugOverlayAnchorComponent : public RuntimeComponent<ContainerData> {
public:
    using RuntimeComponent::RuntimeComponent;
    void HandleInput(ComponentInput& input, int32_t x, int32_t y) override;
};
class DebugOverlayAnchorTextComponent : public RuntimeComponent<TextData> {
public:
    using RuntimeComponent::RuntimeComponent;
    void HandleInput(ComponentInput& input, int32_t x, int32_t y) override;
};

// Kind 1406 over type 4.
class HoverTextComponent : public TextComponent {
public:
    using TextComponent::TextComponent;
    // The text becomes the option menu's header text.
    void HandleInput(ComponentInput& input, int32_t x, int32_t y) override;
    // Not while the menu is open, unless a script drives it.
    void Draw(ComponentDrawArgs& args) override;

    IInterfaceMenu* minimenu = nullptr;
};

// Kinds 1408 (the hue bar) and 1409 (the shade grid) over type 0.
class ColourGradientComponent : public RuntimeComponent<ContainerData> {
public:
    using RuntimeComponent::RuntimeComponent;
    bool IsShadeGrid() const { return kind == 1409; }
    void Draw(ComponentDrawArgs& args) override;
};

}  // namespace mrv
