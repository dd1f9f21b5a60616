// The cameras of a cube captured around a view turn with the view: for views of several
// orientations, every face's view and projection matrices equal cube_face_reference.py's, which
// works them out from the view's quaternion on its own. The square capture's faces stay fixed
// whatever the view.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>

#include "client/camera/SceneCamera.h"
#include "client/scene/world/SceneJobSet.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

struct ViewCase {
    const char* name;
    Quaternion orientation;
    Vector3 point;
    float aspect;
    float nearDistance;
    float farDistance;
};

ViewCamera ViewOf(const Quaternion& orientation, const Vector3& point) {
    SceneCamera camera(kProjectionPerspective);
    camera.m_rotation = orientation;
    camera.m_position = point;
    camera.m_fieldOfView = 1.0f;
    camera.m_aspect = 1.5f;
    camera.m_near = 20.0f;
    camera.m_far = 9000.0f;
    ViewCamera view;
    view.SetFromCamera(camera);
    return view;
}

std::string Args(const ViewCase& c) {
    std::ostringstream out;
    out.precision(9);
    out << c.orientation.x << ' ' << c.orientation.y << ' ' << c.orientation.z << ' ' << c.orientation.w;
    return out.str();
}

// Six rows of 32 values: face k's view, then its projection.
std::array<std::array<double, 32>, 6> Expected(const ViewCase& c) {
    std::ostringstream command;
    command.precision(9);
    command << MRV_PYTHON << ' ' << MRV_TEST_SOURCE_DIR << "/tests/cube_face_reference.py matrices " << Args(c) << ' '
            << c.point.x << ' ' << c.point.y << ' ' << c.point.z << ' ' << c.aspect << ' ' << c.nearDistance << ' '
            << c.farDistance;
    int status = -1;
    std::istringstream lines(test::RunCommand(command.str(), &status));
    EXPECT_EQ(status, 0);
    std::array<std::array<double, 32>, 6> out{};
    for (int k = 0; k < 6; ++k) {
        int face = -1;
        lines >> face;
        EXPECT_EQ(face, k);
        for (double& v : out[size_t(k)]) lines >> v;
    }
    EXPECT_TRUE(bool(lines)) << c.name;
    return out;
}

const ViewCase kCases[] = {
    {"level", {0.0f, 0.0f, 0.0f, 1.0f}, {100.0f, 6000.0f, -300.0f}, 1.0f, 50.0f, 30000.0f},
    {"looking down", {-0.70710677f, -0.0f, 0.0f, -0.70710677f}, {1000.0f, 6000.0f, 1000.0f}, 1.0f, 50.0f, 30000.0f},
    {"yawed a quarter", {0.0f, 0.70710677f, 0.0f, 0.70710677f}, {-2500.0f, 300.0f, 7000.0f}, 1.0f, 460.0f, 12000.0f},
    // (1, 2, 3, 4) / sqrt(30): no axis of the view along a world axis.
    {"oblique", {0.18257419f, 0.36514837f, 0.54772256f, 0.73029674f}, {12.5f, 4000.0f, 99.0f}, 1.0f, 100.0f,
     65536.0f},
    {"a third about a diagonal, wide", {-0.5f, 0.5f, -0.5f, 0.5f}, {0.0f, 0.0f, 0.0f}, 2.0f, 1.0f, 100.0f},
};

TEST(CubeFaceCamera, EveryFaceTurnsWithTheView) {
    for (const ViewCase& c : kCases) {
        const ViewCamera view = ViewOf(c.orientation, c.point);
        const auto expected = Expected(c);
        for (uint32_t face = 0; face < 6; ++face) {
            const ViewCamera camera =
                SceneJobSet::CubeFaceCamera(view, c.point, face, c.aspect, c.nearDistance, c.farDistance);
            for (int i = 0; i < 16; ++i) {
                // The translation row carries the point's size; the rotation rows are unit.
                const double scale = i >= 12 ? 1e-5 * (1.0 + std::fabs(expected[face][size_t(i)])) : 2e-5;
                EXPECT_NEAR(camera.view.m[i], expected[face][size_t(i)], scale)
                    << c.name << " face " << face << " view " << i;
                EXPECT_NEAR(camera.projection.m[i], expected[face][size_t(16 + i)],
                            1e-5 * (1.0 + std::fabs(expected[face][size_t(16 + i)])))
                    << c.name << " face " << face << " projection " << i;
            }
            EXPECT_EQ(camera.position, c.point) << c.name;
            EXPECT_EQ(camera.nearClip, c.nearDistance) << c.name;
            EXPECT_EQ(camera.farClip, c.farDistance) << c.name;
        }
    }
}

TEST(CubeFaceCamera, TheViewsOrientationComesBackFromItsMatrix) {
    for (const ViewCase& c : kCases) {
        const Quaternion q = SceneJobSet::ViewOrientation(ViewOf(c.orientation, c.point));
        // q and -q are one rotation.
        const float sign = q.x * c.orientation.x + q.y * c.orientation.y + q.z * c.orientation.z +
                                       q.w * c.orientation.w <
                                   0.0f
                               ? -1.0f
                               : 1.0f;
        EXPECT_NEAR(sign * q.x, c.orientation.x, 1e-5f) << c.name;
        EXPECT_NEAR(sign * q.y, c.orientation.y, 1e-5f) << c.name;
        EXPECT_NEAR(sign * q.z, c.orientation.z, 1e-5f) << c.name;
        EXPECT_NEAR(sign * q.w, c.orientation.w, 1e-5f) << c.name;
    }
}

TEST(CubeFaceCamera, TheSquareCapturesFacesDoNotTurn) {
    // The square capture's faces keep the fixed orientations: the level view's cube faces are
    // the square faces with the two z faces exchanged, and the square faces never see a view.
    const ViewCase& level = kCases[0];
    const auto expected = Expected(level);
    const uint32_t squareFace[6] = {0, 1, 2, 3, 5, 4};
    for (uint32_t face = 0; face < 6; ++face) {
        const ViewCamera camera = SceneJobSet::FaceCamera(level.point, squareFace[face], 384, 64);
        for (int i = 0; i < 16; ++i) {
            const double scale = i >= 12 ? 1e-5 * (1.0 + std::fabs(expected[face][size_t(i)])) : 2e-5;
            EXPECT_NEAR(camera.view.m[i], expected[face][size_t(i)], scale) << "face " << face << " view " << i;
        }
    }
}

}  // namespace
}  // namespace mrv
