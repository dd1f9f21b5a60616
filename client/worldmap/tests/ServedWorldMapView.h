// The standard set's world map served by the loopback content server: the definitions loaded,
// the areas read, a font registry and text renderer over the 2-D batch fixture's scene renderer,
// and a view over the areas.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Batch2DTestSupport.h"
#include "client/config/ArchiveStoreSource.h"
#include "client/config/DefinitionManager.h"
#include "client/config/LoadJobs.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/text/Font.h"
#include "client/text/FontRegistry.h"
#include "client/text/FreeTypeContext.h"
#include "client/text/TextRenderer.h"
#include "client/worldmap/WorldMapView.h"
#include "core/tests/TestTools.h"

namespace mrv::test {

struct ServedAreaSource final : IWorldMapAreaSource {
    WorldMapAreaList list;
    const WorldMapAreaList& WorldMapAreas() const override { return list; }
};

// The standard set served with the content server's switches, the definitions loaded, the
// areas read, a font registry and text renderer over the scene renderer, and a view of map 0.
class ServedView : public Batch2DFixture {
protected:
    void Serve(const std::vector<std::string>& switches)
    {
        ASSERT_TRUE(CreateFreeTypeLibrary(freeType));
        m_renderer->Textures().BindArchive(&m_renderer->Textures(), nullptr, nullptr);
        ASSERT_TRUE(server.Start(switches, MRV_CONTENT_STANDARD_DIR));
        harness = std::make_unique<StoreWithWorker>(server);
        source = std::make_unique<ArchiveStoreSource>(*harness->store);
        definitions = std::make_unique<DefinitionManager>(*source, &language, nullptr, true, nullptr,
                                                          MakeStartupCachingModes(), true);
        ASSERT_TRUE(harness->TickUntil([&] {
            definitions->Update();
            return definitions->IsLoadingComplete();
        }, 30000));
        areas.list.Init(harness->store.get());
        ASSERT_TRUE(harness->TickUntil([&] { return WorldMapAreaLoader::Run(areas.list) == ArchiveStatus::Ready; }));
        DefinitionManager* d = definitions.get();
        fonts = std::make_unique<FontRegistry>(&m_renderer->Textures(), harness->store.get(),
                                               [d](int32_t id) { return d->GetFontMetrics(id); });
        text.m_batch = m_batch;
        view = std::make_unique<WorldMapView>(m_renderer.get(), &areas, definitions.get(), harness->store.get(),
                                              fonts.get(), &text);
    }
    void TearDown() override
    {
        view.reset();
        fonts.reset();
        m_renderer->Textures().ResetPages();
        definitions.reset();
        source.reset();
        harness.reset();
        Batch2DFixture::TearDown();
    }
    // One view update with a store tick before it; the progress is recorded when it changes.
    void Step()
    {
        harness->Tick();
        definitions->Update();
        const int32_t before = view->loadState;
        view->Update(player, nullptr, includeRestricted);
        EXPECT_LE(view->loadState - before, 1) << "one stage per update";
        if (progress.empty() || progress.back() != view->GetLoadProgress()) progress.push_back(view->GetLoadProgress());
    }
    bool StepUntil(int32_t state, int limitMs = 20000)
    {
        return WaitFor([&] {
            Step();
            return view->loadState == state;
        }, limitMs);
    }
    // Steps for a while (bounded, not timed against) and tells whether the state held.
    bool Holds(int32_t state)
    {
        for (int i = 0; i < 100; ++i) {
            Step();
            if (view->loadState != state) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    std::vector<Pixel> LoadingScreen(int32_t languageIndex, int32_t fontId)
    {
        Frame([&](Batch2D& batch) { view->DrawLoadingScreen(batch, 0, 0, kSize, kSize, languageIndex, fontId); });
        return Pixels();
    }

    FreeTypeLibrary freeType;
    ContentServerProcess server;
    std::unique_ptr<StoreWithWorker> harness;
    std::unique_ptr<ArchiveStoreSource> source;
    int32_t language = 0;
    std::unique_ptr<DefinitionManager> definitions;
    ServedAreaSource areas;
    std::unique_ptr<FontRegistry> fonts;
    TextRenderer text;
    std::unique_ptr<WorldMapView> view;
    WorldMapPosition player{0, 3150, 3300};
    bool includeRestricted = true;
    std::vector<int32_t> progress;
};

}  // namespace mrv::test
