// A graphics application with a null device and its own input, for tests that open real
// windows.
#pragma once

#include <memory>

#include "app/GraphicsApp.h"
#include "app/input/Input.h"
#include "client/app/tests/ClientTestSupport.h"

namespace mrv::test {

class WindowTestApp final : public GraphicsApp {
public:
    WindowTestApp() : GraphicsApp(std::make_unique<NullDevice>()) {}
    void Tick(bool) override {}
    void Render(float, float) override {}
    void OnDeviceLost() override {}
    void OnDeviceReset(int32_t) override {}
    Input* GetInput() override { return &input; }
    Input input;
};

}  // namespace mrv::test
