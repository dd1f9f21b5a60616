/*
 * Draws one client frame: the world, the interface tree over it, the texts on top, then warm-up
 * work for the scene. RenderFrame sets the order and the other methods are its steps, sharing the
 * service table, the loading-message flags and the single status line shown by the tooltip box.
 * The loading message is checked before the interface passes, since it decides whether the
 * component tree is drawn at all. Status lines compete by kind. From BeginPicture to EndPicture
 * the batch's draws and the clears made here are counted and hashed into a key for the finished
 * picture.
 */
#include "client/ui/ScreenRenderer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/prefs/DisplayModes.h"
#include "client/prefs/PreferenceOptions.h"
#include "client/renderer/SceneRenderer.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/SceneJobSet.h"
#include "client/scene/world/WorldScene.h"
#include "client/text/Batch2D.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/Component.h"
#include "client/ui/components/Interface.h"
#include "core/log/Logger.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {
// Main state numbers compared in OnMainStateChange, except kLoading, which serves here just as the
// key for the loading text in InterfaceManager::StatusText.
constexpr int32_t kLoginScreen = 10;
constexpr int32_t kLobby = 20;
constexpr int32_t kWorld = 30;
constexpr int32_t kWorldSwitch = 37;
constexpr int32_t kLoading = 40;
constexpr uint32_t kGlTexture2D = 0x0DE1;
constexpr int32_t kRgba8 = 7;

int32_t RoundHalfAway(float value) { return int32_t(value + (value < 0.0f ? -0.5f : 0.5f)); }

// Null while there is no render device, so callers test the result and skip their drawing.
DeferredRenderContext_OGL* MainContext()
{
    RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr ? device->GetMainContext() : nullptr;
}

// The batch's scope for one drawing pass: the frame's item pushed, popped (two flushes) at the
// end.
class ItemScope {
public:
    ItemScope(Batch2D& batch, const RenderItem& item) : m_batch(batch) { m_batch.PushRenderItem(item); }
    // The flush comes before the pop so that quads still queued go into this item. The item is
    // held by the batch's stack until then, so declare it before the scope and reset it after the
    // scope has closed.
    ~ItemScope()
    {
        m_batch.Flush();
        m_batch.PopRenderItem();
    }
    ItemScope(const ItemScope&) = delete;
    ItemScope& operator=(const ItemScope&) = delete;

private:
    Batch2D& m_batch;
};

void SetSingleViewport(RenderTargetSetup& setup, int32_t width, int32_t height)
{
    // Clearing first matters because DrawInterfacePasses reuses one item for two passes of
    // different size; the old viewport must not stay in the list.
    setup.m_viewports.Clear();
    setup.m_viewports.PushBack(Viewport{0, 0, width, height, 0.0f, 1.0f});
}

// The batch in the target mode and size; the viewport again when either changed.
void PutTarget(Batch2D& batch, int32_t mode, int32_t width, int32_t height)
{
    if (batch.TargetMode() != mode || batch.TargetWidth() != width || batch.TargetHeight() != height) {
        batch.RestoreTarget(mode, width, height);
    }
}
}  // namespace

// Only the renderer is put into the service table here. The callables in the table may be empty,
// and the code below tests each one before calling it.
ScreenRenderer::ScreenRenderer(ClientApp* app, SceneRenderer* renderer, ArchiveStore* store, Draw2DRecord* draw2D,
                               FontRegistry* fonts, int32_t (*languageIndex)(const ClientApp*))
    : m_app(app), m_tooltip(renderer, store, draw2D, fonts), m_languageIndex(languageIndex)
{
    m_services.renderer = renderer;
}

// Brings the loading message up on a world switch, or on entering the world from the login screen
// or lobby: 20 to 30 shows it, 40 to 30 leaves things as they are. Reaching the login screen or
// lobby drops the flag without touching the status text.
void ScreenRenderer::OnMainStateChange(int32_t oldState, int32_t newState)
{
    if (newState == kLoginScreen || newState == kLobby) m_loadingMessageShown = false;
    if (newState == kWorldSwitch || (newState == kWorld && (oldState == kLoginScreen || oldState == kLobby))) {
        m_loadingMessageShown = true;
        // A ready signal from an earlier world must not end the new message, so
        // CheckLoadingMessage has to see a fresh one.
        m_worldReadySignal = false;
        SetStatus(InterfaceManager::StatusText(kLoading, Language()), kLoadingKind);
    }
}

// One status line is shared by all kinds, and a lower kind number outranks a higher one. A text is
// refused while a lower kind holds the line; the same kind replaces its own text, which is how
// percentages advance. Returns whether the text was taken.
bool ScreenRenderer::SetStatus(std::string_view text, int32_t kind)
{
    if (m_statusKind != kNoKind && m_statusKind < kind) return false;
    m_statusKind = kind;
    m_tooltip.SetText(text);
    return true;
}

// Only the kind that holds the line can clear it, so a finished task may call this every frame
// without wiping another task's text.
void ScreenRenderer::ClearStatus(int32_t kind)
{
    if (m_statusKind != kind) return;
    m_statusKind = kNoKind;
    m_tooltip.SetText({});
}

// A language outside 0 to 3 falls back to the first column of the tables, and an unknown kind
// gives an empty view. The loading text receives the language unchanged, as InterfaceManager picks
// that one.
std::string_view ScreenRenderer::ProgressText(int32_t kind, int32_t language)
{
    static constexpr std::string_view kAutoSetup[4] = {
        "Running Auto-Configuration...", "Ausführen von Auto-Konfiguration...", "Exécution Auto-Configuration...",
        "Executando Auto-Configuration..."};
    static constexpr std::string_view kWorldPreload[4] = {"Pre-loading world...", "Vorbereitung der Umgebung...",
                                                          "Préchargement de l'environnement...",
                                                          "Pré-carregando mundo..."};
    static constexpr std::string_view kIcons[4] = {
        "Pre-loading inventory icons...", "Vorbereitung der Inventarsymbole...",
        "Préchargement des icônes de l'inventaire...", "Pré-carregando ícones do inventário..."};
    static constexpr std::string_view kShaders[4] = {"Pre-loading shaders...", "Vorbereitung der Shader...",
                                                     "Préchargement des nuanceurs...",
                                                     "Pré-carregando sombreadores..."};
    const size_t index = language >= 0 && language <= 3 ? size_t(language) : 0;
    switch (kind) {
        case kLoadingKind:
            return InterfaceManager::StatusText(kLoading, language);
        case kAutoSetupKind:
            return kAutoSetup[index];
        case kWorldPreloadKind:
            return kWorldPreload[index];
        case kIconPreloadKind:
            return kIcons[index];
        case kShaderPreloadKind:
            return kShaders[index];
        default:
            return {};
    }
}

// Rounded share of finished tests. With 10 tests and 4 queued, 10 - 4 - 1 = 5 are done, giving 50.
// No tests at all counts as finished and also avoids the division by zero.
int32_t ScreenRenderer::AutoSetupPercent(uint32_t tests, uint32_t queued)
{
    if (tests == 0) return 100;
    uint32_t done = tests - queued - 1u;
    if (done >= tests) done = tests;
    return int32_t(float(done) * 100.0f / float(tests) + 0.5f);
}

// The menu's cursor wins over the target's, with -1 meaning no choice; the default fills in when
// neither has one or the console is open. For example menu -1, target 5 and default 0 give 5, but
// 0 with the console open. With custom cursors off the result is -1 whatever was chosen.
int32_t ScreenRenderer::ChooseCursor(int32_t menuCursor, int32_t targetCursor, int32_t defaultCursor,
                                     bool consoleOpen, bool customCursors)
{
    int32_t cursor = menuCursor != -1 ? menuCursor : targetCursor;
    if (cursor == -1 || consoleOpen) cursor = defaultCursor;
    return customCursors ? cursor : -1;
}

// Does nothing unless the option stands at full screen. The resolution is applied to the view
// before SetValue runs, and is skipped when there is no view yet.
void ScreenRenderer::CorrectWindowMode(WindowModeOption& option, OpenGLView* view, SceneRenderer& renderer)
{
    if (option.m_value != WindowModeOption::kFullScreen) return;
    if (view != nullptr) ApplyFullScreenResolution(option, *view);
    option.SetValue(WindowModeLevel(2), renderer, renderer.EffectBlocks());
}

// The size is part of the name under which the render target is acquired: 1440 by 810 gives
// Interface_1440810. The buffer has room for two full-length 32-bit numbers with signs.
std::string ScreenRenderer::InterfaceTargetName(int32_t width, int32_t height)
{
    char name[48];
    std::snprintf(name, sizeof name, "Interface_%d%d", width, height);
    return name;
}

// Ends the loading message in two stages. First worldReady must report true once, which is
// latched; then the world view's area, the idle scripts and the wanted latch must all hold in the
// same frame. Without a world-view component the second stage is skipped, and otherwise it gives
// up after kLoadingWaitLimitMs and logs which condition was lacking.
void ScreenRenderer::CheckLoadingMessage(const FrameProgress& progress)
{
    if (m_loadingMessageShown && m_services.worldReady && m_services.worldReady()) m_worldReadySignal = true;
    if (!m_loadingMessageShown || !m_worldReadySignal) {
        m_readyWaitStarted = false;
        return;
    }
    const uint64_t now = uint64_t(FrameClock::NowMs());
    // The wait also restarts when the clock reads earlier than its start; the unsigned difference
    // below would otherwise wrap to a huge value and end the message at once.
    if (!m_readyWaitStarted || now < m_readyWaitStartMs) {
        m_readyWaitStarted = true;
        m_readyWaitStartMs = now;
    }
    InterfaceManager* interfaces = m_services.interfaces;
    const bool noWorldView = interfaces == nullptr || !interfaces->WorldViewComponent();
    const bool latch = interfaces != nullptr && interfaces->WorldViewWantedLatch();
    const bool ready = progress.worldAreaReady && latch && progress.scriptsIdle;
    if (!noWorldView && !ready) {
        if (now - m_readyWaitStartMs < kLoadingWaitLimitMs) return;
        Logger::Instance().Printf(
            "Loading message ends after %llu ms without the world view's area (%d%%, ready %d), the scripts (idle "
            "%d) and the view wanted (%d)",
            static_cast<unsigned long long>(now - m_readyWaitStartMs), progress.worldLoadedPercent,
            int(progress.worldAreaReady), int(progress.scriptsIdle), int(latch));
    }
    m_loadingMessageShown = false;
    m_readyWaitStarted = false;
    ClearStatus(kLoadingKind);
}

// Each running task sets its line again every frame and each idle one clears its own. A line that
// was refused or replaced by a stronger kind therefore returns by itself once that kind has gone.
void ScreenRenderer::UpdateProgressMessages(const FrameProgress& progress)
{
    const int32_t language = Language();
    char line[256];
    if (progress.worldPreloadActive) {
        // The texts are string views, so the length is passed as the precision instead of relying
        // on a terminating zero.
        std::snprintf(line, sizeof line, "%.*s %d%%", int(ProgressText(kWorldPreloadKind, language).size()),
                      ProgressText(kWorldPreloadKind, language).data(), progress.worldLoadedPercent);
        SetStatus(line, kWorldPreloadKind);
        // Remembers that a preload ran, so that the first frame after it ends reloads the shaders
        // exactly once.
        m_shaderReloadPending = true;
    } else {
        ClearStatus(kWorldPreloadKind);
        if (m_shaderReloadPending) {
            if (m_services.reloadShaders) m_services.reloadShaders();
            m_shaderReloadPending = false;
        }
    }
    if (progress.iconPreloadActive) {
        std::snprintf(line, sizeof line, "%.*s%u%%", int(ProgressText(kIconPreloadKind, language).size()),
                      ProgressText(kIconPreloadKind, language).data(), progress.iconPreloadPercent);
        SetStatus(line, kIconPreloadKind);
    } else {
        ClearStatus(kIconPreloadKind);
    }
    // An index below the count also rules out a count of zero before the division. The product is
    // taken first so the integer division keeps its digits: 3 of 8 gives 300 / 8 = 37.
    if (progress.shaderPreloadOn && progress.shaderPreloadIndex < progress.shaderPreloadCount) {
        const uint64_t percent = progress.shaderPreloadIndex * 100u / progress.shaderPreloadCount;
        std::snprintf(line, sizeof line, "%.*s%d%%", int(ProgressText(kShaderPreloadKind, language).size()),
                      ProgressText(kShaderPreloadKind, language).data(), int32_t(percent));
        SetStatus(line, kShaderPreloadKind);
    } else {
        ClearStatus(kShaderPreloadKind);
    }
    if (progress.autoSetupRunning) {
        std::snprintf(line, sizeof line, "%.*s%d%%", int(ProgressText(kAutoSetupKind, language).size()),
                      ProgressText(kAutoSetupKind, language).data(),
                      AutoSetupPercent(progress.autoSetupTests, progress.autoSetupQueued));
        SetStatus(line, kAutoSetupKind);
    } else {
        ClearStatus(kAutoSetupKind);
    }
}

// Clears go through this method so that EndPicture can account for them: each adds to the count,
// and the target's address is folded into the digest, making both the targets and their order
// matter. Without a context nothing is cleared or counted.
void ScreenRenderer::ClearTarget(RenderTarget_OGL* target)
{
    if (DeferredRenderContext_OGL* context = MainContext()) {
        context->ClearRenderTargetColour(target, 0.0f, 0.0f, 0.0f, 1.0f);
        ++m_ownClears;
        m_clearDigest = (m_clearDigest ^ reinterpret_cast<uintptr_t>(target)) * 0x100000001B3ull;
    }
}

// Must run before the frame's first draw or clear, because EndPicture compares its totals with the
// batch's digest started here.
void ScreenRenderer::BeginPicture()
{
    m_picture = FramePicture{};
    m_ownClears = 0;
    m_clearDigest = 0xCBF29CE484222325ull;
    if (Batch2D* batch = m_services.renderer != nullptr ? m_services.renderer->GetBatch2D() : nullptr) {
        batch->BeginPictureDigest();
    }
}

// Builds the picture's key and decides whether that key covers everything drawn. Without a batch
// or context the picture stays as BeginPicture reset it.
void ScreenRenderer::EndPicture()
{
    SceneRenderer* renderer = m_services.renderer;
    Batch2D* batch = renderer != nullptr ? renderer->GetBatch2D() : nullptr;
    if (batch == nullptr || MainContext() == nullptr) return;
    // Draws on every context since the last frame's end (its ticks, its updates, other threads'
    // offscreen work): the batch's and the frame's own clears are in the key, any other (the
    // world, a model, a loading screen) is not.
    const uint64_t allCommands = DeferredRenderContext_OGL::AllPictureCommands();
    // The counter keeps running across frames, so the difference covers all commands since the
    // last frame that got this far. The first such frame has no starting point and is never
    // complete, hence the counted flag.
    const uint64_t pictureCommands = allCommands - m_pictureStart;
    const bool counted = m_pictureCounted;
    m_pictureStart = allCommands;
    m_pictureCounted = true;
    float scales[2] = {renderer->RenderScale(), renderer->UiScale()};
    uint32_t scaleBits[2];
    // The scales enter the key by their exact bits, so even a tiny change of scale changes the
    // value that is hashed.
    std::memcpy(scaleBits, scales, sizeof scaleBits);
    // Besides the draws and clears, the key takes in what can alter the result while the draw list
    // stays the same: the back buffer's size, both scales, the output target and changes to
    // texture contents.
    const uint64_t parts[8] = {batch->PictureDigest(),
                               m_clearDigest,
                               m_ownClears,
                               uint64_t(uint32_t(renderer->BackBufferWidth())) << 32 |
                                   uint32_t(renderer->BackBufferHeight()),
                               uint64_t(scaleBits[0]) << 32 | scaleBits[1],
                               uint64_t(reinterpret_cast<uintptr_t>(m_services.output)),
                               Texture_OGL::ContentChanges(),
                               batch->PictureDraws()};
    uint64_t key = 0xCBF29CE484222325ull;
    for (uint64_t part : parts) key = (key ^ part) * 0x100000001B3ull ^ (key >> 31);
    m_picture.key = key;
    // For example, 40 batch draws and 2 own clears need exactly 42 commands; a world pass adds
    // more, so the key does not describe the whole picture and complete is false.
    m_picture.complete = counted && pictureCommands == batch->PictureDraws() + m_ownClears;
}

// Without a window the frame ends at once with an empty picture. The progress is read once and
// handed to each step, so all of them judge the same state.
void ScreenRenderer::RenderFrame(float frameSeconds)
{
    const ScreenFrameServices& services = m_services;
    m_picture = FramePicture{};
    if (services.hasWindow && !services.hasWindow()) return;
    BeginPicture();
    if (services.frameUpdates) services.frameUpdates(frameSeconds);
    // The counter advances on every frame with a window, so the window mode is corrected on the
    // first of them only, after frameUpdates has run.
    if (m_framesDrawn++ == 0 && services.windowMode && services.renderer != nullptr) {
        if (WindowModeOption* option = services.windowMode()) {
            CorrectWindowMode(*option, services.view ? services.view() : nullptr, *services.renderer);
        }
    }
    if (services.iconPreload != nullptr) {
        services.iconPreload->Step(services.iconPreloadFrame ? services.iconPreloadFrame() : ItemIconPreload::Frame{});
    }
    FrameProgress progress = services.progress ? services.progress() : FrameProgress{};
    // The preload has just been stepped, so its own figures replace those from the progress
    // service.
    if (services.iconPreload != nullptr) {
        progress.iconPreloadActive = !services.iconPreload->Done();
        progress.iconPreloadPercent = services.iconPreload->Percent();
    }
    CheckLoadingMessage(progress);
    InterfaceManager* interfaces = services.interfaces;
    if (interfaces != nullptr) {
        // The flag is kept and lowered before the passes, so that after them it tells whether this
        // frame drew the world view.
        m_worldViewDrawnLast = interfaces->worldViewDrawn;
        interfaces->worldViewDrawn = false;
    }
    DrawInterfacePasses(frameSeconds);
    if (interfaces != nullptr) {
        const int32_t menu = services.menuCursor ? services.menuCursor() : -1;
        const bool console = services.consoleOpen && services.consoleOpen();
        const bool custom = !services.customCursors || services.customCursors();
        interfaces->UpdateCursor(
            ChooseCursor(menu, interfaces->TargetCursor(), interfaces->DefaultCursor(), console, custom));
        // VSync is set only when the world view appears or disappears, not every frame. With it
        // the preference applies, or 1 when there is none; without it the interval is 1.
        if (interfaces->worldViewDrawn != m_worldViewDrawnLast && services.setVSync) {
            services.setVSync(interfaces->worldViewDrawn ? (services.vsyncPreference ? services.vsyncPreference() : 1)
                                                         : 1);
        }
    }
    DrawFrameTexts(progress);
    WarmUpWorld(progress);
    EndPicture();
}

int32_t ScreenRenderer::WarmUpMode(const FrameProgress& progress)
{
    if (progress.worldPreloadActive) return 0;
    return progress.worldAreaLoading ? 1 : 2;
}

void ScreenRenderer::WarmUpWorld(const FrameProgress& progress)
{
    WorldScene* scene = m_services.currentScene ? m_services.currentScene() : nullptr;
    if (scene == nullptr) return;
    // Once the loading message is gone, work goes on only while the area is loading and no preload
    // runs, which is mode 1. Modes 0 and 2 therefore get past this line only under the message.
    if (!m_loadingMessageShown && (progress.worldPreloadActive || !progress.worldAreaLoading)) return;
    if (m_services.warmUpEnvironment) m_services.warmUpEnvironment(*scene);
    const int32_t mode = WarmUpMode(progress);
    SceneJobSet* jobs = scene->irradianceCapture.get();
    if (jobs != nullptr && jobs->IsOn()) {
        const int32_t frame = m_services.frameCounter ? m_services.frameCounter() : 0;
        // The number of squares asked for is bounded by the capture capacity, and is 0 without a
        // renderer.
        const uint32_t budget = m_services.renderer != nullptr ? m_services.renderer->IrradianceCaptures().GetCapacity() : 0;
        jobs->GatherVisibleSquares(frame, budget, 0, mode != 2);
        jobs->Dispatch();
    }
    // Every square of the grid starts the next frame unmarked.
    scene->ForEachSquare([](MapSquare& square) { square.frameMark = 0; });
}

void ScreenRenderer::DrawFrameTexts(const FrameProgress& progress)
{
    SceneRenderer* renderer = m_services.renderer;
    Batch2D* batch = renderer != nullptr ? renderer->GetBatch2D() : nullptr;
    DeferredRenderContext_OGL* context = MainContext();
    // Nothing can be pushed to a batch here, but the progress step still has to run: it also
    // clears finished lines and triggers the pending shader reload.
    if (batch == nullptr || context == nullptr) {
        if (m_services.drawWorldTexts) m_services.drawWorldTexts();
        UpdateProgressMessages(progress);
        m_tooltip.Draw(TooltipBox::Margins{});
        return;
    }
    // The batch discards what is drawn without an item: these go into the back buffer (the
    // interface texture, if any, has been composited and given back by now) in the batch's
    // current mode, in pixels when no pass has set one yet.
    const int32_t W = renderer->BackBufferWidth();
    const int32_t H = renderer->BackBufferHeight();
    RenderItem item;
    SetRenderTarget(*item.GetTargetSetup(), m_services.output);
    SetSingleViewport(*item.GetTargetSetup(), W, H);
    {
        ItemScope scope(*batch, item);
        if (batch->TargetWidth() <= 0 || batch->TargetHeight() <= 0) PutTarget(*batch, 2, W, H);
        if (m_services.drawWorldTexts) m_services.drawWorldTexts();
        // The world texts are submitted before the blend state changes for the status box. The
        // messages are updated before the box is drawn, so it shows this frame's text.
        batch->Flush();
        context->SetBlendState(GetDefaultRenderStates()->m_opaqueBlend);
        UpdateProgressMessages(progress);
        m_tooltip.Draw(TooltipBox::Margins{});
    }
    item.Reset();
}

// Draws the world and the component tree into one target, then the overlays. At a render scale
// other than 1 that target is a pooled texture, stretched over the output at the end; at 1 the
// passes go straight to the output.
void ScreenRenderer::DrawInterfacePasses(float frameSeconds)
{
    SceneRenderer* renderer = m_services.renderer;
    Batch2D* batch = renderer != nullptr ? renderer->GetBatch2D() : nullptr;
    DeferredRenderContext_OGL* context = MainContext();
    InterfaceManager* interfaces = m_services.interfaces;
    if (batch == nullptr || context == nullptr) {
        // Nothing to draw the interfaces with: the world still draws through its own passes.
        if (m_services.drawWorld) m_services.drawWorld();
        return;
    }
    // The components draw through the frame's batch (rectangles, sprites, fields, buttons).
    if (interfaces != nullptr) interfaces->SetBatch(batch);
    const int32_t W = renderer->BackBufferWidth();
    const int32_t H = renderer->BackBufferHeight();
    const float s = renderer->RenderScale();
    const float u = renderer->UiScale();
    // The interface is laid out in its own units, the back buffer's size divided by the UI scale:
    // 2560 pixels at 1.5 give 1707 units.
    const int32_t uW = RoundHalfAway(float(W) * (1.0f / u));
    const int32_t uH = RoundHalfAway(float(H) * (1.0f / u));
    RenderTargetHandle texture;
    int32_t targetWidth = W;
    int32_t targetHeight = H;
    if (s != 1.0f) {
        // The scaled size is cut to whole pixels: 1920 by 1080 at 0.75 gives 1440 by 810.
        targetWidth = int32_t(s * float(W));
        targetHeight = int32_t(s * float(H));
        TextureDesc colour;
        colour.width = targetWidth;
        colour.height = targetHeight;
        colour.format = kRgba8;
        TextureDesc depth;
        depth.format = 0;
        texture = renderer->RenderTargets().Acquire(InterfaceTargetName(targetWidth, targetHeight).c_str(),
                                                    kGlTexture2D, &colour, 1, &depth, 0);
    }
    RenderTarget_OGL* output = m_services.output;
    RenderItem item;
    SetRenderTarget(*item.GetTargetSetup(), texture ? texture.get() : output);
    SetSingleViewport(*item.GetTargetSetup(), targetWidth, targetHeight);

    // Holding the shared pointer keeps the root interface alive through the whole pass, whatever
    // its components do while drawing.
    const std::shared_ptr<Interface> root = interfaces != nullptr ? interfaces->RootInterface() : nullptr;
    if (root && !m_loadingMessageShown) {
        ItemScope scope(*batch, item);
        PutTarget(*batch, 1, uW, uH);
        // A pooled texture starts with no usable contents, so it is cleared each time. The output
        // itself is cleared here only if the batch finds its viewport out of bounds.
        if (texture || batch->ViewportOutOfBounds()) {
            ClearTarget(texture ? texture.get() : output);
        }
        // The world, drawn here or by the root's world-view component, lands in the pass's target.
        interfaces->SetWorldOutput(texture ? texture.get() : output, texture ? s : 1.0f);
        if (m_services.drawWorld) m_services.drawWorld();
        // Over the world, under the interfaces.
        if (m_services.drawWorldOverlays) m_services.drawWorldOverlays();
        const ClipRect saved = renderer->Clip();
        renderer->SetClipRect(0, 0, uW, uH, true);
        // The root's draw order is used when it has one, otherwise its plain list of roots.
        interfaces->DrawComponentList(!root->rootDrawOrder.empty() ? root->rootDrawOrder : root->roots, 0, 0, 0, 0,
                                      frameSeconds, uW, uH);
        if (std::shared_ptr<IKeyboardFocus> focus = interfaces->KeyboardFocus()) {
            if (std::shared_ptr<Component> component = focus->GetComponent()) {
                component->PreDraw();
                // The focus's overlay (an open list) over the tree; it draws at its own place.
                ComponentDrawArgs args;
                args.batch = batch;
                args.renderer = renderer;
                args.seconds = frameSeconds;
                args.runtime = interfaces;
                focus->DrawOverlay(args);
            }
        }
        // A dragged component whose drawing was deferred comes last, so it lies over the tree and
        // the focus's overlay. If the source has gone the list is empty, but the deferral is still
        // cleared, so it cannot carry over into the next frame.
        if (interfaces->DragDrawDeferred()) {
            const ClipRect dragSaved = renderer->Clip();
            std::vector<ComponentSlot> dragged;
            if (std::shared_ptr<Component> source = interfaces->DragSource()) {
                dragged.push_back(ComponentSlot{source->hidden, source});
            }
            interfaces->DrawComponentList(dragged, int32_t(interfaces->DragDrawOffsetX()),
                                          int32_t(interfaces->DragDrawOffsetY()), 0, 0, frameSeconds, uW, uH);
            interfaces->ClearDragDrawDeferred();
            renderer->Clip() = dragSaved;
        }
        // Queued draws are submitted before the caller's clip rectangle is put back.
        batch->Flush();
        renderer->Clip() = saved;
    } else {
        // With no root, or while the loading message is up, the component tree is left out but the
        // world callable still runs, aimed at the output at full scale.
        ClearTarget(output);
        if (texture) ClearTarget(texture.get());
        if (interfaces != nullptr) interfaces->SetWorldOutput(output, 1.0f);
        if (m_services.drawWorld) m_services.drawWorld();
    }
    if (m_services.drawOverlays) {
        // The item still names the pass's target, so with a scaled texture the overlays land in it
        // and are stretched along with the interfaces.
        ItemScope scope(*batch, item);
        m_services.drawOverlays();
    }
    if (texture) {
        // The same item is pointed at the output for the final copy, now at full pixel size.
        SetRenderTarget(*item.GetTargetSetup(), output);
        SetSingleViewport(*item.GetTargetSetup(), W, H);
        {
            // This scope closes before the texture is given back, so the quad that samples it has
            // been flushed by then.
            ItemScope scope(*batch, item);
            PutTarget(*batch, 2, W, H);
            texture->KeepAliveForFrame();
            const Texture_OGL* colour = texture->GetColourTexture(0);
            batch->DrawQuad(0, 0, W, H, 0xFFFFFFFFu, 0.0f, 1.0f, 1.0f, 0.0f, colour, false, 1, 1);
        }
        // The batch is told of the release while the colour texture can still be fetched from the
        // target; only then are the contents dropped and the target returned to the pool.
        batch->OnTextureReleased(texture->GetColourTexture(0));
        texture->InvalidateContents();
        renderer->RenderTargets().Release(texture);
    }
    item.Reset();
}

}  // namespace mrv
