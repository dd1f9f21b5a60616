// The lights of map squares and their gathering by the world frame, on a Mesa device: light
// files written by the record packer's encoder, decoded and built into four real squares of a
// scene (kept, active, spill and neighbour lists, the light table, the grid entries), then one
// main-view frame whose group spheres, shadow candidates and in-view notes are compared with
// square_lights_reference.py; a camera too far outside the grid and an interface view with
// extra lights; the lights step of the standard set's square through the real archive store;
// occlusion by fresh visibility data; the lights a chunk template collects from its source
// squares; the grid image's texels and hash, the tick's intensities.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cfloat>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/GeometryPass.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/MapSquareLightGrids.h"
#include "client/renderer/lighting/PointLightGrid.h"
#include "client/renderer/lighting/PointLightShadows.h"
#include "client/renderer/lighting/SquareLightFile.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/PointLightShadow.h"
#include "client/scene/world/SceneDrawContext.h"
#include "client/scene/world/WorldPools.h"
#include "client/scene/world/WorldScene.h"
#include "core/container/Packet.h"
#include "core/tests/TestTools.h"
#include "client/scene/world/tests/MapArchiveSupport.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

using SquareKey = std::pair<int32_t, int32_t>;
using LightRef = std::tuple<int32_t, int32_t, int32_t>;  // square x, z, light index

// LoadReference fills this from the tagged lines the script prints. The tests read the maps with
// operator[], so a square the script says nothing about reads as an empty list, zero band or empty
// string instead of failing.
struct Reference {
    // Elements 0 to 15 are the view matrix, 16 to 31 the projection and 32 to 34 the camera
    // position, in the order SetUp copies them.
    float camera[35] = {};
    // Each light file as a string of hex digits, turned into bytes by FromHex.
    std::map<SquareKey, std::string> files;
    // Becomes the square's wantedDetail in SetUp. The occlusion test leaves squares with a band
    // above 3 out of its comparison.
    std::map<SquareKey, int32_t> bands;
    // The numbers are positions in the square's decoded light list, and their order counts because
    // whole vectors are compared.
    std::map<SquareKey, std::vector<int32_t>> kept, active;
    // Outer key is the square, inner key the spill direction, from 0 up to but not including
    // MapSquare::kSpillLists. A direction the script leaves out stands for an empty list.
    std::map<SquareKey, std::map<int32_t, std::vector<int32_t>>> spills;
    std::map<SquareKey, std::vector<LightRef>> neighbours;
    // The spheres expected in a square's grid block after one main-view frame, in the order the
    // frame writes them.
    std::map<SquareKey, std::vector<PointLightSphere>> groups;
    std::vector<LightRef> candidates, inView;
    // The standard set's square (21, 21).
    std::vector<int32_t> servedKept, servedActive;
    std::map<int32_t, std::vector<int32_t>> servedSpills;
    // A chunk template: its sources' light files, its cells and the lights it collects.
    std::vector<std::string> chunkSources;
    std::string chunkTemplateSource;
    std::vector<std::vector<int32_t>> chunkCells, chunkLights;
    // Grid images: hash and non-zero texels (column, row, four bytes).
    struct Image {
        // Compared with the image's stamp, the value that decides whether a texture is uploaded
        // again.
        uint64_t hash = 0;
        std::vector<std::vector<int32_t>> texels;
    };
    std::map<SquareKey, Image> images;
};

// Reads up to the end of the line, or to the first word that does not parse as a 32-bit integer.
// An empty rest of line gives an empty vector.
std::vector<int32_t> Ints(std::istringstream& words) {
    std::vector<int32_t> out;
    int32_t v = 0;
    while (words >> v) out.push_back(v);
    return out;
}

// Takes the numbers three at a time. An incomplete triple at the end is dropped, so seven numbers
// give two references.
std::vector<LightRef> Refs(std::istringstream& words) {
    const std::vector<int32_t> v = Ints(words);
    std::vector<LightRef> out;
    for (size_t i = 0; i + 2 < v.size(); i += 3) out.emplace_back(v[i], v[i + 1], v[i + 2]);
    return out;
}

// Runs the Python script and sorts its lines by their first word. A failing script is only an
// EXPECT here, since a function that returns a value cannot use ASSERT; the callers therefore
// check that the parts they need are filled before using them.
Reference LoadReference() {
    Reference ref;
    int status = -1;
    std::istringstream out(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/square_lights_reference.py", &status));
    EXPECT_EQ(status, 0);
    std::string line;
    // The square of the last "group" or "image" line. "sphere" and "texel" lines carry no square
    // of their own and belong to this one, so the script has to print them directly after their
    // header line.
    SquareKey group{};
    while (std::getline(out, line)) {
        std::istringstream words(line);
        std::string tag;
        int32_t x = 0, z = 0;
        words >> tag;
        if (tag == "camera") {
            for (float& v : ref.camera) words >> v;
            continue;
        }
        if (tag == "sphere") {
            PointLightSphere s{};
            words >> s.x >> s.y >> s.z >> s.radius;
            ref.groups[group].push_back(s);
            continue;
        }
        if (tag == "candidates") {
            ref.candidates = Refs(words);
            continue;
        }
        if (tag == "inview") {
            ref.inView = Refs(words);
            continue;
        }
        if (tag == "texel") {
            ref.images[group].texels.push_back(Ints(words));
            continue;
        }
        if (tag == "chunktemplatesource") {
            words >> ref.chunkTemplateSource;
            continue;
        }
        if (tag == "chunksource") {
            int32_t index = 0;
            words >> index;
            // Sizes the list to exactly index + 1, so the sources have to come in ascending order:
            // index 0 then 1 gives sizes 1 and 2, while a lower index after a higher one would cut
            // entries off.
            ref.chunkSources.resize(size_t(index) + 1);
            words >> ref.chunkSources[size_t(index)];
            continue;
        }
        if (tag == "chunkcell") {
            ref.chunkCells.push_back(Ints(words));
            continue;
        }
        if (tag == "chunklight") {
            ref.chunkLights.push_back(Ints(words));
            continue;
        }
        if (tag == "served") {
            // The second word picks the list. Only "spill" has a further number, the direction,
            // ahead of the light indices.
            std::string list;
            words >> list;
            if (list == "kept") ref.servedKept = Ints(words);
            if (list == "active") ref.servedActive = Ints(words);
            if (list == "spill") {
                int32_t d = 0;
                words >> d;
                ref.servedSpills[d] = Ints(words);
            }
            continue;
        }
        // The tags left at this point start with the square's x and z. A blank line or an unknown
        // tag also gets here, matches no branch and changes nothing.
        words >> x >> z;
        const SquareKey key{x, z};
        if (tag == "file") {
            words >> ref.files[key];
        } else if (tag == "band") {
            words >> ref.bands[key];
        } else if (tag == "kept") {
            ref.kept[key] = Ints(words);
        } else if (tag == "active") {
            ref.active[key] = Ints(words);
        } else if (tag == "spill") {
            int32_t d = 0;
            words >> d;
            ref.spills[key][d] = Ints(words);
        } else if (tag == "neighbours") {
            ref.neighbours[key] = Refs(words);
        } else if (tag == "group") {
            group = key;
            // The bare lookup creates the entry, so a square whose group should be empty is still
            // visited and compared with zero spheres.
            ref.groups[key];
        } else if (tag == "image") {
            group = key;
            words >> ref.images[key].hash;
        }
    }
    return ref;
}

// Two digits make one byte, so "0aff" gives 0x0A and 0xFF. The length is halved by integer
// division, so an odd last digit is ignored; std::stoul throws when a pair does not begin with a
// number.
PacketT FromHex(const std::string& hex) {
    PacketT packet(hex.size() / 2);
    for (size_t i = 0; i < hex.size() / 2; ++i) packet.Data()[i] = uint8_t(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return packet;
}

// A main geometry pass that only carries its occlusion grid.
class GridPass final : public GeometryPass {
public:
    GridPass() : GeometryPass(kPassMainGeometry) {}
    // Reports success without preparing anything, because the tests fill the pass's occlusion grid
    // by hand.
    bool PrepareWork(RenderItem&, DeferredRenderContext_OGL&, EffectBlockSet&, RenderViewDesc&,
                     RenderPassSlot*) override {
        return true;
    }
    void Render(SceneRenderer&, RenderItem&, EffectBlockSet&, RenderViewDesc&, RenderPassSlot*) override {}
    const char* GetOcclusionTargetName() const override { return "GridPassOcclusion"; }
};

// SetUp places the reference's four squares and decodes their light files but builds no lights. A
// test calls BuildAll, or builds a square itself, before it looks at entities, grids or the light
// table.
class SquareLightsGL : public test::PrimitiveShaderSuite {
protected:
    void SetUp() override {
        // The grid entries are reached through a static call and belong to neither the scene nor
        // the renderer, so an entry left by an earlier test would spoil the counts. TearDown
        // clears them as well.
        MapSquareLightGrids::Entries().clear();
        ref = LoadReference();
        // Stops here when the script gave no usable output, before the maps are read through
        // operator[] and quietly yield empty squares.
        ASSERT_EQ(ref.files.size(), 4u);
        renderer = test::MakeBareRenderer();
        context = std::make_unique<SceneDrawContext>(renderer.get(), 64, 0);
        // The trailing numbers 0, 0, 3, 3 bound the grid of squares, both ends included: x and z
        // run from 0 to 3. The camera and focus tests rely on the upper bound of 3.
        scene = std::make_shared<WorldScene>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3, 0, 0, 3,
                                             3, nullptr);
        scene->distanceBands.SetCurrentBand(4);
        EffectBlockSet& fx = renderer->EffectBlocks();
        fx.ReplaceBlockForTest(kFxPointLighting, std::make_unique<EffectBlock>(), true);
        fx.SetEnabled(kFxPointLighting, true);
        auto shadowBlock = std::make_unique<PointLightShadows>(renderer.get(), &fx);
        // The plain pointer is taken before the block is moved into the effect set. It stays
        // usable only as long as the renderer, which owns that set.
        shadows = shadowBlock.get();
        fx.ReplaceBlockForTest(kFxPointLightShadows, std::move(shadowBlock), true);
        // Every light is a candidate: no minimum range and no fade distance.
        ShadowMapAtlasSettings unlimited;
        unlimited.maximumLights = 1;
        unlimited.levels = 1;
        unlimited.faceSize = 16;
        unlimited.minimumRange = 0.0f;
        unlimited.fadeDistance = FLT_MAX;
        ASSERT_TRUE(shadows->Atlas().Initialise(unlimited, &renderer->RenderTargets()));
        // Both targets are 64 by 64 to match the viewport that Frame passes.
        target = test::MakeTarget(64, 64, 7, 15);
        sceneTarget = test::MakeTarget(64, 64, 7, 15);
        for (int i = 0; i < 16; ++i) camera.view.m[i] = ref.camera[i];
        for (int i = 0; i < 16; ++i) camera.projection.m[i] = ref.camera[16 + i];
        // View comes first in the product, and the x translation sits in m[12], which the test
        // with the shifted camera changes. The product is a stored result: whoever changes the
        // view has to multiply again.
        camera.viewProjection = camera.view * camera.projection;
        camera.position = {ref.camera[32], ref.camera[33], ref.camera[34]};
        // Every square is placed before a test builds any lights, so the neighbours a light can
        // spill into already exist in the scene when the building starts.
        for (const auto& [key, hex] : ref.files) {
            std::shared_ptr<MapSquare> square = Place(key.first, key.second);
            square->wantedDetail = uint8_t(ref.bands[key]);
            PacketT file = FromHex(hex);
            auto& lights = decoded[key];
            // The last argument packs the square as x | z << 7, so (2, 1) becomes 2 | 128 = 130.
            // Here the shift is 7 bits, while light ids give each coordinate a whole byte.
            ASSERT_TRUE(DecodeSquareLights(lights, file, PointLightPool(), uint32_t(key.first | key.second << 7)));
        }
    }
    void TearDown() override {
        // Reset drops the squares and the scene's light table, whose entities hold the scene.
        if (scene) scene->Reset();
        scene.reset();
        // The draw context was constructed on the renderer's raw pointer, so it goes first and the
        // renderer after it.
        context.reset();
        renderer.reset();
        MapSquareLightGrids::Entries().clear();
    }
    // Puts a square of side 32768 into the scene graph and into its grid cell: (2, 1) lands at x =
    // 65536, z = 32768. The cell is marked Ready at once, but no lights are built and the built
    // detail is left for the test to set.
    std::shared_ptr<MapSquare> Place(int32_t x, int32_t z) {
        auto square = MapSquare::Create(new SceneNode(8), scene, x, z, nullptr);
        // The node gets its owner as a raw pointer. The cell filled in below holds the shared
        // pointer that keeps the square alive after this function returns.
        square->node->SetOwner(square.get());
        square->node->SetPosition({float(x * 32768), 0.0f, float(z * 32768)});
        square->node->SetLocalBounds(AABB{{0.0f, -1000.0f, 0.0f}, {32768.0f, 1000.0f, 32768.0f}});
        scene->RootNode()->AddChild(square->node);
        scene->MutableCell(x, z)->square = square;
        scene->MutableCell(x, z)->status = ArchiveStatus::Ready;
        return square;
    }
    // Dereferences the lookup without a check, so the key has to name a square that Place has put
    // in.
    MapSquare& Square(const SquareKey& key) { return *scene->SquareAt(key.first, key.second); }
    // Goes through the map in key order, (1, 1), (1, 2), (2, 1), (2, 2), and gives each square
    // tick 7. Tests read a gridTick of 7 as "not rebuilt since BuildAll".
    void BuildAll() {
        for (const auto& [key, lights] : decoded) Square(key).BuildLightsFrom(lights, renderer.get(), 7);
    }
    // The entity of a decoded light, found through the scene's light table.
    std::shared_ptr<PointLightEntity> Entity(const LightRef& r) {
        const auto [x, z, i] = r;
        // Nothing is handed over to insert, so this serves as a lookup. Where a light may be
        // absent, the caller checks the result for null.
        return scene->FindOrInsertLight(WorldScene::LightKey(x, z, i), nullptr);
    }
    // Matches by pointer, not by content: an entity counts only if it shares the very light object
    // of this square's decoded list. A light from another square, or a copy, comes out as -1 and
    // fails the comparison.
    std::vector<int32_t> Indices(const SquareKey& key, const std::vector<std::shared_ptr<PointLightEntity>>& list) {
        std::vector<int32_t> out;
        const auto& lights = decoded[key];
        for (const auto& entity : list) {
            auto found = std::find(lights.begin(), lights.end(), entity->light);
            out.push_back(found == lights.end() ? -1 : int32_t(found - lights.begin()));
        }
        return out;
    }
    // Runs one frame of the world renderer inside a recorded GL frame. With a null scene it
    // becomes the interface view, which is lit only by the extra lights. The flags leave out the
    // occlusion depth step, so occlusion comes only from a grid that a test has supplied.
    void Frame(WorldScene* withScene, const std::vector<std::shared_ptr<PointLightEntity>>* extra = nullptr) {
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        DeferredRenderContext_OGL& c = Context();
        test::RecordFrame(c, [&] {
            WorldScene::Render(*context, target.get(), sceneTarget, withScene, 3, -1, renderer->EffectBlocks(), nullptr,
                               extra, 0, camera, WorldViewport{0, 0, 64, 64, 0.0f, 1.0f}, clear, 1,
                               kWorldRenderMainOnly | kWorldRenderNoOcclusionDepth | kWorldRenderNoHighlight);
        });
    }
    // Candidates hold their lights weakly, so an expired one shows up as a null entry. The set
    // also merges duplicates, which is why tests compare the size of the candidate list
    // separately.
    std::set<ScenePointLight*> CandidateLights() {
        std::set<ScenePointLight*> out;
        for (const PointLightCandidate& c : context->Candidates()) out.insert(c.light.lock().get());
        return out;
    }
    // Order counts, as spheres are compared index by index. A size mismatch ends only this helper,
    // and the calling test carries on.
    static void ExpectSpheres(const std::vector<PointLightSphere>& got, const std::vector<PointLightSphere>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_FLOAT_EQ(got[i].x, want[i].x);
            EXPECT_FLOAT_EQ(got[i].y, want[i].y);
            EXPECT_FLOAT_EQ(got[i].z, want[i].z);
            EXPECT_FLOAT_EQ(got[i].radius, want[i].radius);
        }
    }

    Reference ref;
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<SceneDrawContext> context;
    std::shared_ptr<WorldScene> scene;
    // Not owned; the renderer's effect set holds the block.
    PointLightShadows* shadows = nullptr;
    RenderTargetHandle target, sceneTarget;
    ViewCamera camera;
    // The decoded lights in file order. The third number of a LightRef is an index into the list
    // of its square.
    std::map<SquareKey, PointLightList> decoded;
};

TEST_F(SquareLightsGL, TheLightsStepKeepsSortsAndSpillsTheSquaresLights) {
    BuildAll();
    for (const auto& [key, lights] : decoded) {
        SCOPED_TRACE(testing::Message() << "square " << key.first << "," << key.second);
        MapSquare& square = Square(key);
        EXPECT_TRUE(square.lightsBuilt);
        EXPECT_EQ(Indices(key, square.lightEntities), ref.kept[key]);
        EXPECT_EQ(Indices(key, square.activeLights), ref.active[key]);
        // All directions are checked, including those the reference does not list: the lookup then
        // creates an empty vector, so the square's list must be empty too.
        for (int32_t d = 0; d < MapSquare::kSpillLists; ++d) {
            EXPECT_EQ(Indices(key, square.spillLists[size_t(d)]), ref.spills[key][d]) << "direction " << d;
        }
        std::vector<LightRef> neighbours;
        for (const auto& light : square.neighbourLights) {
            // A light id packs square x in bits 16 to 23, square z in bits 8 to 15 and the light
            // index in the low byte, so 0x020100 is light 0 of square (2, 1).
            const int32_t id = light->lightId;
            neighbours.emplace_back(id >> 16 & 0xFF, id >> 8 & 0xFF, id & 0xFF);
        }
        EXPECT_EQ(neighbours, ref.neighbours[key]);
        // One value per grid light, the square's own active lights and its neighbours' lights
        // together. The zero entry at the front of the block's light data is not counted here.
        EXPECT_EQ(square.lightValues.size(), square.activeLights.size() + square.neighbourLights.size());
        EXPECT_EQ(square.gridTick, 7);
        // Squares with grid lights register their entry; one without lights has none.
        const bool gridLights = !square.activeLights.empty() || !square.neighbourLights.empty();
        EXPECT_EQ(MapSquareLightGrids::Entries().count(MapSquareLightGrids::Key(key.first, key.second)),
                  gridLights ? 1u : 0u);
        for (const auto& entity : square.lightEntities) {
            EXPECT_EQ(entity->node->GetParent(), square.node) << "kept lights hang under the square";
            EXPECT_EQ(entity->kind, kEntityPointLight);
            ASSERT_NE(entity->shadowLight, nullptr);
            // The shadow light shares its entity's node, so moving the entity moves the light that
            // casts the shadows.
            EXPECT_EQ(entity->shadowLight->node, entity->node);
            EXPECT_EQ(entity->shadowLight->settings->radius, int32_t(entity->light->range));
        }
    }
    // The dropped light of square (1, 1) is in the table but out of the scene.
    const auto& kept = ref.kept[{1, 1}];
    // Goes through the decoded indices that the reference's kept list does not contain. Such a
    // light must still be found by its key although its node has no parent.
    for (int32_t i = 0; i < int32_t(decoded[{1, 1}].size()); ++i) {
        if (std::find(kept.begin(), kept.end(), i) != kept.end()) continue;
        auto dropped = Entity({1, 1, i});
        ASSERT_NE(dropped, nullptr);
        EXPECT_EQ(dropped->node->GetParent(), nullptr) << "light " << i;
    }
    // The east spill of (1, 1) names (2, 1) among the light's referencing squares.
    auto spilled = Entity({1, 1, 1});
    // Referencing squares are packed with x in the upper 16 bits and z in the lower, so (2, 1) is
    // 0x20001. This differs from both the light id and the number given to the decoder.
    EXPECT_EQ(spilled->referencingSquares, std::vector<uint32_t>{2u << 16 | 1u});
    // Clamp limits: the centres of the square's first and last tiles (hand values).
    const MapSquareLightGridBlock& grid = *MapSquareLightGrids::Entries().at(MapSquareLightGrids::Key(1, 1)).block;
    // Square (1, 1) runs from 32768 to 65536 and a tile is 512 wide. The first tile's centre is
    // 32768 + 256 = 33024 and the last one's is 65536 - 256 = 65280, the same on x and z.
    EXPECT_EQ(std::vector<float>(grid.clampLimits, grid.clampLimits + 4),
              (std::vector<float>{33024.0f, 33024.0f, 65280.0f, 65280.0f}));

    // A rebuilt grid with notify flags the neighbour its lights spill into, and only that one.
    MapSquare& west = Square({1, 1});
    // Both flags are cleared by hand, because BuildAll may have left them set. A set flag
    // afterwards can then only come from the rebuild below.
    Square({2, 1}).gridDirty = false;
    Square({1, 2}).gridDirty = false;
    // The second argument asks for neighbours to be notified and the third is the tick that the
    // grid records.
    west.BuildPointLightGrid(renderer.get(), true, 8);
    EXPECT_TRUE(Square({2, 1}).gridDirty);
    EXPECT_FALSE(Square({1, 2}).gridDirty);
    EXPECT_EQ(west.gridTick, 8);

    // A square that leaves and is built again finds its entities in the light table.
    const std::vector<std::shared_ptr<PointLightEntity>> before = west.lightEntities;
    // The entities survive the release: the light table knows them and the vector above also holds
    // them. Only their nodes leave the square and the grid entry goes.
    west.ReleaseLights();
    EXPECT_FALSE(west.lightsBuilt);
    EXPECT_TRUE(west.lightEntities.empty());
    EXPECT_EQ(MapSquareLightGrids::Entries().count(MapSquareLightGrids::Key(1, 1)), 0u);
    for (const auto& entity : before) EXPECT_EQ(entity->node->GetParent(), nullptr);
    west.BuildLightsFrom(decoded[{1, 1}], renderer.get(), 9);
    // Comparing vectors of shared pointers compares addresses, so freshly made entities with equal
    // lights would fail here.
    EXPECT_EQ(west.lightEntities, before);
    for (const auto& entity : before) EXPECT_EQ(entity->node->GetParent(), west.node);
}

TEST_F(SquareLightsGL, TheTickHandsTheGridLightsIntensitiesToTheGridOnceAndRebuildsADirtyGrid) {
    BuildAll();
    // Square (2, 1): its own light 0, then (1, 1)'s light 1 from the east spill.
    MapSquare& east = Square({2, 1});
    const std::vector<LightRef> expected{LightRef{1, 1, 1}};
    ASSERT_EQ(ref.neighbours[SquareKey(2, 1)], expected);
    auto own = Entity({2, 1, 0});
    auto spilled = Entity({1, 1, 1});
    // The intensities are set by hand to two different values, so the test can tell which light
    // ended up in which entry.
    own->currentIntensity = 0.25f;
    spilled->currentIntensity = 0.75f;
    east.gridDirty = false;
    east.UpdateLightIntensities(renderer.get(), 20);
    ASSERT_NE(east.lightGrid, nullptr);
    ASSERT_NE(east.lightGrid->block, nullptr);
    // The reference is read again after the rebuilds at ticks 21 and 22, so a rebuild has to keep
    // this block object and refill it instead of replacing it.
    MapSquareLightGridBlock& block = *east.lightGrid->block;
    // One zero entry, the square's own light and the spilled light make three. A light's number in
    // the grid is therefore its position plus one, and number 0 means no light.
    EXPECT_EQ(block.lightDataCount, 3u);
    EXPECT_EQ(block.lightData[0], 0.0f);
    EXPECT_EQ(block.lightData[1], 0.25f);
    EXPECT_EQ(block.lightData[2], 0.75f);
    EXPECT_EQ(east.gridTick, 7) << "a clean grid is not built again";
    EXPECT_EQ(east.lastLightTick, 20);

    // The same tick again changes nothing.
    own->currentIntensity = 0.5f;
    // The square remembers 20 as its last light tick and returns early, so the new 0.5 does not
    // reach the block until a later tick.
    east.UpdateLightIntensities(renderer.get(), 20);
    EXPECT_EQ(block.lightData[1], 0.25f);

    // A light that changes every tick marks itself and rebuilds the grid within the tick.
    spilled->changesEachTick = 1;
    // The handover at tick 21 also brings in the 0.5 that was held back at tick 20, which the
    // check of entry 1 shows.
    east.UpdateLightIntensities(renderer.get(), 21);
    EXPECT_EQ(spilled->changed, 1);
    EXPECT_FALSE(east.gridDirty);
    EXPECT_EQ(east.gridTick, 21);
    EXPECT_EQ(block.lightData[1], 0.5f);
    EXPECT_FALSE(Square({1, 1}).gridDirty) << "east's rebuild in its tick does not notify the light's square";

    // Tick 22 over the light's own square, the neighbour its footprint spills into and a square
    // it does not reach: the first two mark their grids dirty and rebuild them within the tick.
    struct Row {
        SquareKey key;
        bool rebuilt;
    };
    // The light belongs to (1, 1) and spills east into (2, 1). Square (1, 2) lists it neither as
    // active nor as neighbour, so its grid must stay as it is.
    const Row rows[] = {{{1, 1}, true}, {{2, 1}, true}, {{1, 2}, false}};
    for (const Row& row : rows) {
        MapSquare& square = Square(row.key);
        SCOPED_TRACE(std::to_string(row.key.first) + "," + std::to_string(row.key.second));
        for (const auto* list : {&square.activeLights, &square.neighbourLights}) {
            for (const auto& light : *list) {
                // A second changing light would rebuild the grid by itself, and the row would no
                // longer show what this one light causes.
                if (light && light != spilled) {
                    ASSERT_EQ(light->changesEachTick, 0u) << "only one light changes";
                }
            }
        }
        const int32_t before = square.gridTick;
        // Both flags start clean in every row. Otherwise a mark left behind by the previous row
        // could pass for the effect of this square's tick.
        square.gridDirty = false;
        spilled->changed = 0;
        square.UpdateLightIntensities(renderer.get(), 22);
        // A square without the light keeps its old grid tick, yet its last light tick still moves
        // to 22: the intensities are handed over either way.
        EXPECT_EQ(square.gridTick, row.rebuilt ? 22 : before);
        EXPECT_EQ(spilled->changed, row.rebuilt ? 1 : 0);
        EXPECT_FALSE(square.gridDirty) << "cleared by the rebuild";
        EXPECT_EQ(square.lastLightTick, 22);
    }

    // More values than entries: the first 255 are kept after the zero entry.
    std::vector<float> many(300);
    // Value i + 1 goes in at position i, so behind the leading zero entry n holds exactly n. Entry
    // 255 holds 255, and the values 256 to 300 find no room.
    for (size_t i = 0; i < many.size(); ++i) many[i] = float(i + 1);
    block.SetLightData(many.data(), many.size());
    EXPECT_EQ(block.lightDataCount, 256u);
    EXPECT_EQ(block.lightData[0], 0.0f);
    EXPECT_EQ(block.lightData[255], 255.0f);
}

TEST_F(SquareLightsGL, EveryLightTakesItsIntensityFromItsWaveformAndTheGridGetsIt) {
    BuildAll();
    // Steady: intensity x (amplitude + base) / 2048 for every light of the table.
    scene->EvaluateLightIntensities(12345, true);
    size_t lights = 0;
    for (const auto& [key, list] : decoded) {
        for (int32_t i = 0; i < int32_t(list.size()); ++i) {
            auto entity = Entity({key.first, key.second, i});
            // Lights without an entity are passed over, so the loop alone could succeed without
            // comparing anything. The count checked after it rules that out.
            if (!entity || !entity->light) continue;
            const PointLight& l = *entity->light;
            // With amplitude 1024 and base 1024 the factor is 2048 / 2048 = 1 and the light has
            // its plain intensity; with both at 512 it has half of it.
            EXPECT_FLOAT_EQ(entity->currentIntensity, l.intensity * float(l.amplitude + l.base) / 2048.0f)
                << key.first << "," << key.second << " light " << i;
            ++lights;
        }
    }
    EXPECT_GT(lights, 0u);
    // Not steady: each light's own evaluation at the time, handed to its square's grid.
    scene->EvaluateLightIntensities(777, false);
    MapSquare& east = Square({2, 1});
    auto own = Entity({2, 1, 0});
    // The evaluation runs on a copy, so the light in the scene is left as the scene's own
    // evaluation set it.
    PointLight copy = *own->light;
    // Exact equality is fair here: both sides run the same function with the same time. The first
    // member of the result is the intensity, the second the level before scaling.
    EXPECT_EQ(own->currentIntensity, copy.EvaluateIntensity(nullptr, 777, false).first);
    east.UpdateLightIntensities(renderer.get(), 40);
    ASSERT_NE(east.lightGrid, nullptr);
    ASSERT_NE(east.lightGrid->block, nullptr);
    // Entry 0 is the zero entry, so the square's own light 0 is found at index 1.
    EXPECT_EQ(east.lightGrid->block->lightData[1], own->currentIntensity);
}

TEST_F(SquareLightsGL, TheTickRefreshesTheBuiltSquaresAroundTheFocusClippedToTheBounds) {
    BuildAll();
    // The three extra squares are only placed and never get lights, so both their ticks stay 0
    // unless the refresh reaches them.
    std::shared_ptr<MapSquare> corner = Place(3, 3);
    // Two squares beside the block, one past it on each axis.
    Place(3, 1);
    Place(1, 3);
    for (const SquareKey& key : {SquareKey{1, 1}, SquareKey{2, 2}, SquareKey{1, 2}, SquareKey{3, 3}, SquareKey{3, 1},
                                 SquareKey{1, 3}}) {
        // A square takes part in the refresh only when its built detail has reached the wanted
        // one, and Place leaves that to the test.
        Square(key).builtDetail = Square(key).wantedDetail;
    }
    // (2, 1) is still building; (1, 2)'s cell reads Missing while its square is still held.
    Square({2, 1}).builtDetail = uint8_t(Square({2, 1}).wantedDetail + 1);
    // The square object and its matching detail stay in place, so the cell's status alone has to
    // keep it out of the refresh.
    scene->MutableCell(1, 2)->status = ArchiveStatus::Missing;
    // Gives the grid tick and the last light tick as a pair, because the refresh should both
    // rebuild the grid and hand over the intensities in the same call.
    auto ticks = [&](const SquareKey& key) { return std::pair{Square(key).gridTick, Square(key).lastLightTick}; };

    // No focus square: nothing.
    scene->focusSquare.reset();
    scene->RebuildLightGridsAroundFocus(30);
    EXPECT_EQ(Square({1, 1}).gridTick, 7);

    scene->focusSquare = std::dynamic_pointer_cast<MapSquare>(scene->MutableCell(1, 1)->square);
    ASSERT_NE(scene->focusSquare, nullptr);
    // Cleared before the refresh. (2, 1) is itself skipped, so a set flag afterwards must come
    // from the rebuild of the focus square.
    Square({2, 1}).gridDirty = false;
    scene->RebuildLightGridsAroundFocus(30);
    EXPECT_EQ(ticks({1, 1}), std::pair(30, 30));
    EXPECT_EQ(ticks({2, 2}), std::pair(30, 30));
    EXPECT_EQ(Square({2, 1}).gridTick, 7) << "a square below its wanted detail";
    EXPECT_EQ(Square({1, 2}).gridTick, 7) << "a Missing cell";
    for (const SquareKey& key : {SquareKey{3, 3}, SquareKey{3, 1}, SquareKey{1, 3}}) {
        EXPECT_EQ(ticks(key), std::pair(0, 0)) << "outside the 3 x 3 block: " << key.first << "," << key.second;
    }
    // The focus square's grid is built with notify: its east spill marks (2, 1).
    EXPECT_TRUE(Square({2, 1}).gridDirty);

    // At the corner the block is clipped to (2..3, 2..3).
    scene->focusSquare = corner;
    // Around (3, 3) the block would run from 2 to 4 and is cut at 3. No square was placed at (2,
    // 3) or (3, 2), so the walk also has to cope with cells that hold none.
    scene->RebuildLightGridsAroundFocus(31);
    EXPECT_EQ(ticks({3, 3}), std::pair(31, 31));
    EXPECT_EQ(ticks({2, 2}), std::pair(31, 31));
    // (1, 1) lies outside the new block and keeps tick 30 from the earlier focus.
    EXPECT_EQ(ticks({1, 1}), std::pair(30, 30));
    EXPECT_EQ(Square({2, 1}).gridTick, 7);
    EXPECT_EQ(ticks({3, 1}), std::pair(0, 0));
    EXPECT_EQ(ticks({1, 3}), std::pair(0, 0));
}

TEST_F(SquareLightsGL, TheGridImageHoldsTheReferenceIndexAndDataTexelsAndHash) {
    BuildAll();
    // The current colours the reference gives the lights.
    for (const auto& [key, lights] : decoded) {
        for (int32_t i = 0; i < int32_t(lights.size()); ++i) {
            // Every light gets a colour of its own, so a wrong light in a data row shows up. Light
            // 0 of square (2, 1) gets 0x80000000 + 0x20000 + 0x100 + 1 = 0x80020101.
            Entity({key.first, key.second, i})->colours[1] =
                0x80000000u + uint32_t(key.first) * 0x10000u + uint32_t(key.second) * 0x100u + uint32_t(i) + 1u;
        }
    }
    ASSERT_EQ(ref.images.size(), 3u);
    for (const auto& [key, want] : ref.images) {
        SCOPED_TRACE(testing::Message() << "square " << key.first << "," << key.second);
        MapSquare& square = Square(key);
        square.BuildPointLightGrid(renderer.get(), false, 11);
        ASSERT_NE(square.lightGridImage, nullptr);
        MapSquareLightGridData& image = *square.lightGridImage;
        EXPECT_EQ(image.stamp, want.hash);
        // The reference lists only the non-zero texels. Checking those alone would let stray ones
        // through, so the number of texels with any non-zero byte has to agree as well.
        size_t nonZero = 0;
        for (size_t t = 0; t < MapSquareLightGridData::kBytes; t += 4) {
            if (image.texels[t] | image.texels[t + 1] | image.texels[t + 2] | image.texels[t + 3]) ++nonZero;
        }
        EXPECT_EQ(nonZero, want.texels.size());
        for (const auto& texel : want.texels) {
            // Each entry is column, row and four bytes; a shorter one would be read past its end
            // below.
            ASSERT_EQ(texel.size(), 6u);
            const uint8_t* got = image.Texel(texel[0], texel[1]);
            EXPECT_EQ((std::vector<int32_t>{got[0], got[1], got[2], got[3]}),
                      (std::vector<int32_t>{texel[2], texel[3], texel[4], texel[5]}))
                << "texel " << texel[0] << "," << texel[1];
        }
        // The same lights again: the same hash.
        const uint64_t first = image.stamp;
        // The stamp is read through the square again instead of through the reference above, so
        // the check also holds if the rebuild replaces the image object.
        square.BuildPointLightGrid(renderer.get(), false, 12);
        EXPECT_EQ(square.lightGridImage->stamp, first);
    }
}

// Reads level 0 back from GL and needs a current context. The vector must have room for 256 x 128
// texels of four bytes, 131072 in all, because glGetTexImage writes that many without checking.
// The binding is put back to 0 afterwards.
std::vector<uint8_t> ReadGridTexture(const Texture_OGL& texture) {
    std::vector<uint8_t> texels(MapSquareLightGridData::kBytes);
    glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

TEST_F(SquareLightsGL, TheGridTextureHoldsTheReferenceImageAndIsUploadedOnlyWhenItsHashChanges) {
    DeferredRenderContext_OGL& c = Context();
    // Building the lights also creates the grid textures, so it runs inside a recorded frame like
    // the other GL work.
    test::RecordFrame(c, [&] { BuildAll(); });
    const SquareKey key{2, 1};
    MapSquare& square = Square(key);
    const auto& lights = decoded[key];
    for (const auto& [k, list] : decoded) {
        // The colours are set for all squares, not just (2, 1), because this grid also contains a
        // light that spills in from (1, 1).
        for (int32_t i = 0; i < int32_t(list.size()); ++i) {
            Entity({k.first, k.second, i})->colours[1] =
                0x80000000u + uint32_t(k.first) * 0x10000u + uint32_t(k.second) * 0x100u + uint32_t(i) + 1u;
        }
    }
    ASSERT_FALSE(lights.empty());
    test::RecordFrame(c, [&] { square.BuildPointLightGrid(renderer.get(), false, 11); });
    ASSERT_NE(square.lightGrid, nullptr);
    const std::shared_ptr<AsyncTexture2D> texture = square.lightGrid->texture;
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(texture->IsCreated());
    EXPECT_EQ(texture->GetName(), "MapSquarePointLightGridTexture");
    EXPECT_EQ(texture->GetDesc().width, 256);
    EXPECT_EQ(texture->GetDesc().height, 128);
    ASSERT_NE(square.lightGrid->block, nullptr);
    EXPECT_EQ(square.lightGrid->block->texture, texture);
    // The texture's creation in the lights step fills it but does not count as an upload. The
    // counter starts moving with the first changed image.
    EXPECT_EQ(square.lightGrid->uploads, 1u) << "the colours changed the image made by the lights step";

    const Reference::Image& want = ref.images[key];
    std::vector<uint8_t> texels = ReadGridTexture(*texture);
    size_t nonZero = 0;
    for (size_t t = 0; t < texels.size(); t += 4) {
        if (texels[t] | texels[t + 1] | texels[t + 2] | texels[t + 3]) ++nonZero;
    }
    EXPECT_EQ(nonZero, want.texels.size());
    for (const auto& texel : want.texels) {
        // Texels are stored row by row, 256 to a row and four bytes each: column 132 of row 1
        // starts at byte (256 + 132) x 4 = 1552.
        const size_t at = (size_t(texel[1]) * 256 + size_t(texel[0])) * 4;
        EXPECT_EQ((std::vector<int32_t>{texels[at], texels[at + 1], texels[at + 2], texels[at + 3]}),
                  (std::vector<int32_t>{texel[2], texel[3], texel[4], texel[5]}))
            << "texel " << texel[0] << "," << texel[1];
    }

    // The same lights again: no upload, so a texel written behind the grid's back stays.
    const uint8_t mark[4] = {7, 7, 7, 7};
    // The mark goes into the last texel, column 255 of row 127, which is zero in the image itself.
    // A later full upload therefore wipes it visibly.
    glBindTexture(GL_TEXTURE_2D, texture->GetGLName());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 255, 127, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, mark);
    glBindTexture(GL_TEXTURE_2D, 0);
    test::RecordFrame(c, [&] { square.BuildPointLightGrid(renderer.get(), false, 12); });
    EXPECT_EQ(square.lightGrid->uploads, 1u);
    EXPECT_EQ(ReadGridTexture(*texture)[(size_t(127) * 256 + 255) * 4], 7);

    // A new colour of light 0 (data texel 5 of light 1: column 132, row 1) uploads the image.
    Entity({2, 1, 0})->colours[1] = 0x80AABBCCu;
    test::RecordFrame(c, [&] { square.BuildPointLightGrid(renderer.get(), false, 13); });
    EXPECT_EQ(square.lightGrid->uploads, 2u);
    texels = ReadGridTexture(*texture);
    const size_t colour = (size_t(1) * 256 + 132) * 4;
    // The colour is a packed 32-bit value with alpha on top, but the texel holds red, green, blue,
    // alpha. 0x80AABBCC is therefore read back as AA, BB, CC, 80.
    EXPECT_EQ((std::vector<int32_t>{texels[colour], texels[colour + 1], texels[colour + 2], texels[colour + 3]}),
              (std::vector<int32_t>{0xAA, 0xBB, 0xCC, 0x80}));
    EXPECT_EQ(texels[(size_t(127) * 256 + 255) * 4], 0) << "the whole image went up";

    // Leaving the scene drops the texture and the registration.
    square.ReleaseLights();
    // The local shared pointer still holds the texture, so this checks that the square let go of
    // its grid, not that the GL object is gone.
    EXPECT_EQ(square.lightGrid, nullptr);
    EXPECT_EQ(MapSquareLightGrids::Entries().count(MapSquareLightGrids::Key(2, 1)), 0u);
}

TEST_F(SquareLightsGL, TheGridTextureIsTheImageAndUploadsOncePerStampOnBothUploadPaths) {
    DeferredRenderContext_OGL& c = Context();
    auto image = std::make_unique<MapSquareLightGridData>();
    uint8_t mask[PointLightGrid::kMaskSide * PointLightGrid::kMaskSide] = {};
    mask[0] = mask[1] = 1;
    PointLightGrid::AddFootprint(*image, 1, 2, 3, 5, 5, 7, 8, mask, 0, 0);
    PointLightGrid::WriteLightData(*image, 1, 100, 200, 300, 768, 0xFFFF, 0xFF336699u, 3.5f, 0.0f);
    // A copy of the first image with one more light in it. Its stamp must differ, or the upload
    // below would be skipped as unchanged.
    auto second = std::make_unique<MapSquareLightGridData>(*image);
    PointLightGrid::WriteLightData(*second, 2, 1, 2, 3, 256, 1, 0xFF000000u, 1.0f, 1.0f);
    ASSERT_NE(second->stamp, image->stamp);
    const auto bytes = [](const MapSquareLightGridData& d) { return std::vector<uint8_t>(d.texels.begin(), d.texels.end()); };

    RenderDevice_OGL* device = GetRenderDevice();
    ASSERT_NE(device, nullptr);
    // The loop overwrites the device's own setting to force each upload path in turn. It is kept
    // here and put back after the loop.
    const bool pixelBuffers = device->m_hasPixelBuffers2;
    for (bool async : {false, true}) {
        SCOPED_TRACE(async ? "pixel-unpack uploads" : "region updates");
        device->m_hasPixelBuffers2 = async;
        MapSquareLightGrid grid;
        bool made = false;
        // The result is carried out through a variable because an ASSERT inside the lambda would
        // leave only the lambda and not the test.
        test::RecordFrame(c, [&] { made = MapSquareLightGrid::CreateTexture(grid, *image); });
        ASSERT_TRUE(made);
        ASSERT_NE(grid.texture, nullptr);
        ASSERT_TRUE(grid.texture->IsCreated());
        EXPECT_EQ(grid.texture->GetName(), "MapSquarePointLightGridTexture");
        GLint width = 0, height = 0, format = 0, wrapS = 0, wrapT = 0;
        glBindTexture(GL_TEXTURE_2D, grid.texture->GetGLName());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(width, 256);
        EXPECT_EQ(height, 128);
        EXPECT_EQ(format, GL_RGBA8);
        EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
        EXPECT_EQ(wrapT, GL_CLAMP_TO_EDGE);
        EXPECT_EQ(ReadGridTexture(*grid.texture), bytes(*image));
        // A new texture takes its texels at creation: no upload is counted, but the stamp is
        // recorded so that the same image is not sent again.
        EXPECT_EQ(grid.uploads, 0u);
        EXPECT_EQ(grid.uploadedStamp, image->stamp);

        // Two rebuilds of one new image: one upload.
        test::RecordFrame(c, [&] { (void)MapSquareLightGrid::CreateTexture(grid, *second); });
        test::RecordFrame(c, [&] { (void)MapSquareLightGrid::CreateTexture(grid, *second); });
        // The first of the two calls sends the image and records its stamp; the second finds the
        // stamp equal and does nothing.
        EXPECT_EQ(grid.uploads, 1u);
        // The texture counts pixel-unpack uploads separately. With the device flag off, the same
        // image must arrive by a region update and leave this counter at 0.
        EXPECT_EQ(grid.texture->AsyncUploads(), async ? 1u : 0u);
        EXPECT_EQ(ReadGridTexture(*grid.texture), bytes(*second));
    }
    device->m_hasPixelBuffers2 = pixelBuffers;

    // An empty image still makes the texture, all zero, with stamp 0.
    auto empty = std::make_unique<MapSquareLightGridData>();
    MapSquareLightGrid grid;
    test::RecordFrame(c, [&] { (void)MapSquareLightGrid::CreateTexture(grid, *empty); });
    ASSERT_NE(grid.texture, nullptr);
    EXPECT_EQ(grid.uploadedStamp, 0u);
    EXPECT_EQ(ReadGridTexture(*grid.texture), std::vector<uint8_t>(MapSquareLightGridData::kBytes, 0));

    // Registered with the renderer: the block's unit is the renderer's slot of id 7.
    auto holder = std::make_shared<MapSquareLightGrid>(std::move(grid));
    // The grid was moved into the shared holder above, so the local one is spent. The block comes
    // back as a plain pointer, to be used only while the grid is registered.
    MapSquareLightGridBlock* block = MapSquareLightGrid::Register(holder, renderer.get(), 3, 2);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->textureUnit, renderer->TextureUnits().Acquire(7));
    EXPECT_EQ(block->texture, holder->texture);
    // Takes the entry for square (3, 2) out again, with the same coordinates as the registration,
    // so it does not linger in the shared list.
    MapSquareLightGrid::Release(*holder, 3, 2);
}

TEST(PointLightGridImage, AFifthLightOnATexelIsDroppedAndLights127And128UseTheirRows) {
    auto image = std::make_unique<MapSquareLightGridData>();
    uint8_t mask[PointLightGrid::kMaskSide * PointLightGrid::kMaskSide] = {};
    mask[0] = 1;
    // All five lights cover the same texel. A texel names one light in each of its four bytes,
    // filled in order of arrival, so the fifth finds no free byte.
    for (int32_t k = 1; k <= 5; ++k) PointLightGrid::AddFootprint(*image, k, 1, 1, 7, 7, 9, 9, mask, 0, 0);
    // Level 1: column 9 + 64, row 7.
    const uint8_t* texel = image->Texel(73, 7);
    EXPECT_EQ((std::vector<int32_t>{texel[0], texel[1], texel[2], texel[3]}), (std::vector<int32_t>{1, 2, 3, 4}));
    // A light with both level flags on level 1 reaches the four quadrants.
    PointLightGrid::AddFootprint(*image, 9, 0, 3, 0, 0, 0, 0, mask, 0, 0);
    // The grid area is split into quadrants 64 texels apart, which gives the offsets 0 and 64 on
    // both axes for the same footprint.
    for (auto [c, r] : {std::pair{0, 0}, {64, 0}, {0, 64}, {64, 64}}) EXPECT_EQ(image->Texel(c, r)[0], 9) << c << "," << r;
    // Data rows: light 127 in row 127 from column 128, light 128 in row 0 from column 192;
    // range 5376 gives radius code trunc(5376 x 11.636187) = 62556 = 0xF45C.
    PointLightGrid::WriteLightData(*image, 127, 1, 2, 3, 5376, 0xFFFF, 0x11223344u, 1.0f, 0.5f);
    PointLightGrid::WriteLightData(*image, 128, -1, 0, 0, 256, 3, 0xFF000000u, 20.0f, 2.0f);
    // A coordinate fills one texel with its high byte first, so the small value 1 sits in the last
    // byte of column 128 and the third coordinate, 3, in the last byte of column 130.
    EXPECT_EQ(image->Texel(128, 127)[3], 1);
    EXPECT_EQ(image->Texel(130, 127)[3], 3);
    const uint8_t* radius = image->Texel(131, 127);
    // The radius code takes the first two bytes, high byte first: 0xF45C = 244 x 256 + 92 = 62556.
    // The other two hold the 0xFFFF passed with the light.
    EXPECT_EQ((std::vector<int32_t>{radius[0], radius[1], radius[2], radius[3]}),
              (std::vector<int32_t>{0xF4, 0x5C, 0xFF, 0xFF}));
    const uint8_t* colour = image->Texel(132, 127);
    EXPECT_EQ((std::vector<int32_t>{colour[0], colour[1], colour[2], colour[3]}),
              (std::vector<int32_t>{0x22, 0x33, 0x44, 0x11}));
    // Falloff 1.0: trunc(6553.5) = 6553 = 0x1999; wrap 0.5: trunc(127.5) = 127.
    const uint8_t* falloff = image->Texel(133, 127);
    EXPECT_EQ((std::vector<int32_t>{falloff[0], falloff[1], falloff[2], falloff[3]}),
              (std::vector<int32_t>{0x19, 0x99, 0x7F, 0x00}));
    const uint8_t* x = image->Texel(192, 0);
    // Coordinates are signed 32-bit values in two's complement, so -1 sets all four bytes to 0xFF.
    EXPECT_EQ((std::vector<int32_t>{x[0], x[1], x[2], x[3]}), (std::vector<int32_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    // Falloff clamped to 10: trunc(65535) = 0xFFFF; wrap clamped to 1: 255.
    const uint8_t* clamped = image->Texel(197, 0);
    EXPECT_EQ((std::vector<int32_t>{clamped[0], clamped[1], clamped[2], clamped[3]}),
              (std::vector<int32_t>{0xFF, 0xFF, 0xFF, 0x00}));
}

TEST_F(SquareLightsGL, ASquareWithoutLightsIsBuiltWithNoEntitiesAndNoGrid) {
    MapSquare& empty = Square({1, 2});
    // BuildAll is not called here, so this square is the only one built, and the whole grid
    // registry and the light table can be expected to be empty.
    empty.BuildLightsFrom({}, renderer.get(), 3);
    EXPECT_TRUE(empty.lightsBuilt);
    EXPECT_TRUE(empty.lightEntities.empty());
    EXPECT_EQ(empty.lightGrid, nullptr);
    EXPECT_TRUE(MapSquareLightGrids::Entries().empty());
    EXPECT_EQ(scene->LightCount(), 0u);
}

TEST_F(SquareLightsGL, TheFrameGathersTheSpheresCandidatesAndInViewNotesOfTheReference) {
    BuildAll();
    // Stale spheres: a gathered square's group is emptied first, a skipped square's kept.
    MapSquareLightGrids::Entries().at(MapSquareLightGrids::Key(1, 1)).block->lights.push_back({9, 9, 9, 9});
    MapSquareLightGrids::Entries().at(MapSquareLightGrids::Key(2, 2)).block->lights.assign({{1.0f, 2.0f, 3.0f, 4.0f}});
    auto stale = std::make_shared<ScenePointLight>();
    // Candidates refer to their lights weakly, so the local shared pointer has to stay in scope;
    // the entry then stands for a live light left over from an earlier frame.
    context->Candidates().push_back({stale, 1});

    Frame(scene.get());
    for (const auto& [key, spheres] : ref.groups) {
        SCOPED_TRACE(testing::Message() << "group " << key.first << "," << key.second);
        auto found = MapSquareLightGrids::Entries().find(MapSquareLightGrids::Key(key.first, key.second));
        ASSERT_NE(found, MapSquareLightGrids::Entries().end());
        ASSERT_NE(found->second.block, nullptr);
        ExpectSpheres(found->second.block->lights, spheres);
    }
    std::set<ScenePointLight*> expected;
    // Candidates are compared by the address of the shadow light, so each reference light must be
    // offered through its own entity's shadow light.
    for (const LightRef& r : ref.candidates) expected.insert(Entity(r)->shadowLight.get());
    EXPECT_EQ(CandidateLights(), expected);
    EXPECT_EQ(context->Candidates().size(), ref.candidates.size()) << "a light listed by two squares is offered once";
    for (const auto& [key, lights] : decoded) {
        for (int32_t i = 0; i < int32_t(lights.size()); ++i) {
            // The note is checked for every decoded light, in view or not, so a light wrongly
            // marked as visible fails as well as one that was missed.
            const LightRef r{key.first, key.second, i};
            const bool inView = std::find(ref.inView.begin(), ref.inView.end(), r) != ref.inView.end();
            EXPECT_EQ(Entity(r)->inView, inView ? 1 : 0) << key.first << "," << key.second << " light " << i;
        }
    }

    // Without POINT_LIGHTING nothing is gathered: the candidates stay.
    renderer->EffectBlocks().SetEnabled(kFxPointLighting, false);
    // Together with the candidates left by the previous frame this makes one more than the
    // reference count. A gathering would have emptied the list first and removed the extra entry.
    context->Candidates().push_back({stale, 1});
    Frame(scene.get());
    EXPECT_EQ(context->Candidates().size(), ref.candidates.size() + 1);
}

TEST_F(SquareLightsGL, FreshVisibilityDataHidesTheLightsBehindItsDepthsAndStaleDataIsNotUsed) {
    BuildAll();
    // The main pass's grid published in frame 100 with every depth at the near plane: nothing
    // in front of the camera lies nearer, so every light box is hidden.
    GridPass pass;
    pass.grid.Allocate(OcclusionGrid::kWidth, OcclusionGrid::kHeight);
    ASSERT_TRUE(pass.grid.HasPublishedDepths());
    // The published depths are stored as raw bytes and hold one float per cell, width times height
    // of them.
    float* depths = reinterpret_cast<float*>(pass.grid.publishedDepths.Data());
    std::fill(depths, depths + size_t{pass.grid.width} * pass.grid.height, 1.0f);
    // The stored minimum has to agree with the values just filled in, since they were written past
    // the code that normally publishes them.
    pass.grid.minPublishedDepth = 1.0f;
    // With acceptance in frame 100, frame 104 has an age of four and the data still counts; at 105
    // the age is five and it does not. The two frames sit on either side of the limit.
    pass.grid.lastAcceptedFrame = 100;
    // The renderer's frame number, read from the application's counter as the client wires it.
    int32_t frameNumber = 104;
    // The renderer keeps the address of this local counter and reads the changed value later, so
    // the source is set back to null before the test ends.
    renderer->SetFrameNumberSource(&frameNumber);
    WorldFrameParts& parts = context->Frame().parts;
    // The frame parts get a raw pointer to a pass on the stack, which is taken out again below
    // before the pass is destroyed.
    parts.passes[kPassMainGeometry] = &pass;

    Frame(scene.get());
    EXPECT_TRUE(context->Candidates().empty());
    for (const auto& [key, spheres] : ref.groups) {
        // Squares in a band above 3 are left aside: a square that the frame skips keeps its old
        // spheres, so an empty group cannot be expected there.
        if (ref.bands[key] > 3) continue;
        SCOPED_TRACE(testing::Message() << "group " << key.first << "," << key.second);
        EXPECT_TRUE(MapSquareLightGrids::Entries().at(MapSquareLightGrids::Key(key.first, key.second)).block->lights.empty());
    }
    for (const LightRef& r : ref.inView) EXPECT_EQ(Entity(r)->inView, 0);

    // Five frames later the data is stale and the reference's lights come back.
    frameNumber = 105;
    Frame(scene.get());
    parts.passes[kPassMainGeometry] = nullptr;
    renderer->SetFrameNumberSource(nullptr);
    EXPECT_EQ(context->Candidates().size(), ref.candidates.size());
    for (const auto& [key, spheres] : ref.groups) {
        if (ref.bands[key] > 3) continue;
        SCOPED_TRACE(testing::Message() << "group " << key.first << "," << key.second);
        ExpectSpheres(MapSquareLightGrids::Entries().at(MapSquareLightGrids::Key(key.first, key.second)).block->lights,
                      spheres);
    }
}

TEST_F(SquareLightsGL, ACameraMoreThanTwoSquaresOutsideTheGridGathersNothing) {
    BuildAll();
    auto stale = std::make_shared<ScenePointLight>();
    context->Candidates().push_back({stale, 1});
    MapSquareLightGrids::Entries().at(MapSquareLightGrids::Key(1, 1)).block->lights.assign({{9, 9, 9, 9}});
    // Square 6: the grid ends at 3.
    const float shift = 6.0f * 32768.0f - camera.position.x + 100.0f;
    // The camera ends up at x = 196608 + 100, just inside square 6 and three past the last one.
    // The view's translation takes the opposite shift, and the product has to be worked out again
    // to match.
    camera.position.x += shift;
    camera.view.m[12] -= shift;
    camera.viewProjection = camera.view * camera.projection;
    Frame(scene.get());
    // The leftover candidate and the single leftover sphere both survive, which shows that the
    // frame returned before emptying any list.
    ASSERT_EQ(context->Candidates().size(), 1u);
    EXPECT_EQ(context->Candidates()[0].light.lock(), stale);
    EXPECT_EQ(MapSquareLightGrids::Entries().at(MapSquareLightGrids::Key(1, 1)).block->lights.size(), 1u);

    // Square 5 lies within two squares of the grid: the gathering runs and empties the list.
    camera.position.x -= 32768.0f;
    // One square back gives x = 163940, inside square 5 and exactly two past the edge at 3, the
    // furthest distance at which the gathering still runs.
    camera.view.m[12] += 32768.0f;
    camera.viewProjection = camera.view * camera.projection;
    Frame(scene.get());
    EXPECT_EQ(CandidateLights().count(stale.get()), 0u);
}

TEST_F(SquareLightsGL, AnInterfaceViewListsItsExtraLightsInEveryGroup) {
    BuildAll();
    // The reference's lights 0 (in view) and 5 (behind the camera) of square (1, 1), as extra
    // lights with nodes of their own.
    std::vector<std::shared_ptr<PointLightEntity>> extra;
    std::vector<PointLightSphere> want;
    // One light that should be listed and one that should not, so the test shows that extra lights
    // go through the same view check as those of a scene.
    for (int32_t i : {0, 5}) {
        auto source = Entity({1, 1, i});
        auto light = std::make_shared<PointLightEntity>(new SceneNode(0), nullptr, kEntityPointLight, 0);
        light->SetLight(source->light, i);
        // The source hangs under its square's node while the new node has no parent, so the world
        // position has to be copied and not the local one.
        light->node->SetPosition(source->node->GetWorldPosition());
        extra.push_back(light);
    }
    // Picks light 0's sphere out of the reference group by its x and z. The check that exactly one
    // was found guards against two lights sharing that position.
    for (const PointLightSphere& s : ref.groups[{1, 1}]) {
        if (s.x == extra[0]->node->GetWorldPosition().x && s.z == extra[0]->node->GetWorldPosition().z) want.push_back(s);
    }
    ASSERT_EQ(want.size(), 1u);
    Frame(nullptr, &extra);
    ASSERT_FALSE(MapSquareLightGrids::Entries().empty());
    // Extra lights belong to no square, so every registered group has to receive the same list,
    // whichever square it stands for.
    for (const auto& [key, group] : MapSquareLightGrids::Entries()) {
        SCOPED_TRACE(key);
        ASSERT_NE(group.block, nullptr);
        ExpectSpheres(group.block->lights, want);
    }
    EXPECT_EQ(CandidateLights(), std::set<ScenePointLight*>{extra[0]->shadowLight.get()});
    EXPECT_EQ(context->Candidates().size(), 1u);
    EXPECT_EQ(extra[0]->inView, 1);
    EXPECT_EQ(extra[1]->inView, 0);
}

// The lights step of a real square over the standard set's map archive from the loopback
// content server: it waits for the light file, then lists the lights the reference works out.
class ServedSquareLightsStep : public ::testing::Test {
protected:
    void SetUp() override {
        // Scene nodes need the registry, so it is created before the first node and destroyed only
        // after the scene and its nodes are gone.
        SceneNodeRegistry::Create();
        ASSERT_TRUE(test::ServeMapArchive(server, harness));
    }
    void TearDown() override {
        // Reset drops the squares and the scene's light table, whose entities hold the scene.
        if (scene) scene->Reset();
        scene.reset();
        // The store and its worker stop after the scene has been dropped, so no square is left
        // that could still ask them for a file.
        harness.reset();
        MapSquareLightGrids::Entries().clear();
        SceneNodeRegistry::Destroy();
    }
    // Declared ahead of the harness that loads from it, so the server is destroyed last.
    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> harness;
    std::shared_ptr<WorldScene> scene;
};

TEST_F(ServedSquareLightsStep, TheStepWaitsForTheFileThenListsTheReferenceLights) {
    const Reference ref = LoadReference();
    ASSERT_FALSE(ref.servedKept.empty());
    MapSquareLightGrids::Entries().clear();
    // The grid covers squares 20 to 22 on both axes, which puts (21, 21) in the middle.
    scene = std::make_shared<WorldScene>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3, 20, 20, 22,
                                         22, nullptr);
    auto square = MapSquare::Create(new SceneNode(8), scene, 21, 21, nullptr);
    square->node->SetOwner(square.get());
    scene->RootNode()->AddChild(square->node);
    scene->MutableCell(21, 21)->square = square;
    scene->MutableCell(21, 21)->status = ArchiveStatus::Ready;
    square->wantedDetail = 0;

    MapSquareBuildInput input;
    // Only the store and the tick are filled in. No renderer is passed, so the step has to list
    // lights and register the grid without one.
    input.store = harness->store.get();
    input.tick = 5;
    int waits = 0;
    // The step is called again on each turn of the harness until it returns true. False means the
    // light file is still on its way, and until then the square must look untouched.
    EXPECT_TRUE(harness->TickUntil([&] {
        if (square->BuildLights(input)) return true;
        ++waits;
        EXPECT_FALSE(square->lightsBuilt);
        EXPECT_TRUE(square->lightEntities.empty()) << "a pending file builds nothing";
        return false;
    }));
    EXPECT_GT(waits, 0) << "the light file comes from the server first";
    ASSERT_TRUE(square->lightsBuilt);
    // Light ids carry the light's index in the loader's list.
    auto indices = [](const std::vector<std::shared_ptr<PointLightEntity>>& list) {
        std::vector<int32_t> out;
        // The index is the low byte of the id. The other bits, which name the square, are masked
        // off.
        for (const auto& light : list) out.push_back(light->lightId & 0xFF);
        return out;
    };
    EXPECT_EQ(indices(square->lightEntities), ref.servedKept);
    EXPECT_EQ(indices(square->activeLights), ref.servedActive);
    for (int32_t d = 0; d < MapSquare::kSpillLists; ++d) {
        const auto found = ref.servedSpills.find(d);
        // A direction without a reference line is expected to be empty, not skipped.
        EXPECT_EQ(indices(square->spillLists[size_t(d)]),
                  found == ref.servedSpills.end() ? std::vector<int32_t>{} : found->second)
            << "direction " << d;
    }
    EXPECT_EQ(square->gridTick, 5);
    EXPECT_EQ(MapSquareLightGrids::Entries().count(MapSquareLightGrids::Key(21, 21)), 1u);
    // Built once: a further call changes nothing.
    const auto before = square->lightEntities;
    EXPECT_TRUE(square->BuildLights(input));
    // The entities must be the same objects as before, not just equal ones.
    EXPECT_EQ(square->lightEntities, before);
}

TEST(ChunkTemplateLights, ACellTakesItsSourceChunksLightsTurnedOntoItsLevel) {
    const Reference ref = LoadReference();
    ASSERT_EQ(ref.chunkSources.size(), 2u);
    std::vector<PointLightList> sources(ref.chunkSources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        PacketT file = FromHex(ref.chunkSources[i]);
        ASSERT_TRUE(DecodeSquareLights(sources[i], file, PointLightPool(), uint32_t(i)));
    }
    auto chunks = std::make_shared<SquareChunkTemplate>();
    // Has to list as many squares as there are decoded lists, because a cell names its source by
    // position in this list.
    chunks->sourceSquares = {{3, 4}, {5, 6}};
    for (const auto& c : ref.chunkCells) {
        // The first three numbers choose the cell by level and chunk coordinates; the other five
        // fill its fields in the order they are declared.
        ASSERT_EQ(c.size(), 8u);
        SquareChunkCell* cell = chunks->CellAt(c[0], c[1], c[2]);
        ASSERT_NE(cell, nullptr);
        *cell = SquareChunkCell{c[3], c[4], c[5], c[6], c[7]};
    }
    const std::vector<std::shared_ptr<PointLight>> collected = MapSquare::CollectChunkLights(*chunks, sources);
    // The lists are compared position by position below, so the collecting order is part of what
    // is checked, and equal sizes keep the index within range.
    ASSERT_EQ(collected.size(), ref.chunkLights.size());
    for (size_t i = 0; i < collected.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<int32_t>& want = ref.chunkLights[i];
        // The reference row holds level, x, height and z. The coordinates are whole numbers, so
        // exact float comparison is fine.
        EXPECT_EQ(collected[i]->level, want[0]);
        EXPECT_EQ(collected[i]->x, float(want[1]));
        EXPECT_EQ(collected[i]->height, float(want[2]));
        EXPECT_EQ(collected[i]->z, float(want[3]));
    }
    // The sources' lights are copied, not moved.
    for (const auto& light : collected) {
        // Compares pointers across every source list: a collected light that shared an object with
        // a source would carry the change of level and position back into the source.
        for (const auto& list : sources) {
            for (const auto& source : list) EXPECT_NE(light, source);
        }
    }
}

// No light animation definition is found.
class NoLightAnimations : public LightAnimationSource {
public:
    // Answers no for every id and leaves the parameters untouched, which puts an animated light in
    // the state of waiting for its definition.
    bool FindLightAnimation(int32_t, LightAnimationParameters&) override { return false; }
};

TEST(ChunkTemplateLights, ACopiedLightTakesTheTemplateFormAndAnAnimatedCopyStaysDarkUntilItsDefinitionIsFound) {
    const Reference ref = LoadReference();
    ASSERT_FALSE(ref.chunkTemplateSource.empty());
    std::vector<PointLightList> sources(1);
    PacketT file = FromHex(ref.chunkTemplateSource);
    ASSERT_TRUE(DecodeSquareLights(sources[0], file, PointLightPool(), 0));
    // The tests below depend on the file's order: light 0 is the animated one and light 1 the
    // steady one.
    ASSERT_EQ(sources[0].size(), 2u);
    auto chunks = std::make_shared<SquareChunkTemplate>();
    chunks->sourceSquares = {{3, 4}};
    // Level 2, chunk (5, 6) takes source chunk (0, 0) of level 0, unturned.
    *chunks->CellAt(2, 5, 6) = SquareChunkCell{0, 0, 0, 0, 0};
    const std::vector<std::shared_ptr<PointLight>> collected = MapSquare::CollectChunkLights(*chunks, sources);
    ASSERT_EQ(collected.size(), 2u);

    NoLightAnimations none;
    // The decoded animated source keeps its preset and shines at full level meanwhile.
    EXPECT_EQ(sources[0][0]->EvaluateIntensity(&none, 100, false).second, 2048.0f);
    // The collected lights are taken by const reference, so the loop evaluates copies and every
    // time value starts from the state the collecting left.
    const PointLight& animated = *collected[0];
    const PointLight& steady = *collected[1];
    for (const uint32_t time : {0u, 100u, 12345u}) {
        SCOPED_TRACE(time);
        PointLight copy = animated;
        // The level is 0, where the decoded source gave 2048 under the same conditions, and the
        // intensity is 0 with it.
        EXPECT_EQ(copy.EvaluateIntensity(&none, time, false).second, 0.0f);
        EXPECT_EQ(copy.EvaluateIntensity(&none, time, false).first, 0.0f);
    }
    EXPECT_EQ(animated.animationId, 77);
    // The factor tells the two forms apart: 1 for a copy with an animation id, 0 for one without.
    EXPECT_EQ(animated.factor, 1.0f);
    EXPECT_EQ(steady.factor, 0.0f);
    for (const PointLight* light : {&animated, &steady}) {
        EXPECT_EQ(light->diameter, 0u);
        EXPECT_EQ(light->enabled, 1);
        EXPECT_EQ(light->level, 2);
        // Tile (1, 1) of the source chunk's centre moved into chunk (5, 6).
        EXPECT_EQ(light->x, float(5 * 4096 + 768));
        // A chunk is 8 tiles of 512, or 4096. The centre of tile 1 lies at 512 + 256 = 768, so
        // chunk 6 gives 24576 + 768 = 25344 here and chunk 5 gives 21248 on x.
        EXPECT_EQ(light->z, float(6 * 4096 + 768));
        EXPECT_EQ(light->height, 100.0f);
        EXPECT_EQ(light->spans.Count(), 5u);
        // Both copies are compared with the first source light, so this also relies on the two
        // lights in the file having the same colour and range.
        EXPECT_EQ(light->colour, sources[0][0]->colour);
        EXPECT_EQ(light->range, sources[0][0]->range);
    }
}

}  // namespace
}  // namespace mrv
