// The player appearance string over arbitrary bytes, with the standard set's body slot and
// client defaults (groups 6 and 3 as the content packer writes them, decoded at start) and worn
// objects like the game server encoder's: every string is either decoded or refused, a refused
// one leaves the player's name and size as they were, and a decoded body stays within the bytes
// it was given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/config/LoadJobs.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/NpcType.h"
#include "client/config/records/ObjType.h"
#include "client/definitionmodels/WornObjOverride.h"
#include "client/scene/entities/CharacterAppearanceModel.h"
#include "client/scene/entities/PlayerEntity.h"
#include "fuzz/FuzzCheck.h"

namespace {

using namespace mrv;

template <typename T>
void Fill(Array<T>& array, const std::vector<T>& values)
{
    (void)array.Resize(values.size(), kArrayReallocate);
    for (size_t i = 0; i < values.size(); ++i) array[i] = values[i];
}

// One defaults record file of the packed standard set (archive 28, file 0 of the group); the
// run stops when it is missing or refused, since every input would be refused then.
PacketT ReadDefaults(int32_t group)
{
    const std::string path = std::string(MRV_STANDARD_RECORDS) + "/records/a28_g" + std::to_string(group) + "_f0.dat";
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        std::fprintf(stderr, "appearance_string: %s is missing or empty\n", path.c_str());
        std::abort();
    }
    PacketT packet(bytes.size());
    std::copy(bytes.begin(), bytes.end(), packet.Data());
    return packet;
}

struct Fixture {
    Fixture()
    {
        for (int32_t group : {int32_t(ClientDefaults::kGroup), int32_t(BodySlotDefaults::kGroup)}) {
            PacketT bytes = ReadDefaults(group);
            DefaultsLoader::DecodeGroup(group, &bytes, defaults);
        }
        if (defaults.group6 == nullptr || defaults.group6->slotKinds.Count() != 12 || defaults.objDefaults == nullptr ||
            defaults.objDefaults->appearancePalettes.Count() != 10) {
            std::fprintf(stderr, "appearance_string: the standard defaults records did not decode\n");
            std::abort();
        }
        const int32_t ids[] = {0, 1, 5, 60000};
        for (int32_t id : ids) {
            auto object = std::make_shared<ObjType>(nullptr, id);
            object->byte115 = uint8_t(id % 256);
            object->worn[0].models[0] = id == 1 ? -1 : 10;
            object->worn[1].models[2] = id == 5 ? 12 : -1;
            Fill(object->recolourReplace, std::vector<uint16_t>(size_t(id % 16), 1));
            Fill(object->retextureReplace, std::vector<uint16_t>(size_t(id % 3), 2));
            objects[id] = object;
        }
        npc = std::make_shared<NpcType>(nullptr, 300);
        host.records = [this] {
            AppearanceRecords r;
            r.ready = true;
            r.slotDefaults = defaults.group6.get();
            r.objDefaults = defaults.objDefaults.get();
            r.object = [this](int32_t id, bool*) -> std::shared_ptr<ObjType> {
                auto it = objects.find(id);
                return it != objects.end() ? it->second : nullptr;
            };
            r.npc = [this](int32_t id) { return id == 300 ? npc : nullptr; };
            return r;
        };
        client.appearanceHost = &host;
    }

    DefaultsRecordSet defaults;
    std::map<int32_t, std::shared_ptr<ObjType>> objects;
    std::shared_ptr<NpcType> npc;
    PlayerAppearanceHost host;
    CharacterClient client;
};

Fixture& TheFixture()
{
    static Fixture* fixture = new Fixture();
    return *fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fixture& fixture = TheFixture();
    CharacterCreation creation;
    creation.index = 3;
    std::shared_ptr<PlayerEntity> player = CreatePlayerEntity(creation, &fixture.client, nullptr, nullptr, 0);
    player->name = "before";
    player->size = 3;
    player->SetPendingAppearance(std::vector<uint8_t>(data, data + size), 0, 0);
    AppearanceUpdate* update = player->appearanceUpdate.get();
    MRV_FUZZ_CHECK(update != nullptr);
    MRV_FUZZ_CHECK(update->decoded != update->refused);
    if (update->refused) {
        MRV_FUZZ_CHECK(player->name == "before" && player->size == 3);
    } else {
        MRV_FUZZ_CHECK(update->block != nullptr);
        MRV_FUZZ_CHECK(update->block->start >= 0 && size_t(update->block->start + update->block->length) <= size);
        MRV_FUZZ_CHECK(player->size >= 1 && player->size <= 8);
        // The body applies onto the appearance state and the script edits stay in range.
        player->ApplyPendingAppearance(1, true);
        MRV_FUZZ_CHECK(player->appearance != nullptr);
        CharacterAppearanceModel& appearance = *player->appearance;
        appearance.SetKitPart(int32_t(size % 9), 4);
        appearance.SetWornItem(int32_t(size % 13), 1);
        appearance.SetColour(int32_t(size % 11), 2);
        appearance.ApplySlotOverrides(int32_t(size % 3) == 0 ? -1 : 1, 65535);
        appearance.ApplySlotOverrides(-1, -1);
        MRV_FUZZ_CHECK(appearance.slots.size() == 12);
    }
    return 0;
}
