// The minimap and world-map components: the minimap's renderer and wheel zoom, the world map's
// drag, press and element options, the overview's click scrolling and the walk value.
#include <algorithm>
#include <cmath>

#include "client/config/DefinitionManager.h"
#include "client/config/LoadJobs.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/PacketTables.h"
#include "client/protocol/ServerConnection.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/MaterialRenderState.h"
#include "client/renderer/materials/ManagedTextureSource.h"
#include "client/scene/MapModules.h"
#include "client/scene/world/MinimapRenderer.h"
#include "client/ui/InteractionInterfaces.h"
#include "client/ui/components/Components.h"
#include "client/scene/world/WorldScene.h"
#include "client/ui/components/ComponentServices.h"
#include "client/text/Batch2D.h"
#include "client/text/Batch2DTargetScope.h"
#include "core/time/FrameClock.h"
#include "client/worldmap/WorldMapView.h"

namespace mrv {

namespace {

// Covers the minimap's area in display mode 2, in place of the map.
constexpr uint32_t kBlack = 0x000000FFu;

}  // namespace

uint32_t WorldMapComponent::PackWalkPosition(int32_t level, int32_t x, int32_t z)
{
    // Level takes bits 28 to 31, x bits 14 to 27 and z bits 0 to 13. Level 1 at 3200, 3200 gives
    // 0x13200C80. The masks keep an oversized value out of its neighbours: an x of 16384 packs as
    // 0.
    return (uint32_t(level) & 0xFu) << 28 | (uint32_t(x) & 0x3FFFu) << 14 | (uint32_t(z) & 0x3FFFu);
}

float MinimapComponent::WheelZoom(float zoom, int32_t delta)
{
    // Positive wheel steps lower the zoom by 0.2 each: zoom 4 with delta 3 becomes 3.4, and zoom
    // 1.1 with delta 1 stops at 1.
    return std::clamp(zoom - 0.2f * float(delta), 1.0f, 7.0f);
}

bool MinimapComponent::TakesPointer(int32_t mx, int32_t my, int32_t w, int32_t h)
{
    // Takes coordinates relative to the component; the far edges w and h still count as inside.
    return mx >= 0 && mx <= w && my >= 0 && my <= h;
}

std::array<int32_t, 2> MinimapComponent::ClickedTile(float angle, int32_t mx, int32_t my, int32_t w, int32_t h,
                                                     float scale, int32_t size, float px, float pz)
{
    // The click is taken from the component's centre, turned by the camera angle and scaled to
    // tiles, 8 pixels to a tile at scale 1. With angle 0, a 200 by 200 map, a click at 140, 100
    // and a size 1 player at x 1638656 (tile 3200.5), the 40 pixels add 5 tiles and the result is
    // x 3205.
    const float dx = float(mx - w / 2);
    const float dy = float(my - h / 2);
    const float k = 0.125f / scale;
    // World positions count 512 units to a tile. A player wider than one tile is positioned by its
    // middle, so this steps back to its first tile: 0 for size 1, 512 for size 3.
    const float o = float(size * 512 - 512) / 2.0f;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float u = std::trunc(c * dx + s * dy);
    const float v = std::trunc(c * dy - s * dx);
    // Screen y grows downward while z grows upward on the map, hence the minus for v.
    return {int32_t(u * k + (px - o) / 512.0f), int32_t((pz - o) / 512.0f - v * k)};
}

std::array<float, 3> MinimapComponent::Centre(const std::array<float, 3>& lookAt, const std::array<float, 3>& player)
{
    // 32768 units are 64 tiles. When the camera looks further than that from the player on either
    // ground axis, the map centres on the player; the height plays no part.
    if (std::fabs(lookAt[0] - player[0]) > 32768.0f || std::fabs(lookAt[2] - player[2]) > 32768.0f) return player;
    return lookAt;
}

void MinimapComponent::Draw(ComponentDrawArgs& args)
{
    if (args.batch == nullptr) return;
    const int32_t mode = minimap != nullptr ? minimap->GetState().displayMode : 0;
    if (mode == 2) {
        args.batch->FillRect(args.x, args.y, width, height, kBlack, true);
        return;
    }
    // What the batch has collected is drawn first, so components queued earlier stay beneath the
    // map and are not caught up in the renderer's work.
    args.batch->Flush();
    // The renderer is made on the first draw, because the scene renderer and its targets are
    // reached through the draw arguments. Until then HandleInput ignores the pointer.
    if (!renderer) {
        SceneRenderer* scene = args.batch->Renderer() != nullptr ? args.batch->Renderer() : args.renderer;
        RenderTargetManager* targets = scene != nullptr ? &scene->RenderTargets() : nullptr;
        IComponentServices* services = ComponentServices(client);
        DefinitionManager* definitions = services != nullptr ? services->ComponentDefinitions() : nullptr;
        // Elements without a size of their own take the defaults record's (op 21).
        const ClientDefaults* defaults = definitions != nullptr ? definitions->Defaults().objDefaults.get() : nullptr;
        const int32_t elementSize = defaults != nullptr ? defaults->overviewParameter : ClientDefaults{}.overviewParameter;
        renderer = std::make_unique<MinimapRenderer>(definitions, targets, RenderFeatureLevel(), width, height,
                                                     elementSize);
        renderer->SetWorldMapAreas(services != nullptr ? services->ComponentWorldMapAreas() : nullptr);
        // Element transforms pick their variant from the player's variables.
        renderer->SetVariables(services != nullptr ? services->ComponentVariables() : nullptr, definitions);
        TextureManager* textures = services != nullptr ? services->ComponentTextures() : nullptr;
        if (textures != nullptr) {
            // The renderer gets a plain pointer, so the component keeps the source in a member for
            // as long as the renderer may use it.
            textureSource = std::make_unique<ManagedTextureSource>(*textures);
            renderer->SetTextureManager(textureSource.get());
        }
        // The module's overlay once the client has given it its sources; the local player's
        // square alone before.
        MinimapModule* module = minimap;
        // The sources are tested each time the overlay runs, so a module that receives them later
        // is picked up without a new renderer. The lambda captures the module pointer alone, not
        // the component.
        renderer->SetOverlay([module](MinimapRenderer& on, const MinimapPlayer& player) {
            if (module != nullptr && module->OverlaySources().players) {
                module->DrawOverlay(on, player);
            } else {
                on.DrawPlayerMarker();
            }
        });
        if (minimap != nullptr) {
            MinimapRenderer* made = renderer.get();
            module->SetRenderer(made);
            // The module outlives the component; it must not keep the renderer past it.
            renderer->SetOnDestroy([module, made] {
                // Another component may have registered its own renderer in the meantime; the
                // comparison keeps this one from clearing that registration.
                if (module->Renderer() == made) module->SetRenderer(nullptr);
            });
        }
    } else {
        // The component may have been resized since the renderer was made.
        renderer->SetSize(width, height);
    }
    MinimapFrameSource frame;
    // Without a scene to show, nothing is drawn this frame, but the renderer made above is kept.
    if (!frameSource || !frameSource(frame) || frame.scene == nullptr) return;
    // The look-at point stands on the ground of the player's level.
    const GroundHeightResult ground =
        GetGroundHeightAt(frame.scene, frame.level, int32_t(frame.lookAt[0]), int32_t(frame.lookAt[2]), 0, 0);
    const std::array<float, 3> centre = Centre({frame.lookAt[0], float(ground.height), frame.lookAt[2]},
                                               {frame.player[0], frame.player[1], frame.player[2]});
    SceneRenderer* scene = args.batch->Renderer() != nullptr ? args.batch->Renderer() : args.renderer;
    // Batch, scene and frame number belong to the current frame, so they are handed over again on
    // each draw.
    renderer->SetBatch(args.batch);
    renderer->SetScene(frame.scene);
    renderer->SetFrameCounter(scene != nullptr ? scene->FrameNumber() : 0);
    {
        // The tile pass runs inside a target scope on the batch. The scope has to end before the
        // final Draw, which places the finished map among the interface's own drawing.
        Batch2DTargetScope keep(*args.batch);
        renderer->RenderTiles(FrameClock::NowMs(), frame.tick, frame.scene->renderedOnce,
                              MinimapPlayer{frame.level, centre[0], centre[1], centre[2]}, -frame.yaw,
                              minimap != nullptr ? minimap->GetState().zoom : 1.0f);
    }
    renderer->Draw(*args.batch, args.x, args.y);
}

void MinimapComponent::HandleInput(ComponentInput& input, int32_t x, int32_t y)
{
    // Input needs the renderer for the zoom it is showing, and only display mode 0 takes the
    // pointer.
    if (!renderer || minimap == nullptr || minimap->GetState().displayMode != 0) return;
    if (minimenu != nullptr && !minimenu->IsIdle()) return;
    const int32_t mx = input.pointerX - x;
    const int32_t my = input.pointerY - y;
    if (!TakesPointer(mx, my, width, height)) return;
    // Wheel steps build on the requested zoom, which is separate from the zoom passed to the tile
    // pass. A pass with wheel movement adds no menu entry.
    if (input.wheelDelta != 0) {
        minimap->GetState().requestedZoom = WheelZoom(minimap->GetState().requestedZoom, input.wheelDelta);
        return;
    }
    float angle = 0.0f;
    if (!cameraAngle || !cameraAngle(angle)) return;
    std::array<int32_t, 2> tile{0, 0};
    MinimapClickPlayer player;
    if (localPlayer && localPlayer(player)) {
        // The displayed zoom is used rather than the requested one, so the tile matches what is
        // under the pointer on screen.
        tile = ClickedTile(angle, mx, my, width, height, renderer->DisplayedZoom(), player.size, player.x, player.z);
    }
    // This only offers an entry for the tile under the pointer, on passes without a click too;
    // nothing is sent from here.
    if (minimenu != nullptr) minimenu->AddMinimapTileEntry(tile[0], tile[1]);
}

void WorldMapComponent::Draw(ComponentDrawArgs& args)
{
    WorldMapView* view = worldMap != nullptr ? worldMap->View() : nullptr;
    if (view == nullptr || args.batch == nullptr) return;
    args.batch->Flush();
    // Until the view has loaded, DrawLabels stands in for the map, with language 0 and font -1
    // when there are no services.
    if (view->loadState == WorldMapView::kLoaded) {
        view->Draw(*args.batch, args.x, args.y, width, height, false);
    } else {
        IComponentServices* services = ComponentServices(client);
        const int32_t language = services != nullptr ? services->ComponentLanguage() : 0;
        const int32_t font = services != nullptr ? services->ComponentWorldMapLabelFont() : -1;
        view->DrawLabels(*args.batch, args.x, args.y, width, height, language, font);
    }
}

void WorldMapComponent::HandleInput(ComponentInput& input, int32_t x, int32_t y)
{
    WorldMapView* view = worldMap != nullptr ? worldMap->View() : nullptr;
    if (view == nullptr) return;
    const int32_t mx = input.pointerX;
    const int32_t my = input.pointerY;
    // The element options are added on every pass, before the press and drag handling returns
    // early, so they are there for the action run on release.
    worldMap->AddElementOptionsAt(mx, my);
    if (input.click) worldMap->clicked = 1;
    const bool press = input.hasEvent && input.eventKind == ComponentInput::kPress;
    if (press) {
        WorldMapPosition at;
        // A press that hits no map position leaves clickedMap and clickPending alone, but still
        // starts a possible drag below.
        if (view->ScreenToMap(at, mx, my, x, y, width, height)) {
            clickedMap[0] = at.level;
            clickedMap[1] = at.x;
            clickedMap[2] = at.z;
            // Control with rights: the console's teleport line, nothing sent.
            IComponentServices* services = ComponentServices(client);
            if (services != nullptr && (services->ComponentModifierKeys() & kTeleModifier) != 0 &&
                services->ComponentRightsLevel() > 0) {
                services->ComponentPrintTeleCommand(at.level, at.x, at.z);
                // Returning here skips the drag state as well, so this press can neither scroll
                // the map nor run a menu action on release.
                return;
            }
            // Only marked here. The walk goes out at the end of this method, on the first pass
            // that does not return early, which is not while the button is held on a pressed or
            // dragged map.
            worldMap->clickPending = 1;
        }
        // State 1 is pressed but not moved, 2 is dragging and 0 is idle. The press point is kept
        // both as the drag's origin and as the place for the menu action.
        worldMap->dragState = 1;
        dragged = 0;
        mouseX = mx;
        mouseY = my;
        return;
    }
    if (input.held && (worldMap->dragState == 1 || worldMap->dragState == 2)) {
        if (worldMap->dragState == 1) {
            // A held button without movement stays a press; a single pixel of movement turns it
            // into a drag.
            if (mx == mouseX && my == mouseY) return;
            // The drag starts from the pressed point and the scroll at the first movement.
            view->BeginDrag(mouseX, mouseY);
            worldMap->dragState = 2;
        }
        // Remembered until the next press, so that letting go after a drag does not also run the
        // menu action.
        dragged = 1;
        view->DragTo(mx, my);
        return;
    }
    // Reached once the button is no longer held. A press that never moved runs the pending menu
    // action at the press point, and resetting dragState afterwards keeps it from running again.
    if (worldMap->dragState != 0 && dragged == 0 && minimenu != nullptr) {
        minimenu->RunPendingAction(float(mouseX), float(mouseY));
    }
    worldMap->dragState = 0;
    // The view loads one stage a pass and eases its zoom and scroll here; nothing else steps it.
    WorldMapPosition player{-1, 0, 0};
    MinimapFrameSource frame;
    IComponentServices* services = ComponentServices(client);
    if (services != nullptr && services->ComponentMinimapFrame(frame) && frame.level >= 0) {
        // Divides by 512 to get tiles, so 1638656 becomes 3200. Without a frame the level stays
        // -1.
        player = {frame.level, int32_t(frame.player[0] / 512.0f), int32_t(frame.player[2] / 512.0f)};
    }
    view->Update(player, services != nullptr ? services->ComponentVariables() : nullptr, false);
    if (worldMap->clickPending != 0) {
        // Cleared before sending, so one press gives at most one walk, even if SendWalk finds no
        // connection and drops it.
        worldMap->clickPending = 0;
        SendWalk();
    }
}

void WorldMapComponent::SendWalk()
{
    std::shared_ptr<ServerConnection> connection = gameConnection ? gameConnection() : nullptr;
    const PacketDescriptor* descriptor = FindClientPacket(kWalkPacketOpcode);
    if (connection == nullptr || descriptor == nullptr) return;
    auto packet = OutgoingPacket::Create(*descriptor, descriptor->m_size, connection->OutCipher());
    const uint32_t value = PackWalkPosition(clickedMap[0], clickedMap[1], clickedMap[2]);
    // The packed value is written low byte first: 0x13200C80 goes out as 80, 0C, 20, 13.
    for (int32_t shift = 0; shift < 32; shift += 8) packet->WriteU8(uint8_t(value >> shift));
    connection->QueuePacket(packet);
}

std::array<int32_t, 2> WorldMapOverviewComponent::ScrollFor(float u, float v, int32_t width, int32_t height)
{
    // An extent of zero or less would break the division below, so the scroll goes to the origin.
    if (width <= 0 || height <= 0) return {0, 0};
    const float r = float(width) / float(height);
    if (r > 1.0f) v = std::clamp((v - 0.5f) / r + 0.5f, 0.0f, 1.0f);
    // For a tall map the middle strip of the width covers the full range. With extents 100 by 200
    // the ratio is 0.5, so u 0.25 becomes 0, 0.5 stays and 0.75 becomes 1; clicks beside the strip
    // stop at the edge.
    if (r < 1.0f) u = std::clamp((u - 0.5f) / r + 0.5f, 0.0f, 1.0f);
    const int32_t x = int32_t(u * float(width));
    // The vertical axis is flipped: on a 1000 by 1000 map, u 0.25 and v 0.25 give x 250 and y 750.
    // Square extents take neither branch above, so the clamps on the result are what bounds them.
    const int32_t y = int32_t((1.0f - v) * float(height));
    return {std::clamp(x, 0, width), std::clamp(y, 0, height)};
}

void WorldMapOverviewComponent::Draw(ComponentDrawArgs& args)
{
    WorldMapView* view = worldMap != nullptr ? worldMap->View() : nullptr;
    if (view == nullptr || args.batch == nullptr) return;
    args.batch->Flush();
    // Draws from the same view that the world map component scrolls, whatever its load state.
    view->DrawImage(*args.batch, args.x, args.y, width, height);
}

void WorldMapOverviewComponent::HandleInput(ComponentInput& input, int32_t x, int32_t y)
{
    WorldMapView* view = worldMap != nullptr ? worldMap->View() : nullptr;
    if (view == nullptr || !input.click || width <= 0 || height <= 0) return;
    const float u = float(input.pointerX - x) / float(width);
    const float v = float(input.pointerY - y) / float(height);
    // The click is a fraction of the component's size, while the result is in the view's own
    // extents.
    const std::array<int32_t, 2> to = ScrollFor(u, v, view->extentX, view->extentZ);
    // Setting the current and the target scroll together makes the map jump to the clicked place
    // instead of easing towards it.
    view->scrollX = view->targetScrollX = to[0];
    view->scrollZ = view->targetScrollZ = to[1];
}

}  // namespace mrv
