// Model component data: the replacement arrays and dropping the built models, also on a device
// loss through the render device's notification.
#include <gtest/gtest.h>

#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/definitionmodels/DefinitionModelBuild.h"
#include "client/renderer/models/Model.h"
#include "client/ui/components/AnimationRequest.h"
#include "client/ui/components/ModelData.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

class ModelView : public ModelData {
public:
    ModelView() : ModelData(nullptr, 0) {}
    void HandleInput(ComponentInput&, int32_t, int32_t) override {}
    void Draw(ComponentDrawArgs&) override {}

    // A build in flight: a model job submitted to workers that never run it, so the handle
    // keeps the job and the model it builds into.
    void Build()
    {
        std::vector<ModelRequest> inputs;
        SubmitModelJob(workers, CreateDefinitionModelJob(0, 4, nullptr, inputs, {1}), modelHandles);
        drawnModel = std::make_shared<Model>();
        pendingAnimation = std::make_shared<AnimationRequest>(1);
        rebuildModel = 0;
        resyncAnimation = 0;
    }
    bool HasBuiltModels() const { return modelHandles.job != nullptr || modelHandles.result != nullptr; }

    AssetWorkerPool workers{nullptr, nullptr, 0, 0, AssetWorkerPool::kNoLimit};
};

TEST(ModelData, Recolour)
{
    ModelView view;
    view.Build();
    view.SetRecolour(16, 1, 2);
    EXPECT_FALSE(view.recolourFind.HasStorage());
    EXPECT_FALSE(view.recolourReplace.HasStorage());
    EXPECT_TRUE(view.HasBuiltModels());

    view.SetRecolour(3, 0x1234, 0x5678);
    ASSERT_EQ(view.recolourFind.count, 16u);
    ASSERT_EQ(view.recolourReplace.count, 16u);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(view.recolourFind.values[i], i == 3 ? 0x1234 : 0) << i;
        EXPECT_EQ(view.recolourReplace.values[i], i == 3 ? 0x5678 : 0) << i;
    }
    EXPECT_FALSE(view.HasBuiltModels());
    EXPECT_EQ(view.pendingAnimation, nullptr);
    EXPECT_NE(view.drawnModel, nullptr);  // the drawn copy stays until the next build
    EXPECT_EQ(view.rebuildModel, 1);
    EXPECT_EQ(view.resyncAnimation, 1);
    EXPECT_FALSE(view.retextureFind.HasStorage());
}

TEST(ModelData, Retexture)
{
    ModelView view;
    view.Build();
    view.SetRetexture(0, 0xFFFF, 5);
    ASSERT_TRUE(view.retextureFind.HasStorage());
    ASSERT_TRUE(view.retextureReplace.HasStorage());
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(view.retextureFind.values[i], 0);
    EXPECT_TRUE(view.HasBuiltModels());
    EXPECT_EQ(view.rebuildModel, 0);

    view.SetRetexture(1, 3, 0xFFFF);  // replace out of range
    EXPECT_EQ(view.retextureFind.values[1], 0);
    EXPECT_TRUE(view.HasBuiltModels());

    view.SetRetexture(0, 10, -1);
    EXPECT_EQ(view.retextureFind.values[0], 10);
    EXPECT_EQ(view.retextureReplace.values[0], 0xFFFF);
    EXPECT_FALSE(view.HasBuiltModels());
    EXPECT_EQ(view.rebuildModel, 1);
}

TEST(ModelData, DropAndReset)
{
    ModelView view;
    view.Build();
    view.OnDeviceReset(1);
    EXPECT_TRUE(view.HasBuiltModels());
    view.OnDeviceReset(0);
    EXPECT_FALSE(view.HasBuiltModels());
    EXPECT_EQ(view.drawnModel, nullptr);
    EXPECT_EQ(view.rebuildModel, 1);
}

TEST(ModelDataDevice, DeviceLossDropsTheModels)
{
    // A device without GL objects walks its listeners all the same.
    auto device = std::make_unique<RenderDevice_OGL>();
    ModelView view;
    view.Register(kDeviceGroupDefault);
    ASSERT_TRUE(view.IsRegistered());
    view.Build();
    device->NotifyDeviceLost();
    EXPECT_FALSE(view.HasBuiltModels());
    EXPECT_EQ(view.drawnModel, nullptr);
    EXPECT_EQ(view.rebuildModel, 1);
    EXPECT_EQ(view.resyncAnimation, 1);
    view.Unregister();
}

}  // namespace
}  // namespace mrv
