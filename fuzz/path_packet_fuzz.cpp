// The path packet after its opcode: slot byte, model id, then the path-line module over the
// rest, in a world that always has a local player and a scene. A slot above 7 or a cut packet
// fails and leaves the slot as it was; a set path holds only tile centres, never more tiles
// than the points' steps allow.
#include <cstdlib>
#include <memory>
#include <optional>

#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/world/PathLineModule.h"
#include "core/container/Packet.h"
#include "fuzz/FuzzCheck.h"

namespace {

class World final : public mrv::IPathLineWorld {
public:
    mrv::SceneEntity* LocalPlayerEntity() override { return &player; }
    std::shared_ptr<mrv::EntityWorld> CurrentScene() override { return scene; }
    mrv::SceneNode* SceneRoot() override { return root; }
    int32_t GetTileFlags(int32_t, int32_t x, int32_t z) override { return (x ^ z) & 3; }
    std::optional<int32_t> GetPathGroundHeight(int32_t level, int32_t x, int32_t) override
    {
        if ((x & 1024) != 0) return std::nullopt;
        return level;
    }
    std::shared_ptr<mrv::Model> LoadModel(int32_t) override { return nullptr; }

    mrv::SceneEntity player;
    std::shared_ptr<mrv::EntityWorld> scene = std::make_shared<mrv::EntityWorld>();
    mrv::SceneNode* root = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!mrv::SceneNodeRegistry::Exists()) mrv::SceneNodeRegistry::Create();
    World world;
    world.root = new mrv::SceneNode(8);
    {
        mrv::PathLineModule module(&world);
        mrv::PacketT in(size);
        for (size_t i = 0; i < size; ++i) in.Data()[i] = data[i];
        // A path already in the slot shows what a failed packet must leave alone.
        const int32_t slot = size > 0 ? data[0] : 0;
        const mrv::PathTile start[] = {{5, 5}, {8, 6}};
        if (slot < mrv::PathLineModule::kSlots)
            MRV_FUZZ_CHECK(module.SetPathPoints(slot, 1, start, 2) == mrv::PathSetResult::Set);

        const int32_t read = in.ReadU8();
        const std::optional<int32_t> model = mrv::PathLineModule::ReadModelId(in);
        if (!in.Failed() && model && *model != mrv::PathLineModule::kNoModel) {
            const uint64_t before = in.position;
            const mrv::PathSetResult result = module.SetPath(in, read, *model);
            MRV_FUZZ_CHECK(in.position <= in.Size());
            if (read >= mrv::PathLineModule::kSlots) {
                MRV_FUZZ_CHECK(result == mrv::PathSetResult::Failed);
                MRV_FUZZ_CHECK(in.position == before);
            } else if (result == mrv::PathSetResult::Failed) {
                const mrv::TilePathEntity* path = module.Path(read);
                MRV_FUZZ_CHECK(path != nullptr && path->modelId == 1 && path->points.Size() == 3);
            } else {
                MRV_FUZZ_CHECK(result == mrv::PathSetResult::Set);
                const mrv::TilePathEntity* path = module.Path(read);
                MRV_FUZZ_CHECK(path != nullptr && path->modelId == *model);
                // Each point is at most 255 tiles from the previous one (signed byte offsets).
                const uint64_t points = (in.position - before - 5) / 2;
                MRV_FUZZ_CHECK(path->points.Size() <= (points > 0 ? (points - 1) * 255 : 0));
                for (const mrv::PathLinePoint& p : path->points) {
                    // Tile centres, also for tiles below 0 (a base near 0 with negative offsets).
                    MRV_FUZZ_CHECK((int32_t(p.x) - 256) % 512 == 0 && (int32_t(p.z) - 256) % 512 == 0);
                    MRV_FUZZ_CHECK(p.height >= -1 && p.height <= 3);
                }
            }
        }
    }
    MRV_FUZZ_CHECK(world.root->ChildCount() == 0);
    delete world.root;
    return 0;
}
