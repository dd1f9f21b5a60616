// The player appearance string over arbitrary bytes, with body slot defaults, palettes and
// worn objects like the game server encoder's: every string is either decoded or refused, a
// refused one leaves the player's name and size as they were, and a decoded body stays within
// the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "client/config/models/WornObjOverride.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/NpcType.h"
#include "client/config/records/ObjType.h"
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

struct Fixture {
    Fixture()
    {
        Fill(slots.slotKinds, std::vector<int32_t>{0, 1, 0, 2, 0, 0, 1, 2, 0, 2, 0, 0});
        slots.op3Value = 3;
        slots.op4Value = 5;
        Fill(slots.op5List, std::vector<int32_t>{0, 2});
        Fill(slots.op6List, std::vector<int32_t>{4, 40});
        const size_t sizes[2][10] = {{5, 10, 20, 40, 80, 120, 160, 200, 250, 1}, {1, 2, 3, 4, 255, 0, 9, 16, 100, 256}};
        UInt16ListTable* sets[2] = {&palettes.appearancePalettes, &palettes.appearancePalettes2};
        for (int s = 0; s < 2; ++s) {
            (void)sets[s]->Resize(10, kArrayReallocate);
            for (size_t j = 0; j < 10; ++j) {
                (void)(*sets[s])[j].Resize(1, kArrayReallocate);
                (void)(*sets[s])[j][0].Resize(sizes[s][j], kArrayReallocate);
            }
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
            r.slotDefaults = &slots;
            r.objDefaults = &palettes;
            r.object = [this](int32_t id, bool*) -> std::shared_ptr<ObjType> {
                auto it = objects.find(id);
                return it != objects.end() ? it->second : nullptr;
            };
            r.npc = [this](int32_t id) { return id == 300 ? npc : nullptr; };
            return r;
        };
        client.appearanceHost = &host;
    }

    BodySlotDefaults slots;
    ClientDefaults palettes;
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
