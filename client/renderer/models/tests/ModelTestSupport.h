// A small model built by hand for the model tests: two mesh parts, one billboard piece, an
// emitter and an effector point.
#pragma once

#include <algorithm>
#include <vector>
#include <cstdio>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/models/Model.h"
#include "core/tests/TestTools.h"

namespace mrv::test {

// An effect block with nothing of its own, for the draws that need one.
class PlainBlock final : public EffectBlock {};

// The draw tests' fragment body: the vertex colour, discarded below the alpha-test threshold.
inline const char* const kAlphaTestedColourFragment =
    "in vec4 vColour;\nuniform float uAlphaTestThreshold;\n"
    "void main() {\n"
    "    if (vColour.a < uAlphaTestThreshold) discard;\n"
    "    gl_FragColor = vColour;\n"
    "}\n";

#ifdef MRV_PYTHON
// A script's lines: everything before the last word is the key, the last word the value.
inline std::map<std::string, std::string> ScriptExpected(const char* script)
{
    // Starts at -1 so that a run which leaves the status unwritten fails the check below, whose
    // message is then the script's whole output.
    int status = -1;
    const std::string text = RunCommand(std::string(MRV_PYTHON) + " " + script, &status);
    EXPECT_EQ(status, 0) << text;
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Splitting at the last space lets a key hold spaces: "normal 0 3 127,0,0" gives the key
        // "normal 0 3" and the value "127,0,0". A line without a space is skipped, and a repeated
        // key keeps its last value.
        const size_t value = line.rfind(' ');
        if (value != std::string::npos) out[line.substr(0, value)] = line.substr(value + 1);
    }
    return out;
}
#endif
#ifdef MRV_BUILD_EXPECTED
inline std::map<std::string, std::string> BuildExpected() { return ScriptExpected(MRV_BUILD_EXPECTED); }
#endif

// Appends one triangle part. The indices and the bone group name corners 0 to 2 whatever the list
// holds, so at least three positions are needed; further ones lie in the group's vertex range but
// no index reaches them. The tile position is copied from the model at the call, so the model's
// must be set before.
inline void AddPart(Model& model, std::initializer_list<ModelPartPosition> positions)
{
    PartHandle<ModelPart> handle;
    EmplaceInPool(ModelPartPool(), handle, &model, 2u);
    ModelPartGeometry& g = *handle->geometry;
    g.positions.assign(positions);
    g.vertices.resize(g.positions.size());
    g.lodIndices[0] = {0, 1, 2};
    g.faceColours = {0x1234};
    g.faceAlphas = {200};
    g.boneLabelMap = {{7, 1}};
    g.boneIdCount = 2;
    FindOrInsertBoneVertexGroup(g.boneVertexGroups, 1) = {0, 2};
    FaceGroup group;
    group.tilePosition = model.tilePosition;
    group.materialIndex = 3;
    group.lodRange[0] = {0, 3};
    group.vertexRange = {0, uint32_t(g.positions.size())};
    handle->faceGroups.push_back(group);
    handle->faceRuns.push_back(FaceRun{model.tilePosition, {}});
    model.parts.push_back(std::move(handle));
}

// A part of quads in a row, one face run each (tile positions 1, 2, ...): quad r spans x from
// left + r x step, width wide, and y from -halfHeight to halfHeight, in 16-bit positions, in one
// colour. Level 0 only; not uploaded.
inline ModelPart& AddRunsPart(Model& model, int runs, int16_t left, int16_t width, int16_t step, int16_t halfHeight,
                              const uint8_t (&colour)[3])
{
    PartHandle<ModelPart> handle;
    EmplaceInPool(ModelPartPool(), handle, &model, 2u);
    ModelPartGeometry& g = *handle->geometry;
    for (int r = 0; r < runs; ++r) {
        // With left -30, width 20 and step 25, quad 2 spans x 20 to 40. A step below the width
        // makes neighbours overlap. The results are cast to int16_t, so the whole row must fit
        // that range.
        const int16_t x0 = int16_t(left + step * r), x1 = int16_t(x0 + width);
        const int16_t corners[4][2] = {{x0, int16_t(-halfHeight)}, {x1, int16_t(-halfHeight)}, {x1, halfHeight},
                                       {x0, halfHeight}};
        for (const auto& c : corners) {
            QuantisedPosition q{};
            q.x = c[0];
            q.y = c[1];
            g.quantised.push_back(q);
            ModelPartVertex v;
            std::copy(std::begin(colour), std::end(colour), v.colour);
            // The copy above fills three channels only; full alpha keeps the quad from being
            // discarded by the alpha-tested fragment body.
            v.colour[3] = 255;
            g.vertices.push_back(v);
        }
        const uint16_t b = uint16_t(4 * r);
        // Quad 1 gets 4, 5, 6, 4, 6, 7: two triangles sharing a diagonal, both in corner order.
        // Indices are 16-bit, so a part can address at most 16384 quads.
        for (uint16_t i : {0, 1, 2, 0, 2, 3}) g.lodIndices[0].push_back(uint16_t(b + i));
        FaceRun run;
        run.tilePosition = r + 1;
        run.lodRange[0] = {uint32_t(6 * r), uint32_t(6 * r + 6)};
        handle->faceRuns.push_back(run);
    }
    g.lodCount = 1;
    model.parts.push_back(std::move(handle));
    // Read back through the model because the handle has been moved from.
    return *model.parts.back();
}

inline BillboardVertex Billboard(float x, float y, float z, float w, float h)
{
    BillboardVertex v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.width = w;
    v.height = h;
    return v;
}

// The indices name vertices 0 to 3 whatever the list holds, so a piece that is to be drawn needs
// four. As in AddPart, the model's tile position is copied at the call.
inline void AddPiece(Model& model, std::initializer_list<BillboardVertex> vertices)
{
    PartHandle<ModelPiece> handle;
    EmplaceInPool(ModelPiecePool(), handle, &model, uint16_t(1));
    BillboardGeometry& g = *handle->geometry;
    g.vertices.assign(vertices);
    g.indices = {0, 1, 2, 0, 2, 3};
    g.quadColours = {0x4321};
    g.quadAlphas = {255};
    FaceGroup group;
    group.tilePosition = model.tilePosition;
    // Different from AddPart's 3, so a part and a piece of one model look up different records; a
    // table needs six records to hold this one.
    group.materialIndex = 5;
    group.secondKey = 6;
    group.lodRange[0] = {0, 6};
    group.vertexRange = {0, uint32_t(g.vertices.size())};
    handle->faceGroups.push_back(group);
    model.pieces.push_back(std::move(handle));
}

inline std::shared_ptr<ModelParticlePoint> Point(uint8_t kind, uint32_t id, ParticlePointCorner a,
                                                 ParticlePointCorner b, ParticlePointCorner c)
{
    auto point = ParticlePointPool().Create();
    point->kind = kind;
    point->id = id;
    point->corners[0] = a;
    point->corners[1] = b;
    point->corners[2] = c;
    return point;
}

inline void BuildTestModel(Model& model)
{
    // Set before the parts and the piece are added, since both helpers copy it into their face
    // groups. The lists below are appended to, so the model should start empty.
    model.tilePosition = 77;
    model.serial = 12;
    model.sourceId = 9;
    model.sourceModelIds = {41, 42};
    model.combinedSourceIds = {5};
    model.boneTable = {{1.0f, 2.0f, 3.0f, 4}};
    model.fade = 0.25f;
    AddPart(model, {{0, 0, 0}, {4, 0, 0}, {0, 6, 0}});
    AddPart(model, {{-2, 1, 1}, {1, -3, 2}, {0, 0, 5}});
    AddPiece(model, {Billboard(1, 1, 1, 2, 2), Billboard(2, 1, 1, 2, 2), Billboard(2, 2, 1, 2, 2),
                     Billboard(1, 2, 1, 2, 2)});
    model.emitterPoints.push_back(
        Point(ModelParticlePoint::kEmitter, 11, {1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}));
    model.effectorPoints.push_back(
        Point(ModelParticlePoint::kEffector, 12, {-1, -2, -3, 0}, {-1, -2, -3, 0}, {-1, -2, -3, 0}));
}

// Every part's face colours, sorted, as four-digit hex.
inline std::vector<std::string> SortedFaceColours(const Model& model)
{
    std::vector<uint16_t> colours;
    for (const PartHandle<ModelPart>& part : model.parts) {
        colours.insert(colours.end(), part->geometry->faceColours.begin(), part->geometry->faceColours.end());
    }
    // Sorted as numbers, which equals text order for zero-padded four-digit hex. Duplicates stay:
    // BuildTestModel's two parts give "1234" twice, and its piece's 0x4321 is not collected.
    std::sort(colours.begin(), colours.end());
    std::vector<std::string> out;
    for (uint16_t c : colours) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04x", c);
        out.push_back(hex);
    }
    return out;
}

}  // namespace mrv::test
