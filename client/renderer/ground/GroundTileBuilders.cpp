/*
 * Turns a ground tile into a triangle list according to its shape number and chooses each vertex's
 * material so that neighbouring tiles blend. ForShape hands out a builder from a set made once per
 * thread, and Build turns the shape by the tile's rotation and gets its vertices from
 * EmitCornerVertex and EmitInteriorVertex. For a blending layer, EmitCornerVertex asks the
 * builders of the tiles around the point through LayerAtCorner, so a tile whose builder is not yet
 * set has no say. Build returns a reference to the builder's own buffer, which the next Build on
 * that builder overwrites.
 */
#include "client/renderer/ground/GroundTileBuilders.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "client/renderer/ground/GroundTileRenderable.h"

namespace mrv {

namespace {

// Counts builders over all threads. It is atomic because every thread that asks for a shape
// creates its own set and destroys it on exit.
std::atomic<int> g_liveBuilders{0};

struct ThreadBuilders {
    bool ready = false;
    std::array<std::unique_ptr<GroundTileBuilder>, kGroundShapeCount> shapes;
};
// Each thread owns its builders and their buffers, so Build needs no lock. The builders die with
// the thread, and so must any use of a pointer that ForShape returned on it.
thread_local ThreadBuilders t_builders;

// Null stands both for a missing grid and for a place without a tile, and callers treat the two
// alike.
const GroundTile* TileAt(const GroundTileRenderable& context, int gx, int gz) {
    const GroundTileGrid* grid = context.Grid();
    return grid != nullptr ? grid->Find(gx, gz) : nullptr;
}

// Turns an absent layer into null, the form in which LayerAtCorner takes its layers.
const GroundLayer* PresentLayer(const GroundTile& tile, int index) {
    return tile.layers[index].present != 0 ? &tile.layers[index] : nullptr;
}

// X unless Y is visible and X is none or Y blends with a strictly greater priority.
const GroundLayer* Better(const GroundLayer* x, const GroundLayer* y) {
    // Not symmetrical: on equal priority X stays, and a Y that does not blend can only fill an
    // empty X. With priorities 2 and 2 the answer is X; with 2 and 3 it is Y if Y is visible and
    // blends.
    if (y != nullptr && y->Visible() && (x == nullptr || (y->blendFlag != 0 && y->priority > x->priority))) return y;
    return x;
}

// The default layer, replaced by layer A, then B, when visible, blending and of greater priority.
const GroundLayer& CentreLayer(const GroundLayer* layerA, const GroundLayer* layerB) {
    // The default has priority -1, so a visible blending layer of priority 0 already replaces it.
    // The comparison is strict, so A wins a tie with B.
    const GroundLayer* centre = &kDefaultGroundLayer;
    for (const GroundLayer* layer : {layerA, layerB}) {
        if (layer != nullptr && layer->Visible() && layer->blendFlag != 0 && layer->priority > centre->priority) {
            centre = layer;
        }
    }
    return *centre;
}

// Writes into the caller's layers. It has to run before any vertex copies its material from them,
// or the vertex carries the old overlay value and fog.
void StampTileValues(const GroundTile& tile, GroundLayer* layerA, GroundLayer* layerB) {
    for (GroundLayer* layer : {layerA, layerB}) {
        if (layer == nullptr) continue;
        layer->overlayValue = tile.Base().overlayValue;
        layer->fogProportion = tile.Base().fogProportion;
    }
}

bool IsVisible(const GroundLayer* layer) { return layer != nullptr && layer->Visible(); }

GroundBuildVertex Corner(const GroundTileRenderable& context, int gx, int gz, int corner, const GroundLayer* layer) {
    GroundBuildVertex v;
    // The index wraps, so callers can pass r + 3 without reducing it. As kFanCorner shows, corners
    // 0 to 3 are (gx, gz), (gx, gz+1), (gx+1, gz+1) and (gx+1, gz).
    const GroundTilePoint& c = kGroundTileCorners[corner & 3];
    GroundTileBuilders::EmitCornerVertex(context, v, gx + static_cast<int>(c.x), gz + static_cast<int>(c.z), layer);
    return v;
}

// d and e run from -1 to 1 across the tile: (0, 0) is its middle and (0, 1) the middle of the edge
// at gz + 1.
GroundBuildVertex Interior(const GroundTileRenderable& context, const GroundTile& tile, int gx, int gz, float d,
                           float e, const GroundLayer& centre) {
    GroundBuildVertex v;
    const GroundLayer& base = tile.Base();
    GroundTileBuilders::EmitInteriorVertex(context, v, base.height, base.waterHeight, gx, gz, base.fogProportion, d,
                                           e, centre);
    return v;
}

// An interior point as a triangle corner: its position and normal, and its material unless the
// triangle's layer does not blend.
GroundBuildVertex AsCorner(const GroundBuildVertex& interior, const GroundLayer& triangleLayer) {
    GroundBuildVertex v = interior;
    // CopyMaterial also replaces the fog, so a triangle that does not blend takes its layer's fog
    // instead of the value interpolated at this point.
    if (triangleLayer.blendFlag == 0) v.CopyMaterial(triangleLayer);
    return v;
}

int Rotation(const GroundTile& tile) { return tile.Base().rotation & 3; }

// The half and corner shapes: the tile values stamped into both layers, then the midpoints of
// edges first and second with the centre layer's material.
struct EdgeMidpoints {
    GroundBuildVertex m1;
    GroundBuildVertex m2;
};
EdgeMidpoints StampAndMidpoints(const GroundTileRenderable& context, const GroundTile& tile, GroundLayer* layerA,
                                GroundLayer* layerB, int gx, int gz, int first, int second) {
    StampTileValues(tile, layerA, layerB);
    // Chosen after the stamp because the result may be one of these two layers, whose overlay
    // value Interior then copies into both midpoints.
    const GroundLayer& centre = CentreLayer(layerA, layerB);
    const GroundTilePoint& e1 = kGroundTileEdgeDirections[first & 3];
    const GroundTilePoint& e2 = kGroundTileEdgeDirections[second & 3];
    return {Interior(context, tile, gx, gz, e1.x, e1.z, centre), Interior(context, tile, gx, gz, e2.x, e2.z, centre)};
}

}  // namespace

const GroundCellLayer kDefaultGroundLayer = [] {
    GroundCellLayer layer;
    layer.textureScale = 512.0f;
    layer.priority = -1;
    return layer;
}();

// Leaves position and normal alone, so it can be applied to a finished vertex. Priority and blend
// flag are not carried over; they only serve to choose the layer.
void GroundBuildVertex::CopyMaterial(const GroundCellLayer& layer) {
    texture = layer.texture;
    textureScale = layer.textureScale;
    colour = layer.colour;
    baseColour = layer.baseColour;
    tileValue = static_cast<int32_t>(layer.overlayValue);
    fogProportion = layer.fogProportion;
    greyBlend = layer.greyBlend;
    brighten = layer.brighten;
}

// Discards the old contents and gives all five arrays the same side by side size, indexed by x and
// then z. A negative side counts as 0, and Find then returns null everywhere.
void GroundLevelGrid::Resize(int side) {
    const size_t n = static_cast<size_t>(std::max(side, 0));
    cells.assign(n, std::vector<GroundCell>(n));
    heights.assign(n, std::vector<int32_t>(n, 0));
    topHeights.assign(n, std::vector<int32_t>(n, 0));
    tileFlags.assign(n, std::vector<uint8_t>(n, 0));
    waterFlags.assign(n, std::vector<uint8_t>(n, 0));
}

const GroundCell* GroundLevelGrid::Find(int gx, int gz) const {
    if (gx < 0 || gz < 0 || static_cast<size_t>(gx) >= cells.size()) return nullptr;
    const std::vector<GroundCell>& row = cells[static_cast<size_t>(gx)];
    if (static_cast<size_t>(gz) >= row.size()) return nullptr;
    const GroundCell& cell = row[static_cast<size_t>(gz)];
    // A cell inside the grid that does not exist is reported just like a position outside it.
    return cell.Exists() ? &cell : nullptr;
}

GroundCell* GroundLevelGrid::Find(int gx, int gz) {
    // Casting const away is allowed here because this overload is called on a grid that is not
    // const itself.
    return const_cast<GroundCell*>(static_cast<const GroundLevelGrid*>(this)->Find(gx, gz));
}

GroundTileBuilder::GroundTileBuilder(uint8_t shape) : m_shape(shape) { g_liveBuilders.fetch_add(1); }

GroundTileBuilder::~GroundTileBuilder() { g_liveBuilders.fetch_sub(1); }

// The reserve is a number of vertices: 6 for two triangles, 12 for four. Clearing keeps the
// capacity, so a builder that is used again seldom allocates.
void GroundTileBuilder::Begin(size_t reserve) {
    m_out.clear();
    if (m_out.capacity() < reserve) m_out.reserve(reserve);
}

void GroundTileBuilder::Append(const GroundBuildVertex& a, const GroundBuildVertex& b, const GroundBuildVertex& c) {
    // Growth at least doubles the size: a full buffer of 12 goes to 24. The reserve can move the
    // buffer, so the arguments must not refer to vertices already in it.
    if (m_out.size() + 3 > m_out.capacity()) m_out.reserve(std::max(m_out.size() * 2, m_out.size() + 3));
    m_out.push_back(a);
    m_out.push_back(b);
    m_out.push_back(c);
}

// ---- Diagonal (shapes 0, 1) ----

const std::vector<GroundBuildVertex>& DiagonalTileBuilder::Build(const GroundTile& tile, GroundLayer* layerA,
                                                                 GroundLayer* layerB, int gx, int gz,
                                                                 const GroundTileRenderable& context) {
    Begin(6);
    const GroundLayer* first = layerA;
    const GroundLayer* second = layerB;
    if (m_shape == 0) {
        if (!tile.Base().Visible()) return m_out;
        // Shape 0 is a whole tile of the base layer, so both triangles use that layer and A and B
        // are ignored.
        first = second = &tile.Base();
    }
    const int r = Rotation(tile);
    if (IsVisible(first)) {
        // The cut joins corners r + 1 and r + 3. With r = 0 the first triangle is (0,0), (1,0),
        // (0,1) and the second (1,0), (1,1), (0,1), both wound the same way.
        Append(Corner(context, gx, gz, r, first), Corner(context, gx, gz, r + 3, first),
               Corner(context, gx, gz, r + 1, first));
    }
    if (IsVisible(second)) {
        Append(Corner(context, gx, gz, r + 3, second), Corner(context, gx, gz, r + 2, second),
               Corner(context, gx, gz, r + 1, second));
    }
    return m_out;
}

const GroundLayer* DiagonalTileBuilder::LayerAtCorner(const GroundTile& tile, const GroundLayer* layerA,
                                                      const GroundLayer* layerB, int cornerCode,
                                                      const GroundTileRenderable&) const {
    if (m_shape != 1) return &tile.Base();
    // Takes the rotation back out, so 0 is the corner only A's triangle touches, 2 the one only
    // B's touches, and 1 and 3 lie on the cut and belong to both. Corner 0 under rotation 1 gives
    // (0 - 1) & 3 = 3, on the cut.
    const int j = ((cornerCode & 3) - Rotation(tile)) & 3;
    if (j == 0) return layerA;
    if (j == 2) return layerB;
    return Better(layerA, layerB);
}

// ---- Fan (shapes 2-5, 9-11) ----

FanTileBuilder::FanTileBuilder(uint8_t shape, std::array<int32_t, 4> selectors, float d, float e)
    : GroundTileBuilder(shape), m_selectors(selectors), m_d(d), m_e(e) {}

const std::vector<GroundBuildVertex>& FanTileBuilder::Build(const GroundTile& tile, GroundLayer* layerA,
                                                            GroundLayer* layerB, int gx, int gz,
                                                            const GroundTileRenderable& context) {
    Begin(12);
    const int r = Rotation(tile);
    // Material is gathered per selector first, before rotation. Overlay value and fog are left out
    // here because they come from the tile's base layer below.
    std::array<GroundLayer, 4> sectors{};
    for (int k = 0; k < 4; ++k) {
        // Selector 2 takes layer A, 0 nothing, any other value layer B; an absent layer gives none.
        const int32_t selector = m_selectors[static_cast<size_t>(k)];
        const GroundLayer* source = selector == 0 ? nullptr : selector == 2 ? layerA : layerB;
        if (source == nullptr) continue;
        GroundLayer& record = sectors[static_cast<size_t>(k)];
        record.texture = source->texture;
        record.textureScale = source->textureScale;
        record.colour = source->colour;
        record.baseColour = source->baseColour;
        record.priority = source->priority;
        record.blendFlag = source->blendFlag;
        record.greyBlend = source->greyBlend;
        record.brighten = source->brighten;
        record.present = 1;
    }
    m_sectors.resize(4);
    for (int k = 0; k < 4; ++k) {
        GroundLayer& record = m_sectors[static_cast<size_t>(k)];
        // Rotation shifts the sectors: with r = 1, position 0 shows the layer of selector 1.
        // Absent records are copied too, which clears what the previous tile left in m_sectors.
        record = sectors[static_cast<size_t>((k + r) & 3)];
        if (record.present != 0) {
            record.overlayValue = tile.Base().overlayValue;
            record.fogProportion = tile.Base().fogProportion;
        }
    }
    // The fan point turns with the sectors. For (0, 1) it moves through (1, 0), (0, -1) and (-1,
    // 0), one edge middle per rotation.
    const float offsets[4][2] = {{m_d, m_e}, {m_e, -m_d}, {-m_d, -m_e}, {-m_e, m_d}};
    const GroundBuildVertex centre =
        Interior(context, tile, gx, gz, offsets[r][0], offsets[r][1], CentreLayer(layerA, layerB));
    // Grid points (gx, gz), (gx+1, gz), (gx+1, gz+1), (gx, gz+1) as corner indices.
    static constexpr int kFanCorner[4] = {0, 3, 2, 1};
    for (int k = 0; k < 4; ++k) {
        const GroundLayer& record = m_sectors[static_cast<size_t>(k)];
        if (record.present == 0 || (record.baseColour & 0xFFu) == 0) continue;
        // Sector k spans the fan point and two successive corners, and the wrap on k + 1 closes
        // the last sector at corner 0.
        Append(AsCorner(centre, record), Corner(context, gx, gz, kFanCorner[k], &record),
               Corner(context, gx, gz, kFanCorner[(k + 1) & 3], &record));
    }
    return m_out;
}

const GroundLayer* FanTileBuilder::LayerAtCorner(const GroundTile& tile, const GroundLayer* layerA,
                                                 const GroundLayer* layerB, int cornerCode,
                                                 const GroundTileRenderable&) const {
    if (cornerCode < kGroundCornerCode || cornerCode > kGroundCornerCode + 3) return nullptr;
    // The two sector positions meeting at each corner, before the rotation.
    static constexpr int kSectors[4][2] = {{0, 3}, {2, 3}, {2, 1}, {0, 1}};
    const int r = Rotation(tile);
    const int* pair = kSectors[cornerCode - kGroundCornerCode];
    auto pick = [&](int position) {
        // The same shift by r as in Build, so the answer follows the sectors as they were turned.
        // Selector 2 again means layer A.
        return m_selectors[static_cast<size_t>((position + r) & 3)] == 2 ? layerA : layerB;
    };
    return Better(pick(pair[0]), pick(pair[1]));
}

// ---- Half (shape 6) ----

const std::vector<GroundBuildVertex>& HalfTileBuilder::Build(const GroundTile& tile, GroundLayer* layerA,
                                                             GroundLayer* layerB, int gx, int gz,
                                                             const GroundTileRenderable& context) {
    Begin(12);
    const int r = Rotation(tile);
    // Stamps the layers as well as computing the midpoints, so it has to come before the corners
    // below, which may copy their material from those layers.
    const auto [m1, m2] = StampAndMidpoints(context, tile, layerA, layerB, gx, gz, r + 1, r + 3);
    if (IsVisible(layerA)) {
        // A fills the quad m1, r + 1, r, m2, and B the quad m1, m2, r + 3, r + 2, each as two
        // triangles starting from m1.
        Append(AsCorner(m1, *layerA), Corner(context, gx, gz, r + 1, layerA), Corner(context, gx, gz, r, layerA));
        Append(AsCorner(m1, *layerA), Corner(context, gx, gz, r, layerA), AsCorner(m2, *layerA));
    }
    if (IsVisible(layerB)) {
        Append(AsCorner(m1, *layerB), AsCorner(m2, *layerB), Corner(context, gx, gz, r + 3, layerB));
        Append(AsCorner(m1, *layerB), Corner(context, gx, gz, r + 3, layerB), Corner(context, gx, gz, r + 2, layerB));
    }
    return m_out;
}

const GroundLayer* HalfTileBuilder::LayerAtCorner(const GroundTile& tile, const GroundLayer* layerA,
                                                  const GroundLayer* layerB, int cornerCode,
                                                  const GroundTileRenderable&) const {
    if (cornerCode < kGroundCornerCode || cornerCode > kGroundCornerCode + 3) return nullptr;
    // Corners r and r + 1 belong to A, the other two to B. Corner 0 under rotation 1 gives 3,
    // hence B, matching its place as r + 3 in B's quad.
    const int j = (cornerCode - kGroundCornerCode - Rotation(tile)) & 3;
    return j <= 1 ? layerA : layerB;
}

// ---- Corner (shapes 7, 8) ----

CornerTileBuilder::CornerTileBuilder(uint8_t shape, bool cornerTakesA)
    : GroundTileBuilder(shape), m_cornerTakesA(cornerTakesA) {}

const std::vector<GroundBuildVertex>& CornerTileBuilder::Build(const GroundTile& tile, GroundLayer* layerA,
                                                               GroundLayer* layerB, int gx, int gz,
                                                               const GroundTileRenderable& context) {
    Begin(12);
    // The flag only decides which layer gets the cut-off corner; the geometry is the same for both
    // shapes.
    GroundLayer* first = m_cornerTakesA ? layerA : layerB;
    GroundLayer* second = m_cornerTakesA ? layerB : layerA;
    const int r = Rotation(tile);
    const auto [m1, m2] = StampAndMidpoints(context, tile, layerA, layerB, gx, gz, r, r + 3);
    if (IsVisible(first)) {
        Append(AsCorner(m1, *first), Corner(context, gx, gz, r, first), AsCorner(m2, *first));
    }
    if (IsVisible(second)) {
        // What remains after cutting corner r is the five-sided area m1, r + 1, r + 2, r + 3, m2,
        // split into three triangles that share corner r + 2.
        Append(AsCorner(m1, *second), Corner(context, gx, gz, r + 2, second), Corner(context, gx, gz, r + 1, second));
        Append(AsCorner(m1, *second), AsCorner(m2, *second), Corner(context, gx, gz, r + 2, second));
        Append(AsCorner(m2, *second), Corner(context, gx, gz, r + 3, second), Corner(context, gx, gz, r + 2, second));
    }
    return m_out;
}

const GroundLayer* CornerTileBuilder::LayerAtCorner(const GroundTile& tile, const GroundLayer* layerA,
                                                    const GroundLayer* layerB, int cornerCode,
                                                    const GroundTileRenderable&) const {
    if (cornerCode < kGroundCornerCode || cornerCode > kGroundCornerCode + 3) return nullptr;
    // Just one corner, the one whose index equals the rotation, lies in the small triangle; the
    // other three answer with the other layer.
    const bool atCut = cornerCode - kGroundCornerCode == Rotation(tile);
    const GroundLayer* first = m_cornerTakesA ? layerA : layerB;
    const GroundLayer* second = m_cornerTakesA ? layerB : layerA;
    return atCut ? first : second;
}

// ---- The per-thread set and the shared vertex rules ----

void GroundTileBuilders::InitThreadLocal() {
    ThreadBuilders& set = t_builders;
    // Makes repeated calls cheap, so ForShape can call this every time.
    if (set.ready) return;
    set.ready = true;
    auto fan = [](uint8_t shape, std::array<int32_t, 4> s, float d, float e) {
        return std::make_unique<FanTileBuilder>(shape, s, d, e);
    };
    set.shapes[0] = std::make_unique<DiagonalTileBuilder>(0);
    set.shapes[1] = std::make_unique<DiagonalTileBuilder>(1);
    // Shapes 2 to 5 put the fan point on the middle of an edge, where sector 2 would collapse to a
    // line. Its selector is therefore 0 in all four.
    set.shapes[2] = fan(2, {1, 1, 0, 2}, 0.0f, 1.0f);
    set.shapes[3] = fan(3, {1, 2, 0, 1}, 0.0f, 1.0f);
    set.shapes[4] = fan(4, {2, 2, 0, 1}, 0.0f, 1.0f);
    set.shapes[5] = fan(5, {2, 1, 0, 2}, 0.0f, 1.0f);
    set.shapes[6] = std::make_unique<HalfTileBuilder>(6);
    set.shapes[7] = std::make_unique<CornerTileBuilder>(7, true);
    set.shapes[8] = std::make_unique<CornerTileBuilder>(8, false);
    // With (-0.5, 0.5) the fan point sits a quarter along x and three quarters along z. Shapes 9
    // and 10 differ only in swapping A and B, while shape 11 fans from the middle with A in one
    // sector.
    set.shapes[9] = fan(9, {1, 1, 2, 2}, -0.5f, 0.5f);
    set.shapes[10] = fan(10, {2, 2, 1, 1}, -0.5f, 0.5f);
    set.shapes[11] = fan(11, {2, 1, 1, 1}, 0.0f, 0.0f);
}

// An unknown shape gives null without creating the set. The thread's set keeps ownership, so
// callers must not delete the result.
GroundTileBuilder* GroundTileBuilders::ForShape(int shape) {
    if (shape < 0 || shape >= kGroundShapeCount) return nullptr;
    InitThreadLocal();
    return t_builders.shapes[static_cast<size_t>(shape)].get();
}

int GroundTileBuilders::LiveCount() { return g_liveBuilders.load(); }

void GroundTileBuilders::EmitCornerVertex(const GroundTileRenderable& context, GroundBuildVertex& out, int gx, int gz,
                                          const GroundLayer* layer) {
    const float t = static_cast<float>(context.TileSize());
    const GroundTile* own = TileAt(context, gx, gz);
    out.position[0] = static_cast<float>(gx) * t;
    // A tile stores the height of its lowest corner, so the grid point's height comes from the
    // tile of the same index, or is 0 where there is none.
    out.position[1] = own != nullptr ? static_cast<float>(own->Base().height) : 0.0f;
    out.position[2] = static_cast<float>(gz) * t;
    const GroundNormal n = GridNormal(context, gx, gz);
    out.normal[0] = n.x;
    out.normal[1] = n.y;
    out.normal[2] = n.z;

    const GroundLayer* best = layer;
    // A layer that does not blend keeps its own material, and the neighbours are not asked.
    if (layer != nullptr && layer->blendFlag != 0) {
        // The tiles meeting at the grid point, each asked for its corner there.
        struct Query {
            int dx, dz, code;
            bool allowed;
        };
        // The code names the asked tile's corner that touches this point. The tile at gx - 1 meets
        // it with its corner (1, 0), index 3, hence code 7. The conditions keep indices from going
        // below zero.
        const Query queries[4] = {{0, 0, 4, true},
                                  {-1, -1, 6, gx > 0 && gz > 0},
                                  {0, -1, 5, gz > 0},
                                  {-1, 0, 7, gx > 0}};
        bool firstQuery = true;
        for (const Query& q : queries) {
            if (!q.allowed) continue;
            const GroundTile* tile = TileAt(context, gx + q.dx, gz + q.dz);
            if (tile == nullptr || tile->Base().builder == nullptr) continue;
            const GroundLayer* answer = tile->Base().builder->LayerAtCorner(
                *tile, PresentLayer(*tile, GroundCell::kLayerA), PresentLayer(*tile, GroundCell::kLayerB), q.code,
                context);
            // A higher priority wins, and a tie goes to the first tile that could be asked. If the
            // triangle's layer has priority 3, that tile's answer of 3 replaces it, but a later
            // tile needs at least 4.
            if (answer != nullptr && answer->Visible() &&
                (best == nullptr ||
                 (answer->blendFlag != 0 &&
                  (answer->priority > best->priority || (firstQuery && answer->priority == best->priority))))) {
                best = answer;
            }
            // Skipped tiles do not reach this line, so if the tile at the point is missing or has
            // no builder, the next one asked gets the tie rule.
            firstQuery = false;
        }
    }
    if (best != nullptr) out.CopyMaterial(*best);
}

void GroundTileBuilders::EmitInteriorVertex(const GroundTileRenderable& context, GroundBuildVertex& out,
                                            int32_t firstHeight, int32_t secondHeight, int gx, int gz, float fog,
                                            float d, float e, const GroundLayer& layer) {
    // Bilinear weights without the factor of a quarter, so they add up to 4. For d = 0, e = 1 they
    // are 0, 0, 2, 2, the middle of the edge at gz + 1. The order must match kOffsets.
    const float weights[4] = {(1.0f - d) * (1.0f - e), (1.0f + d) * (1.0f - e), (1.0f + d) * (1.0f + e),
                              (1.0f - d) * (1.0f + e)};
    static constexpr int kOffsets[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    bool have[4] = {true, false, false, false};
    int32_t first[4] = {firstHeight, 0, 0, 0};
    int32_t second[4] = {secondHeight, 0, 0, 0};
    float fogs[4] = {fog, 0.0f, 0.0f, 0.0f};
    for (int i = 1; i < 4; ++i) {
        // A missing neighbour drops out of the weighted sums.
        const GroundTile* tile = TileAt(context, gx + kOffsets[i][0], gz + kOffsets[i][1]);
        if (tile == nullptr) continue;
        have[i] = true;
        first[i] = tile->Base().height;
        second[i] = tile->Base().waterHeight;
        fogs[i] = tile->Base().fogProportion;
    }
    bool anyWeighted = false;
    bool allSecondAbove = true;
    for (int i = 0; i < 4; ++i) {
        // Points of zero weight have no say: at the middle of an edge only its two ends decide
        // which heights are used.
        if (!have[i] || !(weights[i] > 0.0f)) continue;
        anyWeighted = true;
        if (!(second[i] > first[i])) allSecondAbove = false;
    }
    // Kept when no point with any weight has a tile, for example on the far edge with both tiles
    // beyond it missing. This also avoids dividing by zero.
    float y = static_cast<float>(firstHeight);
    float fogOut = fog;
    if (anyWeighted) {
        float sumW = 0.0f, sumH = 0.0f, sumF = 0.0f;
        for (int i = 0; i < 4; ++i) {
            if (!have[i]) continue;
            // The second height counts unless it lies above the first at every weighted point.
            // With weights 2 and 2, first heights 10 and 10 and second heights 20 and 5, the
            // result is (40 + 20) / 4 = 15; with 20 and 20 it is 10.
            const int32_t h = allSecondAbove ? first[i] : std::max(first[i], second[i]);
            sumW += weights[i];
            sumH += weights[i] * static_cast<float>(h);
            sumF += weights[i] * fogs[i];
        }
        // Dividing by the weight actually used, not by 4, keeps missing neighbours from pulling
        // the height towards zero.
        y = sumH / sumW;
        fogOut = sumF / sumW;
    }
    const float t = static_cast<float>(context.TileSize());
    // Maps -1 to 1 onto the tile's width: with a tile size of 512, gx = 2 and d = 0 give 1024 +
    // 256 = 1280.
    out.position[0] = static_cast<float>(gx) * t + (d + 1.0f) * t / 2.0f;
    out.position[1] = y;
    out.position[2] = static_cast<float>(gz) * t + (e + 1.0f) * t / 2.0f;
    float n[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        // All four points count here, because GridNormal also answers where a tile is missing.
        // That is why the fixed factor 0.25 fits. The sum is not normalized again, so it can be
        // shorter than one.
        const GroundNormal g = GridNormal(context, gx + kOffsets[i][0], gz + kOffsets[i][1]);
        n[0] += weights[i] * g.x;
        n[1] += weights[i] * g.y;
        n[2] += weights[i] * g.z;
    }
    for (int i = 0; i < 3; ++i) out.normal[i] = 0.25f * n[i];
    out.CopyMaterial(layer);
    // Must follow CopyMaterial, which would otherwise overwrite the interpolated fog with the
    // layer's.
    out.fogProportion = fogOut;
}

GroundNormal GroundTileBuilders::GridNormal(const GroundTileRenderable& context, int gx, int gz) {
    const int n = context.TilesPerSide();
    const float t = static_cast<float>(context.TileSize());
    auto height = [&](int x, int z, int32_t& out) {
        const GroundTile* tile = TileAt(context, x, z);
        if (tile == nullptr) return false;
        out = tile->Base().height;
        return true;
    };
    int32_t a = 0, b = 0;
    float dx = 0.0f, dz = 0.0f;
    // The slope is the height before the point minus the height after it, so ground rising along x
    // tilts the normal towards negative x. If either tile is missing the slope stays 0.
    if (gx <= n && gx > 0 && height(gx - 1, gz, a) && height(gx + 1, gz, b)) dx = static_cast<float>(a - b);
    if (gz <= n && gx >= 0 && gz > 0 && height(gx, gz - 1, a) && height(gx, gz + 1, b)) dz = static_cast<float>(a - b);
    if (gx == 1 || gx == n + 1) dx = 0.0f;
    if (gz == 1 || gz == n + 1) dz = 0.0f;
    // The two heights are two tiles apart, hence twice the tile size. With size 512 and a
    // difference of -512, the normal is (-512, 1024, 0) over about 1145, or (-0.447, 0.894, 0).
    const float up = 2.0f * t;
    const float x = dx * dx + up * up + dz * dz;
    // Written as a negated comparison so that a NaN also ends in the zero normal.
    if (!(x > 0.0f)) return {0.0f, 0.0f, 0.0f};
    // The reciprocal square root refined by one Newton step gives the length.
    const float r = 1.0f / std::sqrt(x);
    // With an exact r, x * r * r is 1 and the factor (3 - 1) / 2 is 1, which leaves x * r, the
    // square root. For x = 4 and r = 0.5 that is 2.
    const float length = x * r * (3.0f - x * r * r) / 2.0f;
    if (!(length > 0.0f)) return {0.0f, 0.0f, 0.0f};
    return {dx / length, up / length, dz / length};
}

}  // namespace mrv
