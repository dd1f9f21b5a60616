// Ground conforming (grid samples, the tilt matrix, contour heights and Model::FitToGround)
// against conform_reference.py over its seeded random grids.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "ModelTestSupport.h"
#include "client/renderer/models/GroundFit.h"

namespace mrv {
namespace {

// Parsed output of the reference script. Height grids are stored under their number, and every
// other non-blank line is kept as its words, the first being the kind of case that CountAndCheck
// selects on.
struct ReferenceCases {
    std::map<int, HeightGrid> grids;
    std::vector<std::vector<std::string>> lines;
};

// The script runs once, at the first call, and all tests share the result. A non-zero exit status
// fails whichever test called first; the others notice missing cases through their expected
// counts.
const ReferenceCases& GroundFitCases()
{
    static const ReferenceCases cases = [] {
        ReferenceCases out;
        int status = -1;
        const std::string text = test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_CONFORM_REFERENCE, &status);
        EXPECT_EQ(status, 0) << text;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string word; words >> word;) w.push_back(word);
            // A blank line has no first word, and w[0] below needs one.
            if (w.empty()) continue;
            if (w[0] == "G") {
                // A grid line reads G, number, rows, columns, then the heights row by row. With 3
                // columns, the height at row 1, column 2 is word 4 + 1 * 3 + 2 = 9.
                HeightGrid& g = out.grids[std::stoi(w[1])];
                const int rows = std::stoi(w[2]);
                const int cols = std::stoi(w[3]);
                g.assign(size_t(rows), std::vector<int32_t>(size_t(cols)));
                for (int i = 0; i < rows; ++i) {
                    for (int j = 0; j < cols; ++j) g[size_t(i)][size_t(j)] = std::stoi(w[size_t(4 + i * cols + j)]);
                }
            } else {
                out.lines.push_back(std::move(w));
            }
        }
        return out;
    }();
    return cases;
}

// Both conversions throw on a word that isn't a number or doesn't fit the type, which ends the
// running test as a failure.
int I(const std::string& s) { return std::stoi(s); }
float F(const std::string& s) { return std::stof(s); }

// Runs check on each case of one kind and returns how many there were. Callers compare that with a
// fixed number, since a test whose cases went missing would otherwise pass without checking
// anything. An ASSERT inside check leaves only that one case; the loop goes on.
int CountAndCheck(const char* kind, const std::function<void(const std::vector<std::string>&)>& check)
{
    int count = 0;
    for (const auto& w : GroundFitCases().lines) {
        if (w[0] != kind) continue;
        ++count;
        check(w);
    }
    return count;
}

TEST(GroundConform, SampleHeightGridMatchesTheReferenceExactly)
{
    int clamped = 0;
    const int n = CountAndCheck("S", [&](const std::vector<std::string>& w) {
        const HeightGrid& g = GroundFitCases().grids.at(I(w[1]));
        const int32_t got = SampleHeightGrid(I(w[2]), I(w[3]), I(w[4]), I(w[5]), uint8_t(I(w[6])), g, I(w[7]));
        // The expected value is read as a long long, so a reference result outside 32 bits shows
        // up as a mismatch instead of an exception.
        EXPECT_EQ(got, std::stoll(w[8])) << w[1] << " u " << w[2] << " v " << w[3] << " rot " << w[6];
        // Counts samples far enough out to need clamping, so the test also proves the random cases
        // reach beyond the grids. For a grid of 3 rows, the first offset must exceed 1536 either
        // way.
        if (!g.empty() && (std::abs(I(w[2])) > int(g.size()) * 512 || std::abs(I(w[3])) > 1500)) ++clamped;
    });
    EXPECT_EQ(n, 600);
    EXPECT_GT(clamped, 50) << "offsets beyond the grids";
}

TEST(GroundConform, SampleHeightGridEdges)
{
    const HeightGrid empty;
    // INT32_MIN is the answer for "no ground here"; callers can't mistake it for a normal height.
    EXPECT_EQ(SampleHeightGrid(0, 0, 512, 512, 0, empty, 0), INT32_MIN);
    const HeightGrid oneRow{{5, 6, 7}};
    EXPECT_EQ(SampleHeightGrid(0, 0, 512, 512, 0, oneRow, 0), INT32_MIN) << "no tile to interpolate";
    // 2 x 2 corners: every offset clamps into the one tile; corner (1, 1) is the far edge - 1.
    const HeightGrid tile{{0, 0}, {512, 512}};
    EXPECT_EQ(SampleHeightGrid(100000, 0, 0, 0, 0, tile, 0), 511);
    // Clamped to the near edge, where the height is 0, and then the base height is subtracted: 0 -
    // 10 = -10.
    EXPECT_EQ(SampleHeightGrid(-100000, 0, 0, 0, 0, tile, 10), -10);
    // Quarter turn 1 reads (v, -u): u = 0, v = -256 from the footprint centre is px 256, half
    // way up the slope; unturned the same offset runs along z at px 512, clamped to 511.
    EXPECT_EQ(SampleHeightGrid(0, -256, 0, 0, 1, tile, 0), 256);
    // Both corners of a row have the same height, so only the position along the first index
    // decides the result.
    EXPECT_EQ(SampleHeightGrid(0, -256, 0, 0, 0, tile, 0), 511);
}

TEST(GroundConform, TiltTransformWithinTolerance)
{
    int rotated = 0, identity = 0, lifted = 0;
    const int n = CountAndCheck("T", [&](const std::vector<std::string>& w) {
        const HeightGrid& g = GroundFitCases().grids.at(I(w[1]));
        // Starting from zeros exposes any element the function fails to write, the ones on the
        // diagonal included.
        Matrix4x4 m = Matrix4x4::Zero();
        EXPECT_TRUE(ComputeGroundTiltTransform(m, I(w[2]), I(w[3]), I(w[4]), I(w[5]), uint8_t(I(w[6])), g, I(w[7])));
        bool isIdentity = true;
        for (int k = 0; k < 16; ++k) {
            const float expected = F(w[size_t(8 + k)]);
            // The tolerance is relative for large elements and absolute below 1: a lift of 300 may
            // be off by 0.003, a sine of 0.5 by 0.00001.
            EXPECT_NEAR(m.m[k], expected, 1e-5 * std::max(1.0f, std::fabs(expected)))
                << "grid " << w[1] << " fx " << w[2] << " fz " << w[3] << " element " << k;
            // Compared exactly, unlike the check above, so only an untouched identity counts as
            // one.
            if (m.m[k] != Matrix4x4::Identity().m[k]) isIdentity = false;
        }
        identity += isIdentity;
        // Elements 0 and 5 are cosines on the diagonal, which leave 1 as soon as there is a roll
        // or pitch; element 13 is the lift along y.
        rotated += m.m[5] != 1.0f || m.m[0] != 1.0f;
        lifted += m.m[13] != 0.0f;
    });
    EXPECT_EQ(n, 300);
    // These minimums make sure the random grids exercise tilting, lifting and the plain identity.
    // One case may count as both rotated and lifted.
    EXPECT_GT(rotated, 100);
    EXPECT_GT(lifted, 100);
    EXPECT_GT(identity, 3);
}

TEST(GroundConform, TiltEdges)
{
    // Flat corners at the base: the identity, no lift.
    const HeightGrid flat(4, std::vector<int32_t>(4, 700));
    Matrix4x4 m = Matrix4x4::Zero();
    ComputeGroundTiltTransform(m, 1024, 1024, 0, 0, 0, flat, 700);
    EXPECT_EQ(m, Matrix4x4::Identity());
    // Flat, 300 above the base: only the lift, (300 + 300) / 2 along y.
    ComputeGroundTiltTransform(m, 1024, 1024, 0, 0, 0, flat, 400);
    Matrix4x4 lift = Matrix4x4::Identity();
    lift.m[13] = 300.0f;
    EXPECT_EQ(m, lift);
    // Sloped along x only, zero footprint along x: no roll; the slope along z is 0, so no pitch.
    HeightGrid slopeX{{0, 0, 0}, {300, 300, 300}, {600, 600, 600}};
    ComputeGroundTiltTransform(m, 0, 512, 0, 0, 0, slopeX, 300);
    EXPECT_EQ(m.m[0], 1.0f);
    EXPECT_EQ(m.m[1], 0.0f);
    EXPECT_EQ(m.m[5], 1.0f);
    // The same slope with a footprint along x: corners A and C sample 299 (the far edge clamps
    // to 511 / 512 of the tile), B and D 0, so the roll is atan2(299, 512).
    ComputeGroundTiltTransform(m, 512, 512, 0, 0, 0, slopeX, 300);
    // The sine works out as 299 / sqrt(299² + 512²), about 0.504.
    EXPECT_NEAR(m.m[1], std::sin(std::atan2(299.0f, 512.0f)), 1e-6);
    // A pitch limit of 1 (radian) caps a steep slope.
    HeightGrid steepZ{{0, 5000, 10000}, {0, 5000, 10000}, {0, 5000, 10000}};
    ComputeGroundTiltTransform(m, 512, 512, 1, 0, 0, steepZ, 0);
    // Corners A, B 5000 and C, D 9990 (the far edge again): a negative angle, already below the limit.
    EXPECT_NEAR(m.m[6], std::sin(std::atan2(-4990.0f, 512.0f)), 1e-6);
    HeightGrid steepDown{{10000, 5000, 0}, {10000, 5000, 0}, {10000, 5000, 0}};
    ComputeGroundTiltTransform(m, 512, 512, 1, 0, 0, steepDown, 0);
    // Heights now fall along z, which turns the pitch positive, about 1.47 radians; the limit cuts
    // it to 1, giving a sine of about 0.84.
    EXPECT_NEAR(m.m[6], std::sin(1.0f), 1e-6);
    // No grid: the identity.
    ComputeGroundTiltTransform(m, 512, 512, 0, 0, 0, HeightGrid{}, 0);
    // The matrix still holds the last pitch, so this also shows that the path without a grid
    // overwrites it.
    EXPECT_EQ(m, Matrix4x4::Identity());
}

TEST(GroundConform, ContourVertexHeightMatchesTheReferenceExactly)
{
    std::map<int, int> perMode;
    const int n = CountAndCheck("C", [&](const std::vector<std::string>& w) {
        // Words 3 to 8 fill the parameters, 9 and 10 name the two grids, 11 to 13 are the vertex
        // and 14 is the expected height.
        ContourParams p;
        p.footprintX = I(w[3]);
        p.footprintZ = I(w[4]);
        p.rotation = uint8_t(I(w[5]));
        p.baseHeight = I(w[6]);
        p.modelHeight = I(w[7]);
        p.surfaceOffset = I(w[8]);
        const HeightGrid& a = GroundFitCases().grids.at(I(w[9]));
        const HeightGrid& b = GroundFitCases().grids.at(I(w[10]));
        const float x = F(w[11]), y = F(w[12]), z = F(w[13]);
        const int32_t got = ContourVertexHeight(I(w[1]), I(w[2]), p, a, b, x, y, z);
        EXPECT_EQ(got, std::stoll(w[14])) << "mode " << w[1] << " grids " << w[9] << " " << w[10];
        // The result is an integer, so an unmoved vertex returns its y cut to int32_t; comparing
        // with the float itself would count 7.5 as moved.
        if (got != int32_t(y)) ++perMode[I(w[1])];
    });
    EXPECT_EQ(n, 1500);
    for (int mode : {1, 2, 4, 5}) EXPECT_GT(perMode[mode], 20) << "mode " << mode << " moves vertices";
    // Modes that never moved a vertex have no entry in the map, and the index operator then
    // supplies 0.
    for (int mode : {0, 3, 6}) EXPECT_EQ(perMode[mode], 0) << "mode " << mode << " keeps y";
}

TEST(GroundConform, ContourKeepsYWithoutGroundOrDivisor)
{
    const HeightGrid empty;
    const HeightGrid ground(3, std::vector<int32_t>(3, 1000));
    ContourParams p;
    p.modelHeight = 100;
    p.surfaceOffset = 50;
    // Modes 1, 2 and 5 need the first grid, modes 4 and 5 the second. Without it the vertex keeps
    // its height, 7.5 cut to 7.
    for (int mode : {1, 2, 5}) EXPECT_EQ(ContourVertexHeight(mode, 10, p, empty, ground, 0, 7.5f, 0), 7) << mode;
    for (int mode : {4, 5}) EXPECT_EQ(ContourVertexHeight(mode, 10, p, ground, empty, 0, 7.5f, 0), 7) << mode;
    ContourParams zero = p;
    // A zero model height or a zero second argument stops mode 2, and a zero surface offset stops
    // mode 5; each returns y instead of dividing by zero.
    zero.modelHeight = 0;
    EXPECT_EQ(ContourVertexHeight(2, 10, zero, ground, ground, 0, 7.5f, 0), 7);
    EXPECT_EQ(ContourVertexHeight(2, 0, p, ground, ground, 0, 7.5f, 0), 7);
    zero = p;
    zero.surfaceOffset = 0;
    EXPECT_EQ(ContourVertexHeight(5, 10, zero, ground, ground, 0, 7.5f, 0), 7);
    // The counterpart with nothing missing: the ground's 1000 is added to y, giving 1007.
    EXPECT_EQ(ContourVertexHeight(1, 10, p, ground, ground, 0, 7.5f, 0), 1007);
}

// The script's fitted model: one part, a piece, an emitter and an effector point.
void BuildFitModel(Model& model)
{
    // Points and their order must agree with the script, because the fitted heights are compared
    // by position in the output.
    test::AddPart(model, {{-300, 0, -200}, {250, 400, 100}, {0, 800, 0}, {511, 123.5f, -511}});
    test::AddPiece(model, {test::Billboard(10, 50, 20, 0, 0), test::Billboard(-400, 700, 300, 0, 0)});
    model.emitterPoints.push_back(
        test::Point(ModelParticlePoint::kEmitter, 1, {100, 10, 100, 0}, {-100, 20, 50, 0}, {0, 30, -60, 0}));
    model.effectorPoints.push_back(
        test::Point(ModelParticlePoint::kEffector, 2, {200, 40, -100, 0}, {200, 40, -100, 0}, {200, 40, -100, 0}));
    // Bounds are taken before any fitting; their top is 800, from the part's third vertex, and the
    // test below expects FitToGround to leave it there.
    model.ComputeBounds();
}

TEST(GroundConform, FitToGroundSetsEveryHeightAsTheScript)
{
    const int n = CountAndCheck("F", [&](const std::vector<std::string>& w) {
        // FitToGround changes heights in place, so every case needs a freshly built model.
        Model model;
        BuildFitModel(model);
        const HeightGrid& a = GroundFitCases().grids.at(I(w[7]));
        const HeightGrid& b = GroundFitCases().grids.at(I(w[8]));
        model.FitToGround(I(w[1]), I(w[2]), I(w[3]), I(w[4]), uint8_t(I(w[5])), a, b, I(w[6]));
        std::vector<float> got;
        // Heights are gathered in the script's output order: part, piece, emitter corners,
        // effector corners.
        for (const ModelPartPosition& p : model.parts[0]->geometry->positions) got.push_back(p.y);
        for (const BillboardVertex& v : model.pieces[0]->geometry->vertices) got.push_back(v.y);
        for (const ParticlePointCorner& c : model.emitterPoints[0]->corners) got.push_back(c.y);
        for (const ParticlePointCorner& c : model.effectorPoints[0]->corners) got.push_back(c.y);
        // Nine words, the kind and eight arguments, come before the heights. The sizes must agree
        // before the loop indexes w, or it could read past the end.
        ASSERT_EQ(got.size() + 9, w.size());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k], float(I(w[9 + k]))) << "type " << w[1] << " grids " << w[7] << " " << w[8] << " value " << k;
        }
        // Both geometries must be marked as modified in every case, whatever the fit type.
        EXPECT_EQ(model.parts[0]->geometry->modified, 1);
        EXPECT_EQ(model.pieces[0]->geometry->modified, 1);
        EXPECT_EQ(model.bounds.max.y, 800.0f) << "bounds unchanged";
    });
    EXPECT_EQ(n, 21);
}

TEST(GroundConform, FitToGroundMovesOnlyCornerAOfAnEffector)
{
    Model model;
    model.effectorPoints.push_back(test::Point(0, 2, {0, 5, 0, 0}, {0, 5, 0, 0}, {0, 5, 0, 0}));
    const HeightGrid ground(3, std::vector<int32_t>(3, 1000));
    model.FitToGround(1, 0, 0, 0, 0, ground, ground, 0);
    // All three corners start at the same point, yet only the first gains the ground's 1000: 5 +
    // 1000 = 1005.
    EXPECT_EQ(model.effectorPoints[0]->corners[0].y, 1005.0f);
    EXPECT_EQ(model.effectorPoints[0]->corners[1].y, 5.0f);
    EXPECT_EQ(model.effectorPoints[0]->corners[2].y, 5.0f);
}

}  // namespace
}  // namespace mrv
