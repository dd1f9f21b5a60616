// The world object, sound, camera and zone effect packets and the environment override block.
// The first input byte picks one of the 39 packets (or, past them, the block decoder alone),
// the rest is the payload. The handlers run over checking world-object and camera faces, the scenery
// queue, the entity tables, a running sound manager without an audio device and a world
// manager: the result is one of the statuses, no read leaves the payload, a failed packet
// changes no override, and the voices, buses, waypoints and tiles stay inside their ranges.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/audio/SoundManager.h"
#include "client/config/TickSyncTable.h"
#include "client/scene/world/EnvironmentOverride.h"
#include "client/handlers/HandlerContext.h"
#include "client/scene/RegionInterfaces.h"
#include "client/handlers/ServerHandlers.h"
#include "client/scene/WorldObjectInterfaces.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/scene/EntityLists.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/LocRequestQueue.h"
#include "client/scene/WorldEntityLists.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/state/ChangeTracker.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/WorldTextList.h"
#include "fuzz/FuzzCheck.h"

namespace {

using namespace mrv;

// The 33 world object, sound and camera packets, then the zone group's effect, area sound,
// tile text and NPC override packets.
constexpr std::array<uint8_t, 39> kOpcodes = {48,  53,  109, 35,  118, 34,  156, 171, 158, 18,  75,  5,   178,
                                              193, 135, 76,  148, 154, 161, 162, 70,  157, 94,  27,  69,  38,
                                              120, 29,  116, 22,  17,  104, 119, 123, 163, 121, 7,   194, 168};

struct Objects final : IWorldObjects {
    void Spawn(const ProjectileSpawn& p) override
    {
        MRV_FUZZ_CHECK(p.graphicId >= 0 && p.graphicId < 0xFFFF);
        MRV_FUZZ_CHECK(p.slope >= -1 && p.slope < 255);
        MRV_FUZZ_CHECK((p.sourceEntity >> 24) == 0 && (p.targetEntity >> 24) == 0);
    }
    void SetCharacterEffect(int32_t slot, SceneEntity&, const Vector3&, float, int32_t, const EffectParameters&) override
    {
        MRV_FUZZ_CHECK(slot >= 0 && slot < 256);
    }
    void AddWorldEffect(const Vector3&, float orientation, int32_t level, const EffectParameters& p) override
    {
        MRV_FUZZ_CHECK(orientation >= 0.0f && orientation < 6.3f);
        MRV_FUZZ_CHECK(level >= -1 && level <= 3);
        MRV_FUZZ_CHECK(p.graphicId >= 0 && p.graphicId < 0xFFFF);
    }
    void RemoveWorldEffectsAt(int32_t x, int32_t z) override { MRV_FUZZ_CHECK((x & 511) == 256 && (z & 511) == 256); }
    void PlayAnimation(SceneEntity&, const int32_t (&)[4], int32_t delay, int32_t flag, int32_t, int32_t) override
    {
        MRV_FUZZ_CHECK(delay >= 0 && delay < 256 && flag == 1);
    }
    void ReleaseModels(SceneEntity&) override {}
    int32_t GetTileFlags(int32_t level, int32_t x, int32_t z) override
    {
        MRV_FUZZ_CHECK(level == 1 && x >= 0 && x < 0x4000 && z >= 0 && z < 0x4000);
        return (x + z) & 3;
    }
    int32_t GetGroundHeightAt(int32_t level, int32_t, int32_t) override
    {
        MRV_FUZZ_CHECK(level >= -1 && level <= 3);
        return level * 100;
    }
    bool SetPath(int32_t slot, int32_t model, const std::vector<TileWaypoint>& waypoints) override
    {
        MRV_FUZZ_CHECK(slot >= 0 && slot < kPathSlots && model >= 0);
        MRV_FUZZ_CHECK(waypoints.size() <= 32767);
        return (waypoints.size() & 1) == 0;  // some paths wait for the player: Retry
    }
    void RemovePathOverlay(int32_t slot) override { MRV_FUZZ_CHECK(slot >= 0 && slot < kPathSlots); }
    bool HasCurrentScene() const override { return scene; }
    // The light packets: a signed 16-bit id, a fade that never ends before it starts, and an
    // intensity of a byte's hundredths (255 meaning 1).
    void FadeLightColour(int32_t lightId, int32_t, int32_t startTick, int32_t endTick) override
    {
        MRV_FUZZ_CHECK(lightId >= -32768 && lightId <= 32767 && endTick >= startTick);
    }
    void FadeLightIntensity(int32_t lightId, uint8_t, int32_t startTick, int32_t endTick) override
    {
        MRV_FUZZ_CHECK(lightId >= -32768 && lightId <= 32767 && endTick >= startTick);
    }
    bool scene = true;
};

struct Cameras final : ICameraControl {
    void ResetCamera(bool) override {}
    bool MoveCameraTo(int32_t, int32_t, int32_t height, int32_t speed, int32_t acceleration, int32_t flag) override
    {
        MRV_FUZZ_CHECK(height >= 0 && height < 4 * 65536 && speed < 256 && acceleration < 256 && flag == 1);
        return (height & 4) == 0;
    }
    bool TurnCameraTo(int32_t, int32_t, int32_t height, int32_t, int32_t) override { return (height & 4) == 0; }
    bool ApplyCameraMessage(PacketT& in, int32_t length) override
    {
        uint8_t first = 0;
        if (length < 1 || !in.ReadBytes(&first, 1)) return false;
        flag = (first & 1) != 0;
        return true;
    }
    bool CameraMessageFlag() const override { return flag; }
    void SetCameraAngles(int32_t pitch, int32_t yaw) override
    {
        MRV_FUZZ_CHECK(pitch >= 0 && pitch < 65536 && yaw >= 0 && yaw < 65536);
    }
    void SetHiddenAreaFocus(bool set, int32_t level, int32_t x, int32_t z) override
    {
        MRV_FUZZ_CHECK(set ? (level >= 0 && level <= 3 && x < 0x4000 && z < 0x4000) : (level == -1 && x == 0 && z == 0));
    }
    bool flag = false;
};

struct Fixture {
    Fixture()
    {
        TickSyncTable::Install(new TickSyncTable());
        view.SetLoadedArea(3200, 3200, 104);
        queue.UpdateArea();
        items.UpdateArea();
        world.scenes.push_back(std::make_shared<WorldScene>());
        world.currentIndex = 0;
        sound.runState = SoundManager::kRunning;
        players.Set(1, std::make_shared<PlayerEntity>());
        npcs.Add(1, std::make_shared<NpcEntity>());
        npcs.Add(2, nullptr);
        context.worldView = &view;
        context.locRequests = &queue;
        context.itemStacks = &items;
        context.tileTexts = &texts;
        context.effects = &effects;
        context.logicTicks = &ticks;
        context.changes = &changes;
        context.keyedValues = &keyed;
        context.worldObjects = &objects;
        context.camera = &camera;
        context.world = &world;
        context.playerList = &players;
        context.npcList = &npcs;
        context.sound = &sound;
        InstallServerHandlers(&context);
        dispatcher = std::make_unique<PacketDispatcher>(host);
        context.dispatcher = dispatcher.get();
    }

    test::RecordingDispatcherHost host;
    WorldViewModule view;
    LocRequestQueue queue{&view};
    ItemStackList items{&view};
    WorldTextList texts{nullptr};
    // Without a scene of its own the list adds no effect; removals find none.
    EffectEntityList effects{nullptr};
    PlayerUpdateDecoder players;
    NpcEntityList npcs;
    WorldManager world{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    ChangeTracker changes;
    KeyedValueStore keyed{nullptr};
    Objects objects;
    Cameras camera;
    SoundManager sound{nullptr, nullptr, {}, {}, {}};
    int32_t ticks = 100;
    HandlerContext context;
    std::unique_ptr<PacketDispatcher> dispatcher;
};

Fixture& TheFixture()
{
    static Fixture* fixture = new Fixture();
    return *fixture;
}

bool IsStatus(const PacketHandlerResult& r)
{
    return &r == &PacketHandlerResult::Handled || &r == &PacketHandlerResult::Retry ||
           &r == &PacketHandlerResult::Failed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    Fixture& f = TheFixture();
    const size_t length = size - 1;
    PacketT in(length);
    if (length > 0) in.WriteBytes(data + 1, length);
    in.position = 0;
    if (data[0] >= kOpcodes.size()) {
        EnvironmentOverride record;
        const bool decoded = EnvironmentOverride::Decode(record, in);
        MRV_FUZZ_CHECK(decoded != in.Failed());
        MRV_FUZZ_CHECK(decoded || (!record.active && record.transitionTime == 0));
        return 0;
    }
    f.queue.Queue().clear();
    f.texts.ExpireTexts(uint32_t(f.ticks++));
    f.context.zone = CurrentZone{data[0] & 3, 3200 + (data[0] & 8), 3200};
    f.objects.scene = (data[0] & 1) == 0;
    const auto before = f.world.environmentOverride;
    const PacketHandlerResult& result = ServerPacketTable[kOpcodes[data[0]]].m_handler(in, int(length), nullptr);
    MRV_FUZZ_CHECK(IsStatus(result));
    MRV_FUZZ_CHECK(in.position <= length);
    MRV_FUZZ_CHECK(!in.Failed() || &result == &PacketHandlerResult::Failed);
    if (&result == &PacketHandlerResult::Failed) MRV_FUZZ_CHECK(f.world.environmentOverride == before);
    MRV_FUZZ_CHECK(f.sound.ActiveCount() >= 0 && f.sound.ActiveCount() <= SoundManager::kVoiceCount);
    for (int32_t n = 0; n < f.sound.ActiveCount(); ++n) {
        const SoundVoice& v = f.sound.ActiveVoice(n);
        MRV_FUZZ_CHECK(v.rate >= 1 && v.state >= 1 && v.state <= 7);
    }
    // Voices end as the ticks pass, so the pool never stays full.
    f.sound.Update(10.0f);
    for (int32_t n = 0; n < f.sound.ActiveCount(); ++n) f.sound.ActiveVoice(n).FadeOut(0.0f);
    f.sound.Update(10.0f);
    return 0;
}
