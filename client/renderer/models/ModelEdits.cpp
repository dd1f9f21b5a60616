// Model-wide edits: colours and materials, geometry, ground fitting and the part flags.
#include <algorithm>
#include <cmath>

#include "client/renderer/models/Model.h"

namespace mrv {

namespace {

constexpr int32_t kRenderableCastsShadows = 0x01;
constexpr int32_t kRenderableFlag8 = 0x08;

// Maps 0xFFFF to -1, the index the decoder stores in a face group for a material word of 0.
int32_t MaterialValue(uint16_t value) { return value == 0xFFFF ? -1 : int32_t(value); }

// Every element equal to find becomes replace; a plain loop the compiler vectorises.
void ReplaceIn(std::vector<uint16_t>& colours, uint16_t find, uint16_t replace)
{
    uint16_t* data = colours.data();
    const size_t n = colours.size();
    for (size_t k = 0; k < n; ++k) data[k] = data[k] == find ? replace : data[k];
}

// Scales the low seven bits of each colour as a fixed-point product in which 128 is one. Lightness
// 100 with factor 64 gives 50; with factor 256 it gives 200, which is held at 127 so that it can't
// spill into the saturation bits.
void ScaleLightnessIn(std::vector<uint16_t>& colours, uint32_t factor)
{
    uint16_t* data = colours.data();
    const size_t n = colours.size();
    for (size_t k = 0; k < n; ++k) {
        const uint32_t l = std::min<uint32_t>((factor * (data[k] & 0x7Fu)) >> 7, 127u);
        data[k] = uint16_t((data[k] & 0xFF80u) | l);
    }
}

// Moves each colour towards a target by w/128, field by field: hue in the top six bits, saturation
// in the next three, lightness in the low seven. A target of -1 keeps that field. Lightness 100
// with target 20 and w 64 gives 100 + ((-80 * 64) >> 7) = 60.
void BlendIn(std::vector<uint16_t>& colours, int32_t hue, int32_t saturation, int32_t lightness, int32_t w)
{
    for (uint16_t& colour : colours) {
        const int32_t h = colour >> 10;
        const int32_t s = (colour >> 7) & 7;
        const int32_t l = colour & 0x7F;
        const int32_t nh = hue == -1 ? h : uint8_t(h + (((hue - h) * w) >> 7));
        // The shift rounds down, not towards zero, so a small weight acts sooner on a falling
        // value: a difference of -1 at weight 1 moves by -1, while a difference of +1 doesn't
        // move.
        const int32_t ns = saturation == -1 ? s : s + (((saturation - s) * w) >> 7);
        const int32_t nl = lightness == -1 ? l : l + (((lightness - l) * w) >> 7);
        colour = uint16_t((nh << 10) | (ns << 7) | nl);
    }
}

// secondKey is matched for pieces only, whose second material the decoder stores there; parts pass
// false and keep theirs.
void RetextureGroups(std::vector<FaceGroup>& groups, int32_t find, int32_t replace, bool secondKey)
{
    for (FaceGroup& group : groups) {
        if (group.materialIndex == find) group.materialIndex = replace;
        if (secondKey && group.secondKey == find) group.secondKey = replace;
    }
}

// Every position of the list (anything with x, y and z) multiplied per axis.
template <typename List>
void ScaleAll(List& list, const Vector3& s)
{
    for (auto& p : list) {
        p.x *= s.x;
        p.y *= s.y;
        p.z *= s.z;
    }
}

}  // namespace

// --- colours and materials ---

void Model::ReplaceColour(uint16_t find, uint16_t replace)
{
    for (PartHandle<ModelPart>& part : parts) ReplaceIn(part->geometry->faceColours, find, replace);
    for (PartHandle<ModelPiece>& piece : pieces) ReplaceIn(piece->geometry->quadColours, find, replace);
}

// The pairs run one after the other over the whole list, so a later pair also sees what an earlier
// one wrote: 5 to 6 followed by 6 to 7 turns 5 into 7. With spans of unequal length the surplus
// entries are ignored.
void Model::Recolour(std::span<const uint16_t> finds, std::span<const uint16_t> replaces)
{
    if (finds.empty()) return;
    const size_t n = std::min(finds.size(), replaces.size());
    for (PartHandle<ModelPart>& part : parts) {
        for (size_t i = 0; i < n; ++i) ReplaceIn(part->geometry->faceColours, finds[i], replaces[i]);
    }
    for (PartHandle<ModelPiece>& piece : pieces) {
        for (size_t i = 0; i < n; ++i) ReplaceIn(piece->geometry->quadColours, finds[i], replaces[i]);
    }
}

// Changes the face groups, not the geometry, and pairs run in order as in Recolour, so a replaced
// index can be replaced again by a later pair.
void Model::Retexture(std::span<const uint16_t> finds, std::span<const uint16_t> replaces)
{
    if (finds.empty()) return;
    const size_t n = std::min(finds.size(), replaces.size());
    for (PartHandle<ModelPart>& part : parts) {
        for (size_t i = 0; i < n; ++i) {
            RetextureGroups(part->faceGroups, MaterialValue(finds[i]), MaterialValue(replaces[i]), false);
        }
    }
    for (PartHandle<ModelPiece>& piece : pieces) {
        for (size_t i = 0; i < n; ++i) {
            RetextureGroups(piece->faceGroups, MaterialValue(finds[i]), MaterialValue(replaces[i]), true);
        }
    }
}

void Model::ReplaceTexture(uint16_t find, uint16_t replace)
{
    const uint16_t f[1] = {find};
    const uint16_t r[1] = {replace};
    Retexture(f, r);
}

// The factor is multiplied into the stored colours but simply assigned to the tint, so repeated
// calls build up in the colours while the tint shows the last factor.
void Model::ScaleLightness(uint16_t factor)
{
    for (PartHandle<ModelPart>& part : parts) {
        ScaleLightnessIn(part->geometry->faceColours, factor);
        for (FaceGroup& group : part->faceGroups) group.tint = factor;
    }
    for (PartHandle<ModelPiece>& piece : pieces) {
        ScaleLightnessIn(piece->geometry->quadColours, factor);
        for (FaceGroup& group : piece->faceGroups) group.tint = factor;
    }
}

// With all three targets at -1 nothing could change, so the lists aren't walked. A weight of 128
// lands exactly on the targets.
void Model::BlendColours(int8_t hue, int8_t saturation, int8_t lightness, uint8_t weight)
{
    if (hue == -1 && saturation == -1 && lightness == -1) return;
    for (PartHandle<ModelPart>& part : parts) BlendIn(part->geometry->faceColours, hue, saturation, lightness, weight);
    for (PartHandle<ModelPiece>& piece : pieces) {
        BlendIn(piece->geometry->quadColours, hue, saturation, lightness, weight);
    }
}

// --- geometry ---

void Model::Transform(const Matrix4x4& matrix)
{
    for (PartHandle<ModelPart>& part : parts) part->Transform(matrix);
    for (PartHandle<ModelPiece>& piece : pieces) piece->Transform(matrix);
    for (const auto& point : emitterPoints) point->Transform(matrix);
    for (const auto& point : effectorPoints) point->Transform(matrix);
}

// Moves the model's box along with its contents, since shifting both corners by v is exact.
void Model::Translate(const Vector3& v)
{
    for (PartHandle<ModelPart>& part : parts) part->Translate(v.x, v.y, v.z);
    for (PartHandle<ModelPiece>& piece : pieces) piece->Translate(v.x, v.y, v.z);
    for (const auto& point : emitterPoints) point->Translate(v.x, v.y, v.z);
    for (const auto& point : effectorPoints) point->Translate(v.x, v.y, v.z);
    // An empty box has no corners worth moving and is left as it is.
    if (bounds.IsEmpty()) return;
    bounds.min = bounds.min + v;
    bounds.max = bounds.max + v;
    // The old radius isn't carried over to the moved box; the negative number is one no real
    // radius can have.
    bounds.radius = -1.0f;
}

// Only parts can have their normals turned; pieces and points are passed false whatever the caller
// asks for.
void Model::Rotate(const Quaternion& rotation, bool rotateNormals)
{
    for (PartHandle<ModelPart>& part : parts) part->Rotate(rotation, rotateNormals);
    for (PartHandle<ModelPiece>& piece : pieces) piece->Rotate(rotation, false);
    for (const auto& point : emitterPoints) point->Rotate(rotation, false);
    for (const auto& point : effectorPoints) point->Rotate(rotation, false);
}

void Model::RotateQuarterTurns(uint8_t turns, bool rotateNormals)
{
    if (turns == 0) return;
    for (PartHandle<ModelPart>& part : parts) part->RotateQuarterTurns(turns, rotateNormals);
    for (PartHandle<ModelPiece>& piece : pieces) piece->RotateQuarterTurns(turns, rotateNormals);
    for (const auto& point : emitterPoints) point->RotateQuarterTurns(turns, false);
    for (const auto& point : effectorPoints) point->RotateQuarterTurns(turns, false);
}

// Works on the lists directly, so it has to set modified itself. Normals and tangents are not
// scaled, and of a piece only the anchor points move: the width and height of its quads stay the
// same.
void Model::Scale(const Vector3& s)
{
    for (PartHandle<ModelPart>& part : parts) {
        ScaleAll(part->geometry->positions, s);
        part->geometry->modified = 1;
    }
    for (PartHandle<ModelPiece>& piece : pieces) {
        ScaleAll(piece->geometry->vertices, s);
        piece->geometry->modified = 1;
    }
    for (const auto& point : emitterPoints) ScaleAll(point->corners, s);
    for (const auto& point : effectorPoints) ScaleAll(point->corners, s);
}

// Negates z throughout the model. A reflection also reverses the turning direction of every
// triangle, so the index order and the tangent frame have to follow the positions.
void Model::MirrorZ()
{
    for (PartHandle<ModelPart>& part : parts) {
        ModelPartGeometry& g = *part->geometry;
        for (std::vector<uint16_t>& list : g.lodIndices) {
            // Swapping the last two corners, (a, b, c) to (a, c, b), restores the facing that the
            // mirrored positions would otherwise reverse. This is done in every detail level.
            for (size_t t = 0; t + 2 < list.size(); t += 3) std::swap(list[t + 1], list[t + 2]);
        }
        if (!g.vertices.empty()) {
            const size_t n = std::min(g.vertices.size(), g.positions.size());
            for (size_t i = 0; i < n; ++i) g.positions[i].z = -g.positions[i].z;
            for (ModelPartVertex& v : g.vertices) {
                v.normal[2] = int8_t(-v.normal[2]);
                v.tangent[2] = int8_t(-v.tangent[2]);
                // The fourth tangent component is a sign, kept as 127 or -128. It flips because
                // mirroring changes the handedness of the tangent frame.
                v.tangent[3] = v.tangent[3] == 127 ? int8_t(-128) : int8_t(127);
            }
        }
        g.modified = 1;
    }
    for (PartHandle<ModelPiece>& piece : pieces) {
        BillboardGeometry& g = *piece->geometry;
        for (BillboardVertex& v : g.vertices) v.z = -v.z;
        g.modified = 1;
    }
    for (const auto& point : emitterPoints) {
        for (ParticlePointCorner& c : point->corners) c.z = -c.z;
    }
    for (const auto& point : effectorPoints) {
        for (ParticlePointCorner& c : point->corners) c.z = -c.z;
    }
}

// Replaces the height of every part position, quad anchor and particle corner with the one
// GroundFit::VertexHeight gives for it; x and z stay put. The current y goes into that
// calculation, so a second call starts from the heights already fitted.
void Model::FitToGround(int32_t fitType, int32_t fitParameter, int32_t footprintWidth, int32_t footprintLength,
                        uint8_t rotation, const HeightGrid& gridA, const HeightGrid& gridB, int32_t heightOffset)
{
    GroundFit::Placement placement;
    placement.width = footprintWidth;
    placement.length = footprintLength;
    placement.rotation = rotation;
    placement.heightOffset = heightOffset;
    // The casts drop the fraction, and the height is truncated after the subtraction: a box from
    // -0.5 to 12.7 gives a top of 12 and a height of 13. With an empty box both fields keep their
    // defaults.
    if (!bounds.IsEmpty()) {
        placement.modelTop = int32_t(bounds.max.y);
        placement.modelHeight = int32_t(bounds.max.y - bounds.min.y);
    }
    // y is taken by reference and is both input and result, while x and z are copies, so the call
    // can't move a point sideways.
    auto fit = [&](float x, float& y, float z) {
        y = float(GroundFit::VertexHeight(fitType, fitParameter, placement, gridA, gridB, x, y, z));
    };
    for (PartHandle<ModelPart>& part : parts) {
        ModelPartGeometry& g = *part->geometry;
        for (ModelPartPosition& p : g.positions) fit(p.x, p.y, p.z);
        g.modified = 1;
    }
    for (PartHandle<ModelPiece>& piece : pieces) {
        BillboardGeometry& g = *piece->geometry;
        for (BillboardVertex& v : g.vertices) fit(v.x, v.y, v.z);
        g.modified = 1;
    }
    auto fitPoint = [&](ModelParticlePoint& point) {
        // An effector is a single point, and UpdateEmitters reads only its corner 0, so the other
        // two corners needn't be fitted.
        const int corners = point.kind == ModelParticlePoint::kEmitter ? 3 : 1;
        for (int k = 0; k < corners; ++k) fit(point.corners[k].x, point.corners[k].y, point.corners[k].z);
    };
    for (const auto& point : emitterPoints) fitPoint(*point);
    for (const auto& point : effectorPoints) fitPoint(*point);
}

// --- flags ---

void Model::SetTilePositionFlag(bool on)
{
    for (PartHandle<ModelPart>& part : parts) {
        uint64_t& f = part->drawState.drawFlags;
        // The mask is widened before it is inverted. Inverting a 32-bit unsigned constant first
        // would leave the upper half zero and clear the high draw flags as well.
        f = on ? (f | kDrawTilePositions) : (f & ~uint64_t(kDrawTilePositions));
    }
}

namespace {

void SetFlag(int32_t& flags, int32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

}  // namespace

void Model::SetCastsShadows(bool on)
{
    for (PartHandle<ModelPart>& part : parts) SetFlag(part->flags, kRenderableCastsShadows, on);
    for (PartHandle<ModelPiece>& piece : pieces) SetFlag(piece->flags, kRenderableCastsShadows, on);
}

// One flagged part or piece is enough, so this can be true for a model in which only some of them
// cast shadows. An empty model gives false.
bool Model::CastsShadows() const { return AnyRenderableFlag(kRenderableCastsShadows); }

void Model::SetRenderableFlag8(bool on)
{
    for (PartHandle<ModelPart>& part : parts) SetFlag(part->flags, kRenderableFlag8, on);
    for (PartHandle<ModelPiece>& piece : pieces) SetFlag(piece->flags, kRenderableFlag8, on);
}

bool Model::HasRenderableFlag8() const { return AnyRenderableFlag(kRenderableFlag8); }

bool Model::AnyRenderableFlag(int32_t bit) const
{
    // A generic lambda, because parts and pieces have different handle types but both offer flags.
    const auto has = [bit](const auto& handle) { return (handle->flags & bit) != 0; };
    return std::any_of(parts.begin(), parts.end(), has) || std::any_of(pieces.begin(), pieces.end(), has);
}

namespace {

// Compares addresses, not contents: alphaMode has to point into the kValues table itself, and a
// copy of that entry would not count as blended.
bool IsBlended(const ModelPart& part) { return part.drawState.alphaMode == &MaterialAlphaMode::kValues[2]; }

}  // namespace

// Any piece counts as blended geometry without a look at its state; parts are judged by their
// alpha mode. A model can be true here and in HasUnblendedParts at once, and an empty model is
// false in both.
bool Model::HasBlendedGeometry() const
{
    if (!pieces.empty()) return true;
    return std::any_of(parts.begin(), parts.end(), [](const PartHandle<ModelPart>& p) { return IsBlended(*p); });
}

bool Model::HasUnblendedParts() const
{
    return std::any_of(parts.begin(), parts.end(), [](const PartHandle<ModelPart>& p) { return !IsBlended(*p); });
}

void Model::ClearOverrides()
{
    for (PartHandle<ModelPart>& part : parts) part->override = nullptr;
    for (PartHandle<ModelPiece>& piece : pieces) piece->override = nullptr;
}

// Reads exactly four floats and copies them, so the caller's array need not outlive the call.
void Model::SetHighlight(const float colour[4], float scale)
{
    std::copy(colour, colour + 4, highlightColour);
    highlightScale = scale;
}

void Model::SetSecondHighlight(const float colour[4], float scale)
{
    std::copy(colour, colour + 4, secondHighlightColour);
    secondHighlightScale = scale;
}

}  // namespace mrv
