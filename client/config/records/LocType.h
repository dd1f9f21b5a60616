// The loc (scenery) definition record: the models each placement shape shows, their scale,
// offset, recolours and retextures, the footprint, option texts, the variable that turns the
// loc into another one, its weighted animations and its ambient sound.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/config/ByteString.h"
#include "client/config/DefinitionType.h"
#include "client/config/records/LocSoundSettings.h"
#include "core/container/Array.h"

namespace mrv {

class AssetWorkerPool;
class LocFootprintGround;
class LocFootprintSquares;
class MapVarDefinitions;
class ModelOverride;
class RandomSource;
class SceneRenderer;
class VarDomain;
struct AssetRequestHandle;

// Rows of corner heights (world height units); the same type the model ground fit reads.
using OwnedBufferList = std::vector<std::vector<int32_t>>;

struct LocAnimation {
    int32_t id = -1;
    int32_t weight = 100;
};

// Two corners (x, y, z, w); a new box is empty (minimum above maximum).
struct LocBounds {
    float min[4] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 0.0f};
    float max[4] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, -1.0f};
};

class LocType : public DefinitionType {
public:
    static constexpr const char* kTypeName = "LocType";
    static constexpr int32_t kOptionCount = 6;
    static constexpr int32_t kLanguageCount = 7;
    // The archive whose groups hold one model file each (file 0).
    static constexpr uint32_t kModelArchive = 47;

    // Option 5 is the list language's word for "Examine".
    LocType(TypeList* list, int32_t id);
    ~LocType() override;

    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override;
    const char* TypeName() const override { return kTypeName; }

    // The animation to start: -1 without animations, the only one, or a weighted pick from a
    // 31-bit draw of the thread's random source.
    int32_t PickAnimation() const;
    // The same pick from a given 31-bit draw x: r = floor(x * 65535 / 2^31).
    int32_t PickAnimation(uint32_t draw) const;
    bool AcceptsShape(uint8_t shape) const;
    // Whether every model file of the shape's model set is in memory; asks the store for each
    // one (urgently) so that every missing file is requested. Shape 23 checks the set of shape
    // 2 and 24 that of shape 8. True when the loc has no model sets.
    bool AreModelsLoaded(uint8_t shape) const;
    // The footprint extents in tiles at a rotation: odd rotations swap size x and size z.
    int32_t GetRotatedSizeX(int32_t rotation) const;
    int32_t GetRotatedSizeZ(int32_t rotation) const;

    // Model getter, transform and footprint queries (client/definitionmodels,
    // mrv_definition_models).
    // The placed model of a shape into the handle: Missing without shapes, a set for the
    // shape or a model file; Ready with nothing built for an empty list; Pending while the
    // handle is busy or files, the renderer or the worker pool are not ready.
    const ArchiveStatus* GetModel(SceneRenderer* renderer, AssetWorkerPool& workers, AssetRequestHandle& handle,
                                  uint8_t shape, uint8_t rotation, bool modelFlag, const ModelOverride* custom);
    // The loc that stands for this one now into out: Ready, Pending while it loads, Missing
    // (out empty) for a -1 entry.
    const ArchiveStatus* ResolveTransform(std::shared_ptr<LocType>& out, VarDomain* domain,
                                          MapVarDefinitions* definitions);
    // The mean ground height under the footprint's centre; -1 while any corner is pending.
    int32_t GetFootprintGroundHeight(LocFootprintGround& world, int32_t level, int32_t tileX, int32_t tileZ,
                                     int32_t rotation, bool heightFlag) const;
    // The height grids this loc's contour mode needs over size's rotated footprint plus a
    // margin; false (both grids emptied) while a sample is pending.
    bool SampleFootprintHeights(OwnedBufferList& gridA, OwnedBufferList& gridB, const LocType& size,
                                LocFootprintGround& world, int32_t level, int32_t tileX, int32_t tileZ,
                                int32_t rotation, bool upper) const;
    // Whether no ready corner around loc's footprint has a height above 0 other than height.
    static bool IsFootprintFlat(const LocType& loc, int32_t height, LocFootprintGround& world, int32_t level,
                                int32_t tileX, int32_t tileZ, int32_t rotation, bool heightFlag);
    // A level below level under the footprint with its margin, or -1.
    int8_t ScanFootprintLevels(LocFootprintGround& world, LocFootprintSquares* squares, int8_t level, int32_t tileX,
                               int32_t tileZ, int32_t rotation) const;

    // The localised "Examine" of a language index (English outside 0..6).
    static const char* ExamineText(int32_t language);
    // The list's option flag: false drops options 150-154 and, with the gate flag, every option.
    bool OptionFlag() const;

    std::array<InlineByteString<24>, kOptionCount> options;
    ByteString name;
    bool optionGate = false;
    bool flag198 = false;
    // Empty or exactly six entries.
    Array<int32_t> values190;
    Array<int32_t> idList160;
    // The shape code of each model set, and the model ids of each set.
    Array<uint8_t> shapes;
    Array<Array<int32_t>> shapeModels;
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float offset[3] = {0.0f, 0.0f, 0.0f};
    float offset2[3] = {0.0f, 0.0f, 0.0f};
    bool flag62 = false;
    Array<uint16_t> recolourFind;
    Array<uint16_t> recolourReplace;
    Array<uint8_t> byteList42;
    Array<int32_t> recolourSlots;
    Array<uint16_t> retextureFind;
    Array<uint16_t> retextureReplace;
    Array<int32_t> retextureSlots;
    // Hue, saturation, lightness, weight (0: no blend).
    uint8_t colourBlend[4] = {0, 0, 0, 0};
    bool flag189 = false;
    bool flag98 = false;
    int32_t contourMode = 0;
    int32_t contourParameter = 0;
    int16_t lightnessFactor = 64;
    int16_t value39 = 0;
    bool flag82 = false;
    bool flag88 = true;
    bool flag199 = true;
    bool flag22 = false;
    uint8_t byte196 = 5;
    uint8_t byte197 = 0;
    std::unique_ptr<LocBounds> bounds;
    int32_t value202 = 9;
    Array<LocAnimation> animations;
    bool flag89 = true;
    bool flag200 = false;
    int32_t sizeX = 1;
    int32_t sizeZ = 1;
    int32_t value27 = 2;
    bool flag18 = true;
    bool flag73 = false;
    // -1 undecided, 0 no, above 0 yes.
    int32_t interactive = -1;
    int16_t shapeOffset = 64;
    bool flag69 = false;
    bool flag74 = false;
    int32_t value75 = -1;
    int32_t value167 = 0;
    bool flag188 = false;
    bool examineOnly = false;
    int32_t value186 = 1;
    int32_t mapElementId = -1;
    int32_t mapSpriteId = -1;
    bool mapSpriteRotates = false;
    uint8_t mapSpriteRotationOffset = 0;
    bool flag105 = false;
    // N + 1 loc ids, then the default (-1 for opcode 77).
    Array<int32_t> transformIds;
    int32_t transformVar = -1;
    int32_t transformVarBit = -1;
    int32_t forcedTransformIndex = -1;
    std::shared_ptr<LocSoundSettings> sound;

private:
    LocSoundSettings& Sound();
    void DecodeModels(PacketT& buffer);
    void DecodeTransforms(PacketT& buffer, bool withDefault);
    void DecodeAnimations(PacketT& buffer);
    void SetSingleAnimation(int32_t id);
};

// The angle (radians) and x, z offsets (model units) of a loc placed with a shape and a
// rotation (a quarter-turn count; only its low two bits are used). offset is the loc's shape
// offset, inner asks for the inner offset of shapes 4, 7, 8 and 24, scale is the loc's scale.
void GetLocShapeTransform(float& angle, int32_t& x, int32_t& z, uint8_t shape, int32_t rotation, int32_t offset,
                          bool inner, const float (&scale)[3]);

}  // namespace mrv
