// The light intensities of a map square's grid as a real program holds them: the square's tick
// builds the grid of its lights and hands their intensities to the grid block, the block binds
// them, and glGetUniformfv reads "uPointLightData" back element by element.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>
#include <string>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/MapSquareLightGrids.h"
#include "client/renderer/lighting/PointLight.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

const char* const kVertex = "attribute vec3 aPos;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n}\n";

// Every element is read, so that the whole array stays active.
const char* const kFragment =
    "uniform float uPointLightData[256];\n"
    "uniform sampler2D uPointLightIndicesMap;\n"
    "uniform float uPointLightIndicesLevel;\n"
    "uniform vec4 uPointLightIndicesClampLimits;\n"
    "void main()\n{\n"
    "    float s = 0.0;\n"
    "    for (int i = 0; i < 256; ++i) s += uPointLightData[i];\n"
    "    gl_FragColor = texture(uPointLightIndicesMap, vec2(0.5)) * s + uPointLightIndicesClampLimits *\n"
    "                   uPointLightIndicesLevel;\n"
    "}\n";

class LightDataReadbackGL : public test::HalDeviceSuite {
protected:
    void SetUp() override
    {
        MapSquareLightGrids::Entries().clear();
        renderer = test::MakeBareRenderer();
        const std::string vs = BuildGLSLHeader(GL_VERTEX_SHADER).str() + kVertex;
        const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + kFragment;
        ASSERT_TRUE(program.CreateFromSource(vs, fs, quad.layout, 0)) << program.GetLastError();
        program.WaitUntilReady();
        ASSERT_EQ(program.GetState(), ProgramState::Ready) << program.GetLastError();
    }
    void TearDown() override
    {
        if (square) square->ReleaseLights();
        square.reset();
        renderer.reset();
        MapSquareLightGrids::Entries().clear();
    }

    // A light of the square over tile (tx, tz).
    std::shared_ptr<PointLightEntity> Light(int32_t tx, int32_t tz, float intensity)
    {
        auto record = std::make_shared<PointLight>();
        record->level = 0;
        record->x = float(tx * 512 + 256);
        record->z = float(tz * 512 + 256);
        record->range = 512;
        auto entity = std::make_shared<PointLightEntity>();
        entity->light = record;
        entity->range = 512;
        entity->currentIntensity = intensity;
        return entity;
    }
    // Element i of the bound array, read from the program object.
    float Element(int32_t i)
    {
        const std::string name = "uPointLightData[" + std::to_string(i) + "]";
        const GLint at = glGetUniformLocation(program.GetProgramName(), name.c_str());
        EXPECT_GE(at, 0) << name;
        float value = -12345.0f;
        glGetUniformfv(program.GetProgramName(), at, &value);
        return value;
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::shared_ptr<MapSquare> square;
    test::ColourQuad quad{-1, -1, 1, 1, 0, 0, 0};
    ShaderProgram_OGL program{"LightDataReadback"};
};

TEST_F(LightDataReadbackGL, EachArrayEntryReadsBackAsItsGridLightsIntensityAfterEveryTick)
{
    square = MapSquare::Create(new SceneNode(8), nullptr, 3, 4, nullptr);
    ASSERT_NE(square, nullptr);
    // Grid light k is the square's k-th light (1-based); entry 0 is "no light".
    const std::vector<float> first{0.25f, 0.75f, 1.5f, 0.125f};
    for (size_t i = 0; i < first.size(); ++i) square->activeLights.push_back(Light(int32_t(4 + 3 * i), 9, first[i]));
    square->gridDirty = true;
    square->UpdateLightIntensities(renderer.get(), 5);
    ASSERT_NE(square->lightGrid, nullptr);
    ASSERT_NE(square->lightGrid->block, nullptr);
    MapSquareLightGridBlock& block = *square->lightGrid->block;
    ASSERT_NE(block.texture, nullptr) << "the grid texture is made on the build";

    RenderItem item;
    block.Bind(item, Context(), program);
    EXPECT_EQ(Element(0), 0.0f);
    for (size_t k = 1; k <= first.size(); ++k) EXPECT_EQ(Element(int32_t(k)), first[k - 1]) << "grid light " << k;
    EXPECT_EQ(Element(int32_t(first.size()) + 1), 0.0f) << "past the last light";

    // The next tick's intensities replace them; the second light changes every tick.
    const std::vector<float> second{0.5f, 2.0f, 0.0f, 1.0f};
    for (size_t i = 0; i < second.size(); ++i) square->activeLights[i]->currentIntensity = second[i];
    square->activeLights[1]->changesEachTick = 1;
    square->UpdateLightIntensities(renderer.get(), 6);
    ASSERT_NE(square->lightGrid->block, nullptr);
    RenderItem again;
    square->lightGrid->block->Bind(again, Context(), program);
    EXPECT_EQ(Element(0), 0.0f);
    for (size_t k = 1; k <= second.size(); ++k) EXPECT_EQ(Element(int32_t(k)), second[k - 1]) << "grid light " << k;
}

}  // namespace
}  // namespace mrv
