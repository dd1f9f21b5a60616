// Start-up and shutdown of the HAL's process-wide objects.
#include <gtest/gtest.h>

#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/ShaderProgramCache_OGL.h"
#include "hal/render/OGL/resources/Shader_OGL.h"
#include "hal/render/OGL/resources/SyncFence_OGL.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {
namespace {

// Starts and stops the process-wide caches, and exercises a shader cache, the text hash and the
// fence timeout on their own. InitialiseRenderHAL keeps existing objects when called again; after
// ShutdownRenderHAL the getters return null and a new start is possible. The first test ends with
// a shutdown because these objects outlive it.
TEST(HalGlobalsTest, InitialiseTwiceKeepsTheFirstObjects) {
    ShutdownRenderHAL();  // nothing there yet: does nothing
    EXPECT_EQ(VertexArrayCache_OGL::Get(), nullptr);
    HalPoolSizes params;
    InitialiseRenderHAL(params);
    ShaderObjectCache* vertex = GetShaderObjectCache(ShaderStage::Vertex);
    VertexArrayCache_OGL* arrays = VertexArrayCache_OGL::Get();
    DefaultRenderStates* states = GetDefaultRenderStates();
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(arrays, nullptr);
    ASSERT_NE(states, nullptr);
    ASSERT_NE(ShaderProgramCache_OGL::Get(), nullptr);
    ASSERT_NE(VertexLayoutRegistry::Get(), nullptr);
    // These capacities come from a default-constructed HalPoolSizes, so a changed default has to
    // be changed here too.
    EXPECT_EQ(GetShaderObjectCache(ShaderStage::Compute)->GetCapacity(), 32u);
    EXPECT_EQ(GetShaderObjectCache(ShaderStage::Fragment)->GetCapacity(), 512u);
    EXPECT_EQ(arrays->GetCapacity(), 2048u);
    EXPECT_EQ(VertexLayoutRegistry::Get()->GetCapacity(), 16u);
    EXPECT_EQ(ShaderProgramCache_OGL::Get()->GetCapacity(), 512u);
    InitialiseRenderHAL(params);
    // The addresses are compared because a second start that replaced the objects would leave
    // pointers fetched earlier dangling.
    EXPECT_EQ(GetShaderObjectCache(ShaderStage::Vertex), vertex);
    EXPECT_EQ(VertexArrayCache_OGL::Get(), arrays);
    EXPECT_EQ(GetDefaultRenderStates(), states);
    ShutdownRenderHAL();
    EXPECT_EQ(VertexArrayCache_OGL::Get(), nullptr);
    EXPECT_EQ(VertexLayoutRegistry::Get(), nullptr);
    EXPECT_EQ(ShaderProgramCache_OGL::Get(), nullptr);
    for (ShaderStage s : {ShaderStage::Vertex, ShaderStage::Fragment, ShaderStage::Compute}) {
        EXPECT_EQ(GetShaderObjectCache(s), nullptr);
    }
    EXPECT_EQ(GetDefaultRenderStates(), nullptr);
    InitialiseRenderHAL(params);  // and again after a shutdown
    EXPECT_NE(VertexArrayCache_OGL::Get(), nullptr);
    ShutdownRenderHAL();
}

TEST(HalGlobalsTest, ShaderCacheEntriesAndPlaceholders) {
    // No GL: placeholders compile nothing, and an entry goes when its last program lets go.
    ShaderObjectCache cache(ShaderStage::Vertex, 4);
    const std::string text = "void main() {}";
    const uint64_t hash = HashText32(text);
    ShaderHandle a = cache.AcquirePlaceholder(hash, text);
    ShaderHandle b = cache.AcquirePlaceholder(hash, text);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->IsPlaceholder());
    EXPECT_EQ(a->GetState(), ShaderState::Compiled);
    // Same hash, other text: another entry.
    ShaderHandle c = cache.AcquirePlaceholder(hash, text + " ");
    EXPECT_NE(a, c);
    EXPECT_EQ(cache.GetEntryCount(), 2u);
    ShaderHandle kept = cache.AcquirePlaceholder(hash, "unknown");
    // "unknown" raised the count from 2 to 3 and this brings it back to 2, which the check after
    // releasing a relies on.
    cache.Remove(hash, "unknown");
    cache.Release(hash, "unknown", kept);  // no entry: the caller keeps its handle
    EXPECT_NE(kept, nullptr);
    cache.Release(hash, text, a);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(cache.GetEntryCount(), 2u);  // b still holds it
    // This was the last handle on the first text, so its entry goes and the one for c remains.
    cache.Release(hash, text, b);
    EXPECT_EQ(cache.GetEntryCount(), 1u);
    // This is the shader's own Release, not the cache's: it empties the object that c still points
    // to.
    c->Release();
    EXPECT_EQ(c->GetGLName(), 0u);
    EXPECT_EQ(c->GetState(), ShaderState::Empty);
}

TEST(HalGlobalsTest, FnvHashesAndFenceTimeout) {
    EXPECT_EQ(HashText32("sSourceTex"), 0x6FD1C046u);
    EXPECT_EQ(HashText32(""), 0x811C9DC5u);
    // Milliseconds to nanoseconds: 100 * 1,000,000 = 100,000,000.
    EXPECT_EQ(FenceTimeoutNanoseconds(100.0f), 100000000ull);
}

}  // namespace
}  // namespace mrv
