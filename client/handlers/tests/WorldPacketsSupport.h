// Test helper: the world object, sound and camera handlers over a ciphered world connection
// from the loopback game server, with recording world-object and camera faces and the real
// scenery queue, entity tables, world manager, keyed value store and change tracker.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "client/config/TickSyncTable.h"
#include "client/handlers/HandlerContext.h"
#include "client/scene/RegionInterfaces.h"
#include "client/handlers/ServerHandlers.h"
#include "client/scene/WorldObjectInterfaces.h"
#include "client/handlers/tests/HandlerTestSupport.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/renderer/lighting/Transitions.h"
#include "client/scene/EntityLists.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/LocRequestQueue.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/state/ChangeTracker.h"
#include "client/state/KeyedValueStore.h"

namespace mrv::test {

// Records every call of the world-object face; tile flags, ground heights, the path result
// and the scene are set by the test.
class RecordingWorldObjects final : public IWorldObjects {
public:
    // A light's fade fields as the light packets set them (client ticks).
    struct SceneLightFade {
        // The colour a fade goes back to when FadeLightColour is given -1; no call here ever
        // writes it.
        uint32_t baseColour = 0;
        uint32_t colour = 0;
        uint32_t targetColour = 0;
        // Copied from colour when a fade begins. FadeLightColour never advances colour itself, so
        // a test that wants a half-faded light has to set colour by hand first.
        uint32_t startColour = 0;
        int32_t colourEndTick = 0;
        int32_t colourStartTick = 0;
        int32_t colourTick = 0;
        // The light's own intensity fade.
        PercentTransition intensity{1.0f, 1.0f, 1.0f};
        // The key both fade calls look for. They run through the whole list, so two entries with
        // the same id are both changed, and an id without an entry changes nothing.
        int32_t lightId = 0;
    };
    // The entity is kept as a plain address and not owned, so it may be compared with an expected
    // entity but only followed while that entity is still alive.
    struct CharacterEffect {
        int32_t slot;
        SceneEntity* entity;
        Vector3 offset;
        float orientation;
        int32_t level;
        EffectParameters parameters;
    };
    struct WorldEffect {
        Vector3 position;
        float orientation;
        int32_t level;
        EffectParameters parameters;
    };
    struct Animation {
        SceneEntity* entity;
        std::array<int32_t, 4> sequences;
        int32_t delay, flag, clientTick, syncTick;
    };
    struct Path {
        int32_t slot, model;
        std::vector<TileWaypoint> waypoints;
    };

    void Spawn(const ProjectileSpawn& p) override { projectiles.push_back(p); }
    void SetCharacterEffect(int32_t slot, SceneEntity& entity, const Vector3& offset, float orientation,
                            int32_t level, const EffectParameters& p) override
    {
        characterEffects.push_back({slot, &entity, offset, orientation, level, p});
    }
    void AddWorldEffect(const Vector3& position, float orientation, int32_t level, const EffectParameters& p) override
    {
        worldEffects.push_back({position, orientation, level, p});
    }
    // Only notes the tile. Entries already in worldEffects stay, so a test that expects a removal
    // has to look at removedAt.
    void RemoveWorldEffectsAt(int32_t x, int32_t z) override { removedAt.push_back({x, z}); }
    void PlayAnimation(SceneEntity& entity, const int32_t (&s)[4], int32_t delay, int32_t flag, int32_t clientTick,
                       int32_t syncTick) override
    {
        animations.push_back({&entity, {s[0], s[1], s[2], s[3]}, delay, flag, clientTick, syncTick});
    }
    void ReleaseModels(SceneEntity& entity) override { released.push_back(&entity); }
    int32_t GetTileFlags(int32_t level, int32_t x, int32_t z) override
    {
        // A tile the test has not listed answers 0, so only tiles with flags of interest need an
        // entry.
        auto it = tileFlags.find({level, x, z});
        return it == tileFlags.end() ? 0 : it->second;
    }
    int32_t GetGroundHeightAt(int32_t level, int32_t x, int32_t z) override
    {
        // The query is noted before the lookup, with its x and z, although the answer depends on
        // the level alone. A test can thus check which tile was asked for even when the whole
        // level has one height.
        groundQueries.push_back({level, x, z});
        auto it = groundByLevel.find(level);
        return it == groundByLevel.end() ? 0 : it->second;
    }
    bool SetPath(int32_t slot, int32_t model, const std::vector<TileWaypoint>& waypoints) override
    {
        // The counter goes up on every attempt, also on one that fails. With pathMissing 2 the
        // first two attempts fail and the third is recorded, provided scene is true; a missing
        // scene fails an attempt whatever the count.
        if (pathAttempts++ < pathMissing || !scene) return false;
        paths.push_back({slot, model, waypoints});
        return true;
    }
    void RemovePathOverlay(int32_t slot) override { removedPaths.push_back(slot); }
    bool HasCurrentScene() const override { return scene; }
    void FadeLightColour(int32_t id, int32_t colour, int32_t startTick, int32_t endTick) override
    {
        // Without a scene the call is dropped and leaves no trace, so the lights keep their
        // earlier fade.
        if (!scene) return;
        for (SceneLightFade& light : lights) {
            if (light.lightId != id) continue;
            // -1 selects the light's base colour. Other values are taken bit for bit as unsigned,
            // so a colour with its top bit set arrives as a negative number and is stored
            // unchanged.
            light.targetColour = colour == -1 ? light.baseColour : uint32_t(colour);
            light.startColour = light.colour;
            // The running tick starts equal to the start tick, which leaves the fade at its
            // beginning until something advances it.
            light.colourStartTick = light.colourTick = startTick;
            light.colourEndTick = endTick;
        }
    }
    void FadeLightIntensity(int32_t id, uint8_t percent, int32_t startTick, int32_t endTick) override
    {
        if (!scene) return;
        for (SceneLightFade& light : lights) {
            // The fade is handed to the real PercentTransition and not merely recorded, so tests
            // see the values that class works out from the percent and the two ticks.
            if (light.lightId == id) light.intensity.SetTarget(percent, uint32_t(startTick), uint32_t(endTick));
        }
    }

    std::vector<ProjectileSpawn> projectiles;
    std::vector<CharacterEffect> characterEffects;
    std::vector<WorldEffect> worldEffects;
    std::vector<std::pair<int32_t, int32_t>> removedAt;
    std::vector<Animation> animations;
    std::vector<SceneEntity*> released;
    std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> tileFlags;
    std::map<int32_t, int32_t> groundByLevel;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> groundQueries;
    std::vector<Path> paths;
    std::vector<int32_t> removedPaths;
    int32_t pathAttempts = 0;
    // The first attempts answer that the local player or the scene is missing.
    int32_t pathMissing = 0;
    // Cleared by a test to play a client without a scene: SetPath then fails, both light fades are
    // ignored and HasCurrentScene answers false.
    bool scene = true;
    std::vector<SceneLightFade> lights;
};

// Records the camera calls; moves and turns fail while failures remain.
class RecordingCameraControl final : public ICameraControl {
public:
    struct Move {
        int32_t x, z, height, speed, acceleration, flag;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct Angles {
        int32_t pitch, yaw;
        friend bool operator==(const Angles&, const Angles&) = default;
    };
    struct Shake {
        int32_t type, amplitude, speed, phase, jitter;
        friend bool operator==(const Shake&, const Shake&) = default;
    };
    struct Focus {
        bool set;
        int32_t level, x, z;
        friend bool operator==(const Focus&, const Focus&) = default;
    };

    void ResetCamera(bool freeCamera) override { resets.push_back(freeCamera); }
    int32_t CameraMode() const override { return mode; }
    bool MoveCameraTo(int32_t x, int32_t z, int32_t h, int32_t speed, int32_t acceleration, int32_t flag) override
    {
        moves.push_back({x, z, h, speed, acceleration, flag});
        // One counter is shared by moves, turns and retargets. With failures 2 the calls see 2, 1
        // and 0, so two fail and the third succeeds. It goes on below zero after that, so a later
        // test step must assign failures afresh instead of adding to it.
        return failures-- <= 0;
    }
    bool TurnCameraTo(int32_t x, int32_t z, int32_t h, int32_t speed, int32_t acceleration) override
    {
        // Turns reuse the Move record; they have no flag argument, so an expected turn must carry
        // 0 in that place.
        turns.push_back({x, z, h, speed, acceleration, 0});
        return failures-- <= 0;
    }
    bool RetargetCamera() override
    {
        ++retargets;
        return failures-- <= 0;
    }
    bool ApplyCameraMessage(PacketT& in, int32_t length) override
    {
        // A negative length counts as zero, because converting it straight to size_t would ask for
        // an enormous buffer.
        std::vector<uint8_t> bytes(size_t(length > 0 ? length : 0));
        // A packet too short for the length leaves both the message list and the flag as they
        // were.
        if (!in.ReadBytes(bytes.data(), bytes.size())) return false;
        messages.push_back(bytes);
        // The flag follows bit 0 of the first byte: 03 sets it, 02 clears it, and an empty message
        // clears it too.
        messageFlag = !bytes.empty() && (bytes[0] & 1) != 0;
        return true;
    }
    bool CameraMessageFlag() const override { return messageFlag; }
    void SetCameraAngles(int32_t pitch, int32_t yaw) override { angles.push_back({pitch, yaw}); }
    void ResetRotationSpeed() override { ++speedResets; }
    void SetShake(int32_t type, int32_t amplitude, int32_t speed, int32_t phase, int32_t jitter) override
    {
        shakes.push_back({type, amplitude, speed, phase, jitter});
    }
    void SetHiddenAreaFocus(bool set, int32_t level, int32_t x, int32_t z) override { focus.push_back({set, level, x, z}); }

    int32_t mode = 1;
    int32_t failures = 0;
    bool messageFlag = false;
    std::vector<bool> resets;
    std::vector<Move> moves;
    std::vector<Move> turns;
    int32_t retargets = 0;
    std::vector<std::vector<uint8_t>> messages;
    std::vector<Angles> angles;
    int32_t speedResets = 0;
    std::vector<Shake> shakes;
    std::vector<Focus> focus;
};

class WorldPacketsTest : public ::testing::Test {
protected:
    static constexpr int32_t kBaseX = 3200;
    static constexpr int32_t kBaseZ = 3264;
    static constexpr int32_t kTick = 1234;
    static constexpr int32_t kSyncTick = 77;
    // The marker packet's first two bytes are 01, and (128 - 1) zones of 8 tiles make 1016. That
    // lies far outside the 104-tile area, so a script's own zone packets inside the area cannot be
    // taken for the marker.
    static constexpr int32_t kMarkerOffset = 1016;

    void SetUp() override
    {
        // The area has to be set before the two UpdateArea calls, since the queue and the item
        // list were built on this view.
        view.SetLoadedArea(kBaseX, kBaseZ, 104);
        queue.UpdateArea();
        items.UpdateArea();
        TickSyncTable::Install(new TickSyncTable());
        TickSyncTable::Instance()->SetCurrentTick(kSyncTick);
        context.worldView = &view;
        context.locRequests = &queue;
        context.itemStacks = &items;
        context.logicTicks = &ticks;
        context.changes = &changes;
        context.keyedValues = &keyed;
        context.worldObjects = &objects;
        context.camera = &camera;
        context.world = &world;
        context.playerList = &players;
        context.npcList = &npcs;
        // The handlers get the address of the context, so fields filled in later, such as the
        // dispatcher below or a derived fixture's sound and effects, still reach them.
        InstallServerHandlers(&context);
        dispatcher = std::make_unique<PacketDispatcher>(host);
        context.dispatcher = dispatcher.get();
        host.state = 30;
    }
    void TearDown() override
    {
        // The dispatcher goes before the server process, and the handlers are detached while the
        // context they point to still exists.
        dispatcher.reset();
        server.reset();
        InstallServerHandlers(nullptr);
        TickSyncTable::DestroyInstance();
    }

    // The game server sends script over a connection ciphered with the session key 1 2 3 4,
    // then a zone packet on level 3, 1016 tiles from the base, that marks its end; the dispatcher reads until it has come
    // (bounded). The server stays up until the test ends, waiting for a client packet 6.
    // eachPoll runs before every dispatcher step.
    bool Serve(const std::string& script, const std::function<void()>& eachPoll = nullptr)
    {
        // A test may call Serve again: server and dispatcher are replaced, while everything
        // recorded so far stays in the lists.
        server = std::make_unique<GameServerProcess>();
        // The script is joined on as it is, so it must end in a newline or the marker packet would
        // run into its last line.
        if (!server->Start("seed 1 2 3 4\n" + script + "packet 80 0101FD\nwait-packet 6\n")) return false;
        dispatcher = std::make_unique<PacketDispatcher>(host);
        // The assignment above destroyed the previous dispatcher, so the context has to be pointed
        // at the new one before any packet is handled.
        context.dispatcher = dispatcher.get();
        std::shared_ptr<ServerConnection> connection = dispatcher->World();
        connection->Connect("127.0.0.1", server->WorldPort());
        PollUntil([&] { return !connection->IsConnecting(); });
        if (!connection->IsConnected()) return false;
        // A keep-alive sent before the server's session has its cipher is only logged raw and
        // puts the server's cipher behind the client's.
        if (!server->WaitForLine("world seed 1 2 3 4", 30000)) return false;
        const uint32_t key[4] = {1, 2, 3, 4};
        connection->InstallSessionCiphers(key);
        // Forgets the marker of an earlier Serve; otherwise the wait below could end at its first
        // step, before the new script has been read.
        context.zone.level = -1;
        return PollUntil(
            [&] {
                if (eachPoll) eachPoll();
                dispatcher->Process(true);
                // The base is read anew on each step, so the marker is still recognised if the
                // script moves the loaded area.
                return context.zone.level == 3 && context.zone.x == view.BaseX() + kMarkerOffset &&
                       context.zone.z == view.BaseZ() + kMarkerOffset;
            },
            20000);
    }

    // The registered handler on exactly these payload bytes.
    const PacketHandlerResult& Run(int32_t opcode, const std::string& hex)
    {
        // The packet ends with this call. The returned reference names a shared status object,
        // which is why tests compare its address with those in HandlerStatus.
        PacketT in;
        return RunServerHandler(opcode, hex, in);
    }

    RecordingDispatcherHost host;
    WorldViewModule view;
    // Takes the view's address, as the item list does, so the view has to be declared before both.
    LocRequestQueue queue{&view};
    ItemStackList items{&view};
    PlayerUpdateDecoder players;
    NpcEntityList npcs;
    // Built without collaborators and without a scene; tests that need a current scene push one
    // into scenes and set currentIndex.
    WorldManager world{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    ChangeTracker changes;
    KeyedValueStore keyed{nullptr};
    RecordingWorldObjects objects;
    RecordingCameraControl camera;
    // The context holds this variable's address, so a test changes the time the handlers see by
    // assigning here.
    int32_t ticks = kTick;
    HandlerContext context;
    std::unique_ptr<GameServerProcess> server;
    std::unique_ptr<PacketDispatcher> dispatcher;
};

}  // namespace mrv::test
