// The client's side of the world view's frame (see WorldViewFrame.h).
#include "client/app/WorldViewFrame.h"

#include "client/app/ClientApp.h"
#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/lighting/StippleCutout.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/WorldViewRender.h"
#include "client/scene/world/WorldFrameState.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

bool SendWorldEntryReport(PacketDispatcher& dispatcher, uint32_t elapsedMs)
{
    const std::shared_ptr<ServerConnection>& world = dispatcher.World();
    // Tested before anything is built, since the packet needs this connection's outgoing cipher.
    if (!world || !world->IsConnected()) return false;
    const PacketDescriptor& descriptor = ClientPacketTable[size_t(kWorldEntryReportPacket)];
    // The payload size comes from the descriptor table, so the table entry for packet 59 has to
    // agree with the single 32-bit value written below.
    auto packet = OutgoingPacket::Create(descriptor, descriptor.m_size, world->OutCipher());
    packet->WriteU32(elapsedMs);
    world->QueuePacket(packet);
    return true;
}

// Fills the parts in stages, from what needs only the application to what needs a renderer and
// then a device context. A missing stage is not a failure: each return gives true, and the later
// fields keep what the caller had in them.
bool PrepareWorldViewFrame(ClientApp& app, WorldViewRenderParts& parts, int32_t& width, int32_t& height)
{
    parts.worldManager = app.GetWorldManager();
    parts.sound = app.GetSoundManager();
    parts.activity = app.GetActivityTimers();
    parts.changes = app.GetChangeTracker();
    // The path lines' shared wave, which every path marker adds to its height.
    parts.paths = app.GetPathLines();
    // Holds the application by reference, so the parts must not be used after it is gone.
    parts.resetFrameStats = [&app] { app.ResetFrameStatistics(); };
    // Without preferences these four settings keep the values the caller passed in.
    if (const Preferences* preferences = app.GetPreferences()) {
        parts.removeRoof = preferences->RoofRemovalLevel();
        parts.groundDecor = preferences->GroundDecor.m_value;
        parts.groundBlending = preferences->GroundBlending.m_value;
        parts.canopyCutout = preferences->CanopyCutout.m_value;
    }
    if (PlayerUpdateDecoder* players = app.GetPlayerUpdateDecoder()) {
        parts.players = players;
        // The local player is looked up on each call instead of being captured, so a player
        // installed later is picked up. With none, the result is false and both outputs stay
        // untouched. The decoder itself is held as a plain pointer and must outlive the closure.
        parts.localPlayer = [players](Vector3& position, int32_t& level) {
            const std::shared_ptr<PlayerEntity>& local = players->Get(players->LocalIndex());
            if (!local) return false;
            position = local->GetInterpolatedPosition();
            level = local->level;
            return true;
        };
        parts.localPlayerBounds = [players](AABB& bounds) {
            const std::shared_ptr<PlayerEntity>& local = players->Get(players->LocalIndex());
            SceneNode* node = local ? local->Node() : nullptr;
            if (node == nullptr) return false;
            // Refreshed first so that the box read next reflects the node's current state.
            node->UpdateBounds();
            bounds = node->GetWorldBounds();
            return true;
        };
    }
    if (PacketDispatcher* dispatcher = app.GetPacketDispatcher()) {
        parts.sendEntryReport = [dispatcher](uint32_t elapsed) { return SendWorldEntryReport(*dispatcher, elapsed); };
    }
    // Set before the renderer test, so that the early return reports a size of 0 by 0 and not the
    // caller's old values.
    width = 0;
    height = 0;
    SceneRenderer* renderer = app.GetSceneRenderer();
    if (renderer == nullptr) return true;
    parts.featureFlags = renderer->featureFlags;
    // The cast is made on a pointer, so a block of another type gives null and does not throw.
    parts.cutoutBlock = dynamic_cast<StippleCutout*>(&renderer->EffectBlocks().GetBlock(EFFECT_STIPPLE_TRANSPARENCY_CUTOUT));
    parts.cutoutDepth = &renderer->cutoutDepth;
    parts.occlusionDepth = &renderer->OcclusionDepth();
    parts.queries = &renderer->Queries();
    parts.sunShadows = dynamic_cast<const SunlightShadows*>(&renderer->EffectBlocks().GetBlock(kFxSunlightShadows));
    // A scale of zero or below falls back to 1, so the size calculation and the targets get a
    // positive scale.
    const float uiScale = renderer->UiScale() > 0.0f ? renderer->UiScale() : 1.0f;
    // The whole drawable, the size used when no world-view component is in the root; a
    // component drawing the world gives its own rectangle instead.
    WorldViewportSize(false, 0, 0, renderer->BackBufferWidth(), renderer->BackBufferHeight(), uiScale, width, height);
    parts.viewportWidth = width;
    parts.viewportHeight = height;
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    // The viewport and renderer parts are already filled here; only the targets are left as they
    // were.
    if (context == nullptr) return true;
    WorldViewTargets& targets = parts.targets;
    targets.context = context;
    targets.chain = &renderer->PostChain();
    targets.settings = &renderer->EnvironmentStack();
    targets.highlight = &renderer->HighlightPass();
    targets.output = nullptr;
    // The world is drawn into the renderer's forward-lighting target, whose depth is the
    // geometry buffer's; none while the device has no frame targets.
    if (RenderTarget_OGL* scene = renderer->FrameTarget(SceneRenderer::kForwardLightingSlot)) {
        targets.scene = scene;
        targets.sceneColour = scene->GetColourTexture(0);
        targets.sceneDepth = scene->GetDepthTexture();
        // The scene's size is the renderer's render size, read separately from the back buffer
        // size behind the viewport, so the two must not be taken as interchangeable.
        targets.sceneWidth = renderer->RenderWidth();
        targets.sceneHeight = renderer->RenderHeight();
    }
    targets.framebufferHeight = height;
    targets.interfaceScale = uiScale;
    return true;
}

}  // namespace mrv
