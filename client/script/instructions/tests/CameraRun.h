// The camera instruction tests' fixture: the core instruction fixture whose client has a real
// world view (its scripted and orbit cameras), the real camera path set, a local player state
// the test gives or takes, a local player standing at a chosen point, and input, login and
// progress values the test sets. Expected values come from camera_cases.py or by hand.
#pragma once

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/camera/CameraPath.h"
#include "client/camera/TurnController.h"
#include "client/login/LoginRecords.h"
#include "client/scene/WorldViewModule.h"
#include "client/script/ScriptClientState.h"
#include "client/script/instructions/tests/InstructionRun.h"
#include "client/values/WorldPoint.h"

namespace mrv::test {

// A target standing still at a point.
class StandingTarget final : public ICameraTarget {
public:
    StandingTarget(int32_t level, const Vector3& position) : level(level), position(position) {}
    int32_t GetRefKind() const override { return -1; }
    int32_t GetRefId() const override { return -1; }
    int32_t GetLevel() const override { return level; }
    int32_t GetRenderLevel() const override { return level; }
    Vector3 GetLocalPosition() const override { return position; }
    Quaternion GetLocalRotation() const override { return Quaternion(); }

    int32_t level;
    Vector3 position;
};

class CameraState final : public ScriptClientState {
public:
    WorldViewModule* WorldView() override { return &view; }
    CameraPathSet* CameraPaths() override { return &paths; }
    const LoginFlagsRecord* LoginFlags() override { return flags.get(); }
    std::shared_ptr<ICameraTarget> LocalPlayer() override { return player; }
    const TurnController* LocalPlayerTurn() override { return player ? &turn : nullptr; }
    bool LocalPlayerMenuValue(int32_t& out) override
    {
        if (!player) return false;
        out = menuValue;
        return true;
    }
    uint32_t InputFlags() override { return inputFlags; }
    void MousePosition(float& x, float& y) override
    {
        x = mouseX;
        y = mouseY;
    }
    void MouseButtons(uint8_t (&out)[3]) override
    {
        for (int i = 0; i < 3; ++i) out[i] = buttons[i];
    }
    uint32_t TickCount() override { return ticks; }
    void ShaderPreloadProgress(int32_t& done, uint32_t& total) override
    {
        done = shadersDone;
        total = shaderCount;
    }

    WorldViewModule view;
    CameraPathSet paths;
    std::unique_ptr<LoginFlagsRecord> flags;
    std::shared_ptr<StandingTarget> player;
    TurnController turn;
    int32_t menuValue = 0;
    uint32_t inputFlags = 0;
    float mouseX = 0.0f, mouseY = 0.0f;
    uint8_t buttons[3] = {0, 0, 0};
    uint32_t ticks = 0;
    int32_t shadersDone = 0;
    uint32_t shaderCount = 0;
};

class CameraRun : public InstructionRun {
public:
    ScriptClientState* ClientState() override { return &world; }
    const LoginReplyRecord* LoginRecord() override { return login.get(); }

    // A local player state (the first login reply).
    void LogIn() { login = std::make_unique<LoginReplyRecord>(nullptr); }
    // The orbit camera follows a target at (1000, 0, 3000): both its channels hold targets.
    void Follow()
    {
        anchor = std::make_shared<StandingTarget>(0, Vector3(1000.0f, 0.0f, 3000.0f));
        world.view.GetOrbitCamera().AttachToTarget(anchor, false);
    }
    // The local player at level, (x, y, z).
    void PlacePlayer(int32_t level, float x, float y, float z)
    {
        world.player = std::make_shared<StandingTarget>(level, Vector3(x, y, z));
    }

    Camera& Scripted() { return world.view.GetCamera(); }
    OrbitCamera& Orbit() { return world.view.GetOrbitCamera(); }

    // The world point at string-stack entry index of the last run; false for another value.
    bool PointAt(uint32_t index, WorldPoint& out) { return ReadWorldPoint(LastState()->StringEntry(index), out); }

    CameraState world;
    std::unique_ptr<LoginReplyRecord> login;
    std::shared_ptr<StandingTarget> anchor;
};

// camera_cases.py's answer to one case: its numbers, or an empty list for "fail".
inline std::vector<double> CameraCase(const std::string& args)
{
    const std::string command = std::string(MRV_PYTHON) + " " + MRV_CAMERA_CASES + " " + args;
    std::vector<double> out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::string text;
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    ::pclose(pipe);
    std::istringstream in(text);
    for (double v; in >> v;) out.push_back(v);
    return out;
}

// Numbers for a command line, printed so that python reads back the same doubles.
inline std::string NumberArgs(std::initializer_list<double> values)
{
    std::string out;
    char text[64];
    for (double v : values) {
        std::snprintf(text, sizeof text, " %.17g", v);
        out += text;
    }
    return out;
}

}  // namespace mrv::test
