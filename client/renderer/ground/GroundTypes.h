// The ground data of one level of a map square as the ground job fills it and the tile builders
// read it: per tile a cell of four surface layers, the level's grids, the material lookup, and
// the build vertex the builders emit.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace mrv {

class GroundTileBuilder;

// One surface layer of a tile. Colours are packed 0xRRGGBBAA (alpha in the low byte). Layer 0
// of a cell also carries the cell-wide fields (from `kind` on).
struct GroundCellLayer {
    int32_t texture = -1;      // material id, -1 none
    float textureScale = 1.0f;
    uint32_t colour = 0;       // after the material tint; alpha 0 hides the layer
    uint32_t baseColour = 0;   // before the tint; the colour the vertices carry
    uint8_t blendFlag = 1;     // takes part in corner blending
    uint32_t overlayValue = 0; // per-tile value the builders stamp into the layers they use; the job leaves 0
    uint8_t settingsByte = 0;
    uint8_t greyBlend = 0;
    uint8_t brighten = 0;
    uint8_t present = 0;       // for layer 0: the cell exists

    // Cell-wide fields, layer 0 only.
    int32_t kind = -1;         // batch number of the tile
    int32_t region = -1;       // batch override, -1 none
    int32_t height = 0;        // first height: the tile's corner height
    int32_t waterHeight = 0;   // second height
    uint8_t water = 0;         // second-height flag
    int32_t rotation = 0;      // 0-3
    int32_t underlay = -1;
    GroundTileBuilder* builder = nullptr;

    // What the tile builders read besides: the material lookup's slot and flags, the fog
    // proportion and the corner-blending priority (larger wins; an overlay's value, 0 for underlays).
    uint16_t atlasSlot = 0;    // x in the low byte, y in the high byte
    float fogProportion = 0.0f;
    int32_t priority = 0;
    uint8_t unlitFlag = 0;
    uint8_t materialBit = 0;

    bool Visible() const { return present != 0 && (colour & 0xFFu) != 0; }
};

// Layer 0 the base surface (and the cell), 1 the part inside the overlay shape (layer A),
// 2 the part outside it (layer B), 3 the water surface.
struct GroundCell {
    static constexpr int kBase = 0;
    static constexpr int kLayerA = 1;
    static constexpr int kLayerB = 2;
    static constexpr int kWater = 3;

    GroundCellLayer layers[4];

    GroundCellLayer& Base() { return layers[kBase]; }
    const GroundCellLayer& Base() const { return layers[kBase]; }
    bool Exists() const { return layers[kBase].present != 0; }
    // The leading fields' defaults: base layer reset, no batch, heights 0, no builder.
    void InitHeader() { layers[kBase] = GroundCellLayer{}; }
};

// Grids of one level: the square's tiles and a one-tile border, indexed [gx][gz].
struct GroundLevelGrid {
    static constexpr int kSide = 66;

    std::vector<std::vector<GroundCell>> cells;
    std::vector<std::vector<int32_t>> heights;
    std::vector<std::vector<int32_t>> topHeights;
    std::vector<std::vector<uint8_t>> tileFlags;
    std::vector<std::vector<uint8_t>> waterFlags;

    // Sizes every grid to side x side and clears it.
    void Resize(int side);
    // The cell when (gx, gz) lies inside the grid and the cell exists, else none.
    const GroundCell* Find(int gx, int gz) const;
    GroundCell* Find(int gx, int gz);
};

// One material of the lookup; the same 64 bits as the ground job's packed entry.
struct GroundMaterialEntry {
    uint16_t atlasSlot = 0;  // x in the low byte, y in the high byte
    uint8_t unlitFlag = 0;
    uint8_t materialBit = 0;
    int32_t viewportMapTextureId = -1;
};
static_assert(sizeof(GroundMaterialEntry) == 8);

// Material id to its entry, in ascending id.
struct GroundMaterialLookup {
    std::map<int32_t, GroundMaterialEntry> entries;
};

// The other names the ground code uses for these types.
using GroundTileGrid = GroundLevelGrid;
using GroundTile = GroundCell;
using GroundLayer = GroundCellLayer;
using GroundMaterialMap = GroundMaterialLookup;

// The layer the builders start from when choosing a centre material: invisible, priority -1.
extern const GroundCellLayer kDefaultGroundLayer;

// One triangle corner as a builder emits it.
struct GroundBuildVertex {
    int32_t texture = -1;
    uint16_t atlasSlot = 0;
    float textureScale = 1.0f;
    uint32_t colour = 0;
    uint32_t baseColour = 0;
    int32_t tileValue = 0;
    float fogProportion = 0.0f;
    uint8_t unlitFlag = 0;
    uint8_t materialBit = 0;
    uint8_t greyBlend = 0;
    uint8_t brighten = 0;
    float position[3] = {0.0f, 0.0f, 0.0f};  // x, height, z
    float normal[3] = {0.0f, 0.0f, 0.0f};

    // Takes a layer's material: everything but the atlas slot and the two flags.
    void CopyMaterial(const GroundCellLayer& layer);
};

}  // namespace mrv
