// The fly camera over 1,000 frames of seeded mixed input against free_camera_reference.py, which
// works the same frames from the description in single precision. The input reaches the
// controller through the input layer's entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/input/Input.h"
#include "client/camera/FreeCamera.h"

namespace mrv {
namespace {

// Bit k of a frame's key mask stands for kKeyCodes[k], and bit b of its button mask for
// kButtonCodes[b]. The order of both arrays is therefore part of the script's output format:
// moving an entry sends the wrong key without any parse error.
constexpr std::array<int, 9> kKeyCodes{0, 1, 2, 13, 24, 27, 49, 58, 59};
constexpr std::array<int, 5> kButtonCodes{8, 9, 12, 13, 14};

// One output line of the script, with the input before the bar and the expected state after it. A
// default Frame has nothing pressed, so the test can use one as the predecessor of frame 0.
struct Frame {
    float dt = 0.0f;
    uint32_t keys = 0, buttons = 0;
    std::array<int, 4> axes{};
    std::array<int, 2> triggers{};
    int mouse = 0;
    float mx = 0.0f, my = 0.0f;
    std::array<double, 11> expected{};
};

// Gives an empty list when the pipe can't be opened, the script exits with an error or a line
// doesn't parse, so the caller's size check also catches these failures.
std::vector<Frame> ReferenceFrames()
{
    const std::string command =
        "python3 " MRV_SOURCE_DIR "/client/camera/tests/free_camera_reference.py";
    std::vector<Frame> frames;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return frames;
    std::string text;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    if (pclose(pipe) != 0) return {};
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        Frame frame;
        std::string bar;
        in >> frame.dt >> frame.keys >> frame.buttons;
        for (int& a : frame.axes) in >> a;
        for (int& t : frame.triggers) in >> t;
        in >> frame.mouse >> frame.mx >> frame.my >> bar;
        for (double& e : frame.expected) in >> e;
        // A failed read leaves the stream failed, so one test after the last value covers the
        // whole line. The bar check catches a wrong number of input columns.
        if (!in || bar != "|") return {};
        frames.push_back(frame);
    }
    return frames;
}

TEST(FreeCameraReference, ThousandMixedFramesMatchTheReference)
{
    const std::vector<Frame> frames = ReferenceFrames();
    ASSERT_EQ(frames.size(), 1000u);
    ResetInputStateForTests();
    Input input;
    FreeCamera camera;
    FreeCameraController controller;
    controller.Attach(&camera);
    Frame previous;
    double reach = 1.0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        for (size_t k = 0; k < kKeyCodes.size(); ++k) {
            // Shifting binds tighter than &, so this is (keys >> k) & 1: keys = 5 means codes 0
            // and 2 are down. Keys are sent only when they change, while buttons, axes and
            // triggers are sent again each frame.
            const bool now = (f.keys >> k & 1) != 0, before = (previous.keys >> k & 1) != 0;
            if (now && !before) input.OnKeyDown(kKeyCodes[k]);
            if (!now && before) input.OnKeyUp(kKeyCodes[k]);
        }
        for (size_t b = 0; b < kButtonCodes.size(); ++b) {
            input.OnControllerButton(0, kButtonCodes[b], (f.buttons >> b & 1) != 0);
        }
        for (int a = 0; a < 4; ++a) input.OnControllerAxis(0, a, int16_t(f.axes[size_t(a)]));
        for (int t = 0; t < 2; ++t) input.OnControllerTrigger(0, t, uint8_t(f.triggers[size_t(t)]));
        input.OnMouseMoved(f.mx, f.my);
        if (f.mouse != 0 && previous.mouse == 0) input.OnOtherMouseDown(f.mx, f.my);
        if (f.mouse == 0 && previous.mouse != 0) input.OnOtherMouseUp(f.mx, f.my);
        controller.Apply(f.dt);
        previous = f;

        const float got[11] = {camera.m_position.x, camera.m_position.y, camera.m_position.z,
                               camera.m_yaw,        camera.m_pitch,      camera.m_roll,
                               camera.m_rotation.x, camera.m_rotation.y, camera.m_rotation.z,
                               camera.m_rotation.w, controller.m_moveSpeed};
        // Positions to 1e-5 of the distance flown so far, the rest to 1e-5.
        for (int p = 0; p < 3; ++p) reach = std::max(reach, std::fabs(f.expected[size_t(p)]));
        for (int v = 0; v < 11; ++v) {
            // The move speed gets a relative tolerance too: an expected 2048 allows 0.02048.
            // Position error builds up over the flight, so it's measured against the largest
            // coordinate so far, even after the camera has come back near the origin.
            const double scale = v < 3 ? reach : std::max(1.0, std::fabs(f.expected[size_t(v)]));
            ASSERT_NEAR(got[v], f.expected[size_t(v)], 1e-5 * scale) << "value " << v;
        }
    }
    ResetInputStateForTests();
}

}  // namespace
}  // namespace mrv
