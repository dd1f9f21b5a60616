// Test helper: a scene renderer that can take models (its material table filled from no
// definitions, the renderer definitions marked published) on the test's Mesa device; the
// published count is restored when it goes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "client/renderer/RendererDefinitionTable.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/materials/MaterialDefinition.h"

namespace mrv::test {

struct ModelBuildRenderer {
    ModelBuildRenderer()
        : renderer(std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1)),
          published(RendererDefinitionList::Instance().publishedCount.exchange(1))
    {
        renderer->Materials().Fill(MaterialDefinitionList(nullptr, nullptr));
    }
    ~ModelBuildRenderer()
    {
        RendererDefinitionList::Instance().publishedCount.store(published);
        renderer.reset();
    }
    ModelBuildRenderer(const ModelBuildRenderer&) = delete;
    ModelBuildRenderer& operator=(const ModelBuildRenderer&) = delete;

    // Whether models can be built: false makes the renderer definitions unpublished.
    static void SetPublished(bool on) { RendererDefinitionList::Instance().publishedCount.store(on ? 1 : 0); }

    std::unique_ptr<SceneRenderer> renderer;
    uint32_t published;
};

}  // namespace mrv::test
