// The model file decoder over files the content packer wrote from JSON descriptions: what each
// record becomes, and malformed or short files leaving an empty model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <string>
#include <vector>

#include "client/renderer/models/Model.h"
#include "core/container/Packet.h"
#include "core/tests/LogCapture.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Packs model files from JSON descriptions once for the suite, then decodes them and checks either
// the fields of the result or that nothing is left of it. Cases is the one list behind both
// halves: Manifest turns its entries into groups of archive 47 for the packer, and the
// malformed-file test takes the expected log text from the same entries. Packed files are read
// straight from the output directory, with no server or store in between. PoolCounts snapshots
// taken around a decode show whether the objects it took went back to their pools.
std::string ReadFileString(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An empty string gives a packet of size zero, which is the first case of the prefix test.
PacketT MakePacket(const std::string& bytes)
{
    PacketT p(bytes.size());
    if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), p.Data());
    return p;
}

// Live objects of every pool a decode takes from.
struct PoolCounts {
    // Holds a pooled and a heap count for each of four pools. A further pool means a larger array
    // and a larger length in operator== as well.
    int64_t values[8];
    static PoolCounts Now()
    {
        // The order matters just in that it is the same for each snapshot, as operator== compares
        // by position. Pooled and heap counts stay apart, so equality also asks that objects moved
        // between neither.
        return {{ModelPartPool().PooledLive(), ModelPartPool().HeapLive(), ModelPiecePool().PooledLive(),
                 ModelPiecePool().HeapLive(), ModelPartGeometryPool().PooledLive(), ModelPartGeometryPool().HeapLive(),
                 ParticlePointPool().PooledLive(), ParticlePointPool().HeapLive()}};
    }
    bool operator==(const PoolCounts& o) const { return std::equal(values, values + 8, o.values); }
};

// The search resumes one character after a hit, so overlapping matches count: "aa" occurs twice in
// "aaa". An empty part would match at every position, which is why callers pass real text.
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The good model: a part with alphas, extra labels, two index lists and bone labels; a
// not-rendered part; a part without vertices; a piece of two quads; an emitter and an effector.
// uv halves: 0x1234 and 0x3C00; 0.5 = 0x3800, -2 = 0xC000; 0.1 rounds to 0x2E66, 1/3 to 0x3555.
const char* kGoodModel = R"({
  "parts": [
    {"priority": 9, "material": 4, "lists": [[0, 1, 2, 0, 2, 3], [0, 1, 2]],
     "alphas": [200, 100], "extraLabels": [9, 4],
     "vertices": [[1, -2, 3], [-32768, 32767, 0], [10, 20, 30], [-1, -1, -1]],
     "normals": [[0, 127, 0], [-127, 0, 1], [1, 2, 3], [0, 0, -128]],
     "tangents": [[127, 0, 0, 127], [0, 127, 0, -128], [1, 1, 1, 127], [0, 0, 0, 0]],
     "uv": [[0.000757217407226562, 1.0], [0.5, -2.0], [0.1, 0.3333333333], [0, 0]],
     "boneLabels": [7, 3, 65535, 7]},
    {"priority": 1, "material": 0, "colours": [4660], "lists": [[0, 1, 2]], "notRendered": true,
     "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]]},
    {"priority": 2, "material": 1, "lists": [[]]}
  ],
  "pieces": [
    {"priority": 3, "material": 5, "secondMaterial": 2, "quads": [
      {"centre": [1, 2, 3], "size": [4, 5], "colour": 4660, "alpha": 128, "label": 261, "billboardLabel": 261, "depth": -3},
      {"centre": [40000, -1, 0.5], "size": [2, 1], "colour": 7, "alpha": 255, "label": 517, "bone": 2,
       "billboardLabel": 517, "depth": 7}]}
  ],
  "emitters": [{"id": 12, "corners": [[1, 2, 3, 65535], [4, 5, 6, 3], [7, 8, 9, -1]]}],
  "effectors": [{"id": 4, "point": [1.5, 2.5, 3.5], "bone": 2}]
})";

// Vertex i gets label 3 * i, so a label differs from the small id the decoder gives it, and 256
// labels reach 765, beyond a byte. count has to be at least 3, because the triangle names vertices
// 0 to 2.
std::string Lists(int count) // a part of one triangle with count distinct bone labels
{
    std::string vertices, bones;
    for (int i = 0; i < count; ++i) {
        vertices += std::string(i ? "," : "") + "[0,0,0]";
        bones += std::string(i ? "," : "") + std::to_string(i * 3);
    }
    return R"({"parts": [{"lists": [[0, 1, 2]], "vertices": [)" + vertices + R"(], "boneLabels": [)" + bones + "]}]}";
}

// Group g of archive 47 holds model g (file 0).
struct ModelCase {
    // Also the directory that File reads, so each case needs a number of its own. Several tests
    // ask for groups 1, 2, 6 and 10 directly and rely on those numbers keeping their cases.
    int group;
    const char* name;
    std::string model;
    const char* reason;  // empty for a good file
};

std::vector<ModelCase> Cases()
{
    // Three vertices for the cases where the indices or counts are what matters; index 3 is the
    // first that names no vertex.
    const std::string one = R"("vertices": [[0,0,0],[1,0,0],[0,1,0]])";
    // The limits are tried close to their edge. Bone ids start at 1, so 254 labels take ids 1 to
    // 254 and pass, while 256 labels would need id 256. A quad takes four vertices, so 16384 quads
    // use indices 0 to 65535 and one more would need 65536. In case 12, partCount announces a
    // second part that is not described, so the decoder meets the end of the file.
    return {
        {1, "good", kGoodModel, ""},
        {2, "empty", R"({})", ""},
        {3, "index count no multiple of 3", R"({"parts": [{"lists": [[0, 1, 2, 0]], "n": 1, )" + one + "}]}",
         "an index list count is no multiple of 3"},
        {4, "L of 0", R"({"parts": [{"lists": [[0, 1, 2]], "L": 0, )" + one + "}]}", "the index list count is not 1 to 5"},
        {5, "L of 6", R"({"parts": [{"lists": [[0, 1, 2]], "L": 6, )" + one + "}]}", "the index list count is not 1 to 5"},
        {6, "index beyond v in list 0", R"({"parts": [{"lists": [[0, 1, 3]], )" + one + "}]}", "an index names no vertex"},
        {7, "index beyond v in list 1", R"({"parts": [{"lists": [[0, 1, 2], [2, 1, 3]], )" + one + "}]}",
         "an index names no vertex"},
        {8, "list 0 not 3n", R"({"parts": [{"lists": [[0, 1, 2]], "n": 2, "alphas": [1], )" + one + "}]}",
         "index list 0 does not hold three indices a triangle"},
        {9, "256 bone labels", Lists(256), "a part has more bone labels than 8-bit ids"},
        {10, "254 bone labels", Lists(254), ""},
        {11, "16385 quads", R"({"pieces": [{"q": 16385, "quads": [{"centre": [0,0,0], "size": [1,1]}]}]})",
         "a piece has more quads than 16-bit indices reach"},
        {12, "more parts than records", R"({"partCount": 2, "parts": [{"lists": [[0, 1, 2]], )" + one + "}]}",
         "the file ends inside a record"},
    };
}

std::string Manifest()
{
    std::string groups;
    // Malformed cases go through the packer together with the good ones, so it has to accept them
    // too; a single refusal fails the suite's set-up.
    for (const ModelCase& c : Cases()) {
        groups += std::string(groups.empty() ? "" : ",") + R"({"id": )" + std::to_string(c.group) +
                  R"(, "files": [{"model": )" + c.model + "}]}";
    }
    return R"({"archiveCount": 61, "archives": [{"id": 47, "groups": [)" + groups + "]}]}";
}

class ModelFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string dir = test::MakeTempDirRemovedAtExit("mrv_model_file");
        ASSERT_FALSE(dir.empty());
        // The stream is a temporary that closes at the end of this statement, so the manifest is
        // fully written before the packer starts.
        std::ofstream(dir + "/manifest.json") << Manifest();
        int status = 0;
        // Error output is folded into the log, so the assertion below can show why packing failed.
        const std::string log = test::RunCommand(std::string(MRV_CONTENTPACK) + " --manifest " + dir +
                                                     "/manifest.json --key " + MRV_CONTENT_KEYS_DIR +
                                                     "/master_index.pem --out " + dir + "/out 2>&1",
                                                 &status);
        ASSERT_EQ(status, 0) << log;
        s_root = dir + "/out";
    }
    static inline std::string s_root;
    // A missing file is not reported here: the read gives an empty string, and the decode then
    // fails on an empty packet.
    static PacketT File(int group) { return MakePacket(ReadFileString(s_root + "/files/47/" + std::to_string(group) + "/0")); }
};

TEST_F(ModelFileTest, TheGoodModelDecodesToItsDescription)
{
    Model model;
    // Set before the decode because BuildParts copies it into the face groups of parts and pieces,
    // where 77 is looked for below.
    model.tilePosition = 77;
    const int32_t before = NextModelSerial();
    PacketT file = File(1);
    file.position = 5;  // decoding starts at the first byte wherever the position is
    ASSERT_TRUE(model.BuildParts(file));
    EXPECT_EQ(file.position, file.Size());
    EXPECT_GT(model.serial, before);
    EXPECT_EQ(model.buildState, ModelBuildState::Decoded);
    ASSERT_EQ(model.parts.size(), 3u);

    // Part 0: no colours (0xFFFF), alphas, L = 2 copied up to five lists.
    const ModelPart& p0 = *model.parts[0];
    const ModelPartGeometry& g = *p0.geometry;
    EXPECT_EQ(g.hasFaceColours, 0);
    EXPECT_EQ(g.hasFaceAlpha, 1);
    EXPECT_EQ(g.notRendered, 0);
    EXPECT_EQ(g.faceColours, (std::vector<uint16_t>{0xFFFF, 0xFFFF}));
    EXPECT_EQ(g.faceAlphas, (std::vector<uint8_t>{200, 100}));
    EXPECT_EQ(g.lodCount, 5u);
    EXPECT_EQ(g.lodIndices[0], (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    for (int k = 1; k < 5; ++k) EXPECT_EQ(g.lodIndices[size_t(k)], (std::vector<uint16_t>{0, 1, 2})) << k;
    ASSERT_EQ(p0.faceGroups.size(), 1u);
    const FaceGroup& fg = p0.faceGroups[0];
    EXPECT_EQ(fg.tilePosition, 77);
    EXPECT_EQ(fg.priority, 9);
    // Decoded material indices are one below those of the description: 4 becomes 3 here, and the
    // piece's 5 and 2 become 4 and 1.
    EXPECT_EQ(fg.materialIndex, 3);
    EXPECT_EQ(fg.tint, 64);
    EXPECT_EQ(fg.lodRange[0], (IndexRange{0, 6}));
    for (int k = 1; k < 5; ++k) EXPECT_EQ(fg.lodRange[size_t(k)], (IndexRange{0, 3})) << k;
    EXPECT_EQ(fg.vertexRange, (IndexRange{0, 4}));
    EXPECT_EQ(p0.drawState.drawFlags & kDrawNotRendered, 0u);

    // Positions, bone ids and extra ids (triangle 1's label 4 wins on vertices 0 and 2).
    ASSERT_EQ(g.positions.size(), 4u);
    const float xyz[4][3] = {{1, -2, 3}, {-32768, 32767, 0}, {10, 20, 30}, {-1, -1, -1}};
    // Ids are given in order of first use from 1, and 65535 means no label and gives 0. Labels 7,
    // 3, 65535, 7 therefore become 1, 2, 0, 1.
    const uint8_t boneIds[4] = {1, 2, 0, 1};
    // Extra labels belong to triangles: 9 gets id 1 and 4 gets id 2. Triangle 0 marks vertices 0,
    // 1 and 2, then triangle 1 overwrites 0 and 2 and adds 3, which leaves id 1 on vertex 1 alone.
    const uint8_t extraIds[4] = {2, 1, 2, 2};
    for (size_t j = 0; j < 4; ++j) {
        // The coordinates are 16-bit integers, which a float holds exactly, so plain equality is
        // the right test.
        EXPECT_EQ(g.positions[j].x, xyz[j][0]);
        EXPECT_EQ(g.positions[j].y, xyz[j][1]);
        EXPECT_EQ(g.positions[j].z, xyz[j][2]);
        EXPECT_EQ(g.positions[j].boneId, boneIds[j]) << j;
        EXPECT_EQ(g.positions[j].extraId, extraIds[j]) << j;
    }
    // The count includes id 0, so it is one more than the number of map entries. The map is
    // ordered by label and not by id, which puts 3 ahead of 7 although 7 was met first.
    EXPECT_EQ(g.boneIdCount, 3);
    EXPECT_EQ(g.boneLabelMap, (std::vector<LabelMapEntry>{{3, 2}, {7, 1}}));
    // Vertex 2 has no label and still forms group 0. Groups follow the ids, with vertices
    // ascending inside them.
    EXPECT_EQ(g.boneVertexGroups, (std::vector<BoneVertexGroup>{{0, {2}}, {1, {0, 3}}, {2, {1}}}));
    EXPECT_EQ(g.extraIdCount, 3);
    EXPECT_EQ(g.extraLabelMap, (std::vector<LabelMapEntry>{{4, 2}, {9, 1}}));

    // Vertex records: u, v in host order, normal, tangent; the rest zero.
    const uint16_t uv[4][2] = {{0x1234, 0x3C00}, {0x3800, 0xC000}, {0x2E66, 0x3555}, {0, 0}};
    const int8_t normals[4][3] = {{0, 127, 0}, {-127, 0, 1}, {1, 2, 3}, {0, 0, -128}};
    const int8_t tangents[4][4] = {{127, 0, 0, 127}, {0, 127, 0, -128}, {1, 1, 1, 127}, {0, 0, 0, 0}};
    for (size_t j = 0; j < 4; ++j) {
        // Fields that are not copied in keep their initial values, so the comparison also notices
        // a decoder that writes elsewhere in the record. The four uv bytes are two 16-bit halves.
        ModelPartVertex expected;
        std::memcpy(expected.texCoords, uv[j], 4);
        std::memcpy(expected.normal, normals[j], 3);
        std::memcpy(expected.tangent, tangents[j], 4);
        EXPECT_EQ(g.vertices[j], expected) << j;
    }

    // Part 1: not rendered, colours read raw; part 2: no vertices, still a face group.
    const ModelPart& p1 = *model.parts[1];
    EXPECT_EQ(p1.geometry->notRendered, 1);
    EXPECT_TRUE(p1.faceGroups.empty());
    EXPECT_EQ(p1.drawState.drawFlags & kDrawNotRendered, uint64_t(kDrawNotRendered));
    EXPECT_EQ(p1.geometry->faceColours, (std::vector<uint16_t>{0x1234}));
    // Without alphas in the description, the part's one triangle gets 0xFF.
    EXPECT_EQ(p1.geometry->faceAlphas, (std::vector<uint8_t>{0xFF}));
    // A part without bone labels gets no groups at all, not one group 0 that holds its three
    // vertices.
    EXPECT_TRUE(p1.geometry->boneVertexGroups.empty());
    const ModelPart& p2 = *model.parts[2];
    ASSERT_EQ(p2.faceGroups.size(), 1u);
    EXPECT_EQ(p2.faceGroups[0].vertexRange, (IndexRange{0, 0}));
    EXPECT_EQ(p2.faceGroups[0].materialIndex, 0);
    EXPECT_TRUE(p2.geometry->positions.empty());

    // The piece: one local label for 0x0105 and 0x0205, two billboard labels.
    ASSERT_EQ(model.pieces.size(), 1u);
    const ModelPiece& piece = *model.pieces[0];
    const BillboardGeometry& b = *piece.geometry;
    // A quad is two triangles over its four vertices, 0 2 1 and 0 3 2; the second quad repeats the
    // pattern with 4 added.
    EXPECT_EQ(b.indices, (std::vector<uint16_t>{0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6}));
    EXPECT_EQ(b.quadColours, (std::vector<uint16_t>{0x1234, 7}));
    EXPECT_EQ(b.quadAlphas, (std::vector<uint8_t>{128, 255}));
    // Just the low byte of a label counts here: 261 is 0x0105 and 517 is 0x0205, so both quads
    // share label 5. Billboard labels keep the whole value and stay two.
    EXPECT_EQ(b.labelMap, (std::vector<LabelMapEntry>{{5, 1}}));
    EXPECT_EQ(b.labelCount, 2);
    EXPECT_EQ(b.billboardLabelMap, (std::vector<LabelMapEntry>{{0x0105, 1}, {0x0205, 2}}));
    EXPECT_EQ(b.billboardLabelCount, 3);
    // The first quad names no bone, so it has id 0 and no entry, while bone 2 of the second quad
    // gets id 1.
    EXPECT_EQ(b.boneMap, (std::vector<LabelMapEntry>{{2, 1}}));
    EXPECT_EQ(b.boneCount, 2);
    EXPECT_EQ(b.boneVertexGroups, (std::vector<BoneVertexGroup>{{0, {0, 1, 2, 3}}, {1, {4, 5, 6, 7}}}));
    ASSERT_EQ(b.vertices.size(), 8u);
    // Both tables list the corners in vertex order. v runs against the height: the corners with a
    // negative height have v of 1.
    const float sign[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const uint8_t cornerUv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    // 40000 is beyond a signed 16-bit value and 0.5 is no integer, so this centre would not
    // survive the integer form that part positions use.
    const float centre[2][3] = {{1, 2, 3}, {40000, -1, 0.5f}};
    const float size[2][2] = {{4, 5}, {2, 1}};
    const float depth[2] = {-3, 7};
    for (size_t k = 0; k < 2; ++k) {
        for (size_t c = 0; c < 4; ++c) {
            const BillboardVertex& v = b.vertices[4 * k + c];
            EXPECT_EQ(v.x, centre[k][0]);
            EXPECT_EQ(v.y, centre[k][1]);
            EXPECT_EQ(v.z, centre[k][2]);
            EXPECT_EQ(v.depthOffset, depth[k]);
            EXPECT_EQ(v.width, sign[c][0] * size[k][0]) << k << c;
            EXPECT_EQ(v.height, sign[c][1] * size[k][1]) << k << c;
            EXPECT_EQ(v.u, cornerUv[c][0]);
            EXPECT_EQ(v.v, cornerUv[c][1]);
            EXPECT_EQ(v.labelId, 1);
            // Quad 0 has bone id 0 and quad 1 has bone id 1, so the quad number happens to equal
            // the expected id.
            EXPECT_EQ(v.boneId, k);
            // The vertex holds twice the local id: the map's ids 1 and 2 appear as 2 and 4.
            EXPECT_EQ(v.billboardLabel2, 2 * (k + 1));
            EXPECT_EQ(v.Slot(), 0);
        }
    }
    ASSERT_EQ(piece.faceGroups.size(), 1u);
    EXPECT_EQ(piece.faceGroups[0].priority, 3);
    EXPECT_EQ(piece.faceGroups[0].materialIndex, 4);
    EXPECT_EQ(piece.faceGroups[0].secondKey, 1);
    EXPECT_EQ(piece.faceGroups[0].tilePosition, 77);
    EXPECT_EQ(piece.faceGroups[0].lodRange[0], (IndexRange{0, 12}));
    EXPECT_EQ(piece.faceGroups[0].vertexRange, (IndexRange{0, 8}));

    // Points: corner bone 0xFFFF gives -1; an effector's point fills all three corners.
    ASSERT_EQ(model.emitterPoints.size(), 1u);
    const ModelParticlePoint& e = *model.emitterPoints[0];
    EXPECT_EQ(e.kind, ModelParticlePoint::kEmitter);
    EXPECT_EQ(e.id, 12u);
    EXPECT_EQ(e.corners[0], (ParticlePointCorner{1, 2, 3, -1}));
    EXPECT_EQ(e.corners[1], (ParticlePointCorner{4, 5, 6, 3}));
    EXPECT_EQ(e.corners[2], (ParticlePointCorner{7, 8, 9, -1}));
    ASSERT_EQ(model.effectorPoints.size(), 1u);
    const ModelParticlePoint& f = *model.effectorPoints[0];
    EXPECT_EQ(f.kind, ModelParticlePoint::kEffector);
    EXPECT_EQ(f.id, 4u);
    // The description gives one point and one bone, so the corners are equal, and the bone is the
    // file's own number and not a local id.
    for (const ParticlePointCorner& c : f.corners) EXPECT_EQ(c, (ParticlePointCorner{1.5f, 2.5f, 3.5f, 2}));
}

TEST_F(ModelFileTest, DecodingAgainReleasesTheEarlierContents)
{
    const PoolCounts start = PoolCounts::Now();
    {
        Model model;
        PacketT file = File(1);
        ASSERT_TRUE(model.BuildParts(file));
        // Taken after the first decode of the file: a second decode that added to the old contents
        // instead of replacing them would give higher counts.
        const PoolCounts once = PoolCounts::Now();
        const int32_t first = model.serial;
        ASSERT_TRUE(model.BuildParts(file));
        EXPECT_TRUE(PoolCounts::Now() == once);
        EXPECT_GT(model.serial, first);
        PacketT empty = File(2);
        ASSERT_TRUE(model.BuildParts(empty));
        EXPECT_TRUE(model.parts.empty() && model.pieces.empty() && model.emitterPoints.empty() && model.effectorPoints.empty());
        EXPECT_EQ(model.buildState, ModelBuildState::Decoded);
        // Compared while the model is alive. An empty description is a valid file, and decoding it
        // has to release the earlier objects without help from the destructor.
        EXPECT_TRUE(PoolCounts::Now() == start);
    }
    EXPECT_TRUE(PoolCounts::Now() == start);
}

TEST_F(ModelFileTest, LabelIdsUpTo254FitTheirEightBitCount)
{
    Model model;
    PacketT file = File(10);
    ASSERT_TRUE(model.BuildParts(file));
    ASSERT_EQ(model.parts.size(), 1u);
    // 254 labels and the id 0 for no label make 255, the largest count eight bits can hold. The
    // last vertex has label 759 and id 254.
    EXPECT_EQ(model.parts[0]->geometry->boneIdCount, 255);
    EXPECT_EQ(model.parts[0]->geometry->boneLabelMap.size(), 254u);
    EXPECT_EQ(model.parts[0]->geometry->positions[253].boneId, 254);
}

// Model and pools are checked before the model leaves scope, so the failing decode must have
// cleaned up by itself. The file is passed by reference because decoding moves its read position.
void ExpectEmptyAfterBadFile(PacketT& file, const std::string& reason, const std::string& what)
{
    Model model;
    const PoolCounts before = PoolCounts::Now();
    const int32_t serial = NextModelSerial();
    test::LogCapture log;
    const bool ok = model.BuildParts(file);
    // Taken right after the decode, so the text holds what that one call logged.
    const std::string text = log.Take();
    EXPECT_FALSE(ok) << what;
    EXPECT_TRUE(model.parts.empty() && model.pieces.empty() && model.emitterPoints.empty() && model.effectorPoints.empty())
        << what;
    // A failed decode also ends as Decoded with a new serial, and a valid empty file gives empty
    // lists too, so the return value is what tells the two apart.
    EXPECT_EQ(model.buildState, ModelBuildState::Decoded) << what;
    EXPECT_GT(model.serial, serial) << what;
    EXPECT_TRUE(PoolCounts::Now() == before) << what;
    // Each count must be exactly one: a failure is logged once, with its reason and a byte
    // position, and not again while the contents are released.
    EXPECT_EQ(Count(text, "Model file: "), 1u) << what << "\n" << text;
    EXPECT_EQ(Count(text, reason), 1u) << what << "\n" << text;
    EXPECT_EQ(Count(text, " (byte "), 1u) << what << "\n" << text;
}

TEST_F(ModelFileTest, MalformedFilesLeaveAnEmptyModelAndOneLogLine)
{
    for (const ModelCase& c : Cases()) {
        // An empty reason marks a good file, which other tests decode by its group number.
        if (*c.reason == '\0') continue;
        PacketT file = File(c.group);
        ExpectEmptyAfterBadFile(file, c.reason, c.name);
    }
}

TEST_F(ModelFileTest, EveryPrefixOfAGoodFileIsShort)
{
    // Group 1 has parts, pieces, emitters and effectors, and group 10 has one part with a long
    // vertex list. At each cut the decoder must report the short file and not some other reason
    // drawn from values it could not read completely.
    for (int group : {1, 10}) {
        const std::string bytes = ReadFileString(s_root + "/files/47/" + std::to_string(group) + "/0");
        for (size_t n = 0; n < bytes.size(); ++n) {
            PacketT file = MakePacket(bytes.substr(0, n));
            ExpectEmptyAfterBadFile(file, "the file ends inside a record", "prefix " + std::to_string(n));
        }
    }
}

TEST_F(ModelFileTest, AFailureAfterGoodContentsReleasesThemToo)
{
    const PoolCounts start = PoolCounts::Now();
    Model model;
    PacketT good = File(1);
    ASSERT_TRUE(model.BuildParts(good));
    // This file fails on an index beyond its vertices. The call must leave neither the objects of
    // the good file nor those it took itself, and the counts are compared while the model still
    // lives.
    PacketT bad = File(6);
    EXPECT_FALSE(model.BuildParts(bad));
    EXPECT_TRUE(model.parts.empty() && model.pieces.empty() && model.emitterPoints.empty());
    EXPECT_TRUE(PoolCounts::Now() == start);
}

}  // namespace
}  // namespace mrv
