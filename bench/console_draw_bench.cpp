// Console::Draw of an open console holding 1 MiB of output beside the same console holding 20
// lines, in alternation (vs_peer: the full console's time over the short one's). The walk over
// the output stops at the panel's top, so the two should cost about the same. Needs a display
// (scripts/with-display.sh).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "HalTestSupport.h"
#include "client/dev/console/Console.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/text/Batch2D.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/FreeTypeContext.h"
#include "client/text/TextRenderer.h"
#include "client/text/UiRenderParts.h"
#include "core/container/Packet.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal_bench_support.h"
#include "peer_ratio.h"

using namespace mrv;

namespace {

// Builds two consoles that share one font, text renderer and batch, and times a whole frame of
// each against the other. MakeConsole fills a console either up to a byte total or to a line
// count, and DrawFrame records its drawing into an off-screen target and waits for the replay.
// main prepares the device, renderer, font and target in the order they depend on each other,
// publishes them through g_device and g_scene, and releases them by hand before the device closes.
constexpr int32_t kWidth = 1280, kHeight = 720;

struct Scene {
    std::unique_ptr<SceneRenderer> renderer;
    RenderTargetHandle target;
    TextRenderer text;
    std::shared_ptr<Font> font;
    std::unique_ptr<Console> full, shortOne;
};

RenderDevice_OGL* g_device = nullptr;
Scene* g_scene = nullptr;

std::unique_ptr<Console> MakeConsole(Scene& scene, size_t bytes, int lines) {
    ConsoleSetup setup;
    // Gives the console a fixed screen size without asking a window for it.
    setup.backBufferSize = [](int32_t& w, int32_t& h) {
        w = kWidth;
        h = kHeight;
    };
    setup.batch = scene.renderer->GetBatch2D();
    setup.textRenderer = &scene.text;
    auto console = std::make_unique<Console>(setup);
    console->SetFont(scene.font);
    console->Toggle();
    size_t added = 0;
    // Runs until both limits are met, and callers leave one at zero. With 1 MiB and 0 it stops on
    // bytes; with 0 and 20 it stops after 20 lines.
    for (int i = 0; added < bytes || i < lines; ++i) {
        if (bytes == 0 && i >= lines) break;
        const std::string line = "output line " + std::to_string(i) + " with some words to wrap and draw";
        console->AddLine(line, Result);
        // Counts the text alone. A line is 45 characters plus the digits of i, so 1 MiB takes
        // about 21,000 lines.
        added += line.size();
    }
    return console;
}

void DrawFrame(Console& console) {
    DeferredRenderContext_OGL* c = g_device->GetMainContext();
    Batch2D& batch = *g_scene->renderer->GetBatch2D();
    c->BeginFrame();
    RenderItem item;
    SetRenderTarget(*item.GetTargetSetup(), g_scene->target.get());
    batch.PushRenderItem(item);
    console.Draw(0);
    batch.PopRenderItem();
    c->EndFrame();
    g_scene->renderer->FlushFrame();
    // The empty command waits for the frame's replay, so one console's work cannot spill into the
    // time measured for the other.
    c->ExecuteAndWait([](DeferredRenderContext_OGL&) {});
}

void BM_ConsoleDrawFullBesideShort(benchmark::State& state) {
    bench::RunBesidePeer(
        state, 20, [] { DrawFrame(*g_scene->full); }, [] { DrawFrame(*g_scene->shortOne); });
}

// Manual time makes the benchmark report what RunBesidePeer measured instead of the whole loop
// with both sides in it.
BENCHMARK(BM_ConsoleDrawFullBesideShort)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    std::unique_ptr<RenderDevice_OGL> device = bench::OpenDeferringDevice(exitCode);
    if (!device) {
        return exitCode;
    }
    g_device = device.get();
    InitialiseRenderHAL(HalPoolSizes());
    {
        // Declared before the scene, so it is destroyed after it and outlives the face opened from
        // it.
        FreeTypeLibrary library;
        if (!CreateFreeTypeLibrary(library)) return 2;
        Scene scene;
        g_scene = &scene;
        scene.renderer = std::make_unique<SceneRenderer>(
            nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{}, 0, 1, 1);
        for (uint8_t bit : {EFFECT_DIFFUSE_MAP, EFFECT_GUI_MIPMAP, EFFECT_VERTEX_TRANSFORMS2D, EFFECT_VERTEX_COLOUR}) {
            scene.renderer->EffectBlocks().SetEnabled(bit, true);
        }
        InstallUiRenderParts(*scene.renderer);
        scene.renderer->GetBatch2D()->SetTargetMode(2, kWidth, kHeight);
        // A plain pointer into the renderer: the text renderer must not draw once scene.renderer
        // has been reset.
        scene.text.m_batch = scene.renderer->GetBatch2D();
        TextureManager& textures = scene.renderer->Textures();
        textures.BindArchive(&textures, nullptr, nullptr);
        auto face = std::make_shared<FontFace>();
        const uint8_t recordBytes[] = {2, 0, 0, 0, 0, 12};
        // Decode reads from a packet, so the bytes are copied into one first; a refused record
        // ends the program with code 2.
        PacketT record(sizeof recordBytes);
        std::memcpy(record.Data(), recordBytes, sizeof recordBytes);
        if (!face->Decode(0, record)) return 2;
        std::ifstream in(MRV_DEJAVU_SANS, std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto bytes = std::make_shared<PacketT>(file.size());
        std::memcpy(bytes->Data(), file.data(), file.size());
        // The FreeType face goes in before BuildGlyphs, and the Font is made from the finished
        // face.
        face->InstallFace(FreeTypeFace::Open(library, 0, bytes, 12));
        face->BuildGlyphs();
        scene.font = std::make_shared<Font>(&textures, face, nullptr);
        scene.target = MakeSharedRenderTarget();
        TextureDesc colour;
        colour.width = kWidth;
        colour.height = kHeight;
        colour.format = 7;
        scene.target->Create("Bench", GL_TEXTURE_2D, &colour, 1, nullptr, 0);
        // Made last, because MakeConsole takes the batch and the font from the scene, and the font
        // would still be empty earlier.
        scene.full = MakeConsole(scene, Console::kMaxOutputBytes, 0);
        scene.shortOne = MakeConsole(scene, 0, 20);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        // The consoles go first, as they use the font and the batch. ResetPages must come before
        // the renderer's reset, because textures is a reference into that renderer.
        scene.full.reset();
        scene.shortOne.reset();
        scene.font.reset();
        textures.ResetPages();
        scene.renderer.reset();
        scene.target.reset();
        g_scene = nullptr;
    }
    // Runs the HAL shutdown as a command and waits for it, since the device must still be there to
    // execute it.
    device->GetMainContext()->ExecuteAndWait([](DeferredRenderContext_OGL&) { ShutdownRenderHAL(); });
    ReleasePoolRenderContexts();
    device.reset();
    return 0;
}
