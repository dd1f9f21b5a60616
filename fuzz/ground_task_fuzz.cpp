// The ground job's worker run over arbitrary ground-file bytes with fixed definitions and
// materials: decoding, level grids, regions, renderables and tile water. Every level with a grid
// gets a renderable with that grid, and only level 0 may have water.
#include <cstdint>
#include <memory>

#include "client/assets/MapSquareGeometryJob.h"
#include "client/config/records/GroundTypes.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "client/renderer/materials/MaterialTable.h"
#include "core/container/Packet.h"
#include "fuzz/FuzzCheck.h"

namespace {

using namespace mrv;

// Runs one geometry task with the input bytes as its only ground file, then compares the result
// with the grids the task kept. Materials is built once and outlives the runs, because FixedInput
// stores raw pointers into its records; everything else in the input is made anew for each run.
// The four materials differ in their flags, so the ground can meet plain, flagged and two-level
// ones.
const MaterialTable& Materials()
{
    static const MaterialTable table = [] {
        MaterialTable t;
        t.Records().resize(4);
        for (int32_t n = 0; n < 4; ++n) {
            t.Records()[size_t(n)].valid = 1;
            t.Records()[size_t(n)].id = n;
        }
        t.Records()[1].flag14 = 1;
        t.Records()[1].flag28 = 90;
        t.Records()[1].flag29 = 200;
        t.Records()[2].flag14 = 1;
        t.Records()[2].twoLevel = 1;
        t.Records()[2].blendLevel = 0.5f;
        return t;
    }();
    return table;
}

// Builds the same definitions every time, so the outcome varies with the file bytes alone.
std::shared_ptr<MapSquareGeometryInput> FixedInput()
{
    auto input = std::make_shared<MapSquareGeometryInput>();
    for (int32_t id = 0; id < 5; ++id) {
        auto under = std::make_shared<GroundTextureType>(nullptr, id);
        // Ids 0 to 3 name the material of the same number; id 4 has none.
        under->textureId = id < 4 ? id : -1;
        input->underlayRecords.push_back(under);
        auto over = std::make_shared<GroundColourType>(nullptr, id);
        // Odd ids 1 and 3 carry a material, even ids get -1.
        over->textureId = id % 2 ? id : -1;
        // The product leaves the low byte 0 for the OR to fill: id 1 gives 0x224466FF. The
        // largest, id 4, gives 0x55AAFFFF, still without overflow.
        over->colour = 0x11223300u * uint32_t(id + 1) | 0xFF;
        over->flag12 = id == 3;
        input->overlayRecords.push_back(over);
    }
    // These pointers stay valid because the table is static and is not resized after it is built.
    for (int32_t id = 0; id < 4; ++id) input->materialRecords[id] = &Materials().Records()[size_t(id)];
    for (auto& lookup : input->levelLookups) {
        lookup = std::make_shared<GroundMaterialLookup>();
        lookup->entries[1].atlasSlot = 0x0201;
    }
    auto flow = std::make_shared<WaterFlowAreas>();
    WaterFlowArea area;
    area.placement.position = Vector3{10000.0f, 0.0f, 10000.0f};
    area.placement.sizeX = area.placement.sizeZ = 20000;
    area.flow[0] = 0.5f;
    area.flow[1] = -0.5f;
    flow->areas.push_back(area);
    input->flowAreas = flow;
    input->flag = 1;
    return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto input = FixedInput();
    auto file = std::make_shared<PacketT>(size);
    // An empty input copies nothing and leaves a file of size 0.
    std::copy(data, data + size, file->Data());
    input->groundFiles.push_back(file);
    MapSquareGeometryTask task;
    task.m_input = input;
    // Ready is required for any bytes, so a malformed file must not make the task fail.
    MRV_FUZZ_CHECK(task.Run(nullptr) == ArchiveStatus::Ready);
    auto result = std::static_pointer_cast<MapSquareGeometryResult>(task.m_output);
    MRV_FUZZ_CHECK(result != nullptr);
    for (int level = 0; level < kGroundLevels; ++level) {
        const auto& grid = task.LevelGrids()[level];
        MRV_FUZZ_CHECK((grid != nullptr) == (result->renderables[level] != nullptr));
        // Pointer identity: the renderable must hold the very grid the task built, not an equal
        // copy.
        if (grid != nullptr) MRV_FUZZ_CHECK(result->renderables[level]->Grid() == grid.get());
    }
    // Water must exist exactly when level 0 has a renderable, even if the file names no tiles
    // there.
    MRV_FUZZ_CHECK((result->water != nullptr) == (result->renderables[0] != nullptr));
    if (result->water) MRV_FUZZ_CHECK(result->water->indices.size() == result->water->vertices.size());
    return 0;
}
