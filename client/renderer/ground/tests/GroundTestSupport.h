// The ground device tests' suite base: one Mesa device with the ground layouts for the suite.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "client/renderer/core/MaterialRenderState.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv::test {

class GroundDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (InitHalTestProcess()) s_device = MakeDevice(false);
        if (s_device) {
            s_resources = std::make_unique<GroundTileRenderResources>();
            s_resources->CreateLayouts();
        }
    }
    static void TearDownTestSuite() {
        s_resources.reset();
        s_device.reset();
    }
    void SetUp() override { ASSERT_NE(s_device, nullptr) << "no GL device"; }

    static inline std::unique_ptr<RenderDevice_OGL> s_device;
    static inline std::unique_ptr<GroundTileRenderResources> s_resources;
};

}  // namespace mrv::test
