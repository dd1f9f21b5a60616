// The client module that draws each frame: the root interface through the 2-D batch (into an
// offscreen texture composited onto the back buffer when the interface render scale is not 1),
// the overlays, the cursor, the vsync parameter, the world texts, the status message (in the
// embedded tooltip box) and who wrote it, and the frame flags the main state changes set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/IClientModule.h"
#include "client/ui/ItemIconPreload.h"
#include "client/ui/TooltipBox.h"

namespace mrv {

class ClientApp;
class InterfaceManager;
class OpenGLView;
class RenderTarget_OGL;
class WindowModeOption;
class WorldScene;

// What the frame reads of the progress of others, once per frame.
struct FrameProgress {
    // World preload: the view module's preload flag with a complete focus, and its percentage.
    bool worldPreloadActive = false;
    int32_t worldLoadedPercent = 0;
    // The loading message's end: the loaded percentage above 94 or no new region, and the
    // script system idle.
    bool worldAreaReady = true;
    bool scriptsIdle = true;
    // Item-icon preload.
    bool iconPreloadActive = false;
    uint32_t iconPreloadPercent = 0;
    // Shader preload: shown and a list loaded, with the next program's index and the list's
    // length.
    bool shaderPreloadOn = false;
    uint64_t shaderPreloadIndex = 0;
    uint64_t shaderPreloadCount = 0;
    // Graphics auto-configuration: running, with its test count and the tests still queued.
    bool autoSetupRunning = false;
    uint32_t autoSetupTests = 0;
    uint32_t autoSetupQueued = 0;
    // The view module's flag that the area around the view is still loading.
    bool worldAreaLoading = false;
};

// The frame's reach into the client above the interfaces; every member may be empty.
struct ScreenFrameServices {
    SceneRenderer* renderer = nullptr;
    InterfaceManager* interfaces = nullptr;
    // Where the frame ends up, of the back buffer's size; null is the back buffer itself.
    RenderTarget_OGL* output = nullptr;
    // Whether the application has a window; without one the frame is skipped.
    std::function<bool()> hasWindow;
    // The per-frame updates before any drawing (renderer frame start, clocks, camera, sound,
    // environment, preloads, appearances, auto-configuration step).
    std::function<void(float frameSeconds)> frameUpdates;
    // The world, drawn at the start of the interface pass (after its clear) while no world-view
    // component draws it.
    std::function<void()> drawWorld;
    // Debug displays, option menu and console, in that order, over the interfaces.
    std::function<void()> drawOverlays;
    // The option menu's cursor (-1 none), whether the console is open, the CustomCursors
    // preference.
    std::function<int32_t()> menuCursor;
    std::function<bool()> consoleOpen;
    std::function<bool()> customCursors;
    // The VSync preference and the context parameter it goes to.
    std::function<int32_t()> vsyncPreference;
    std::function<void(int32_t value)> setVSync;
    // The world-anchored texts, after the interfaces and overlays.
    std::function<void()> drawWorldTexts;
    // What stands above the characters: over the world, under the interfaces.
    std::function<void()> drawWorldOverlays;
    std::function<FrameProgress()> progress;
    // Whether the server's world-ready message came since the world was entered; the loading
    // message check reads it and sets the world-ready signal.
    std::function<bool()> worldReady;
    // The item-icon preload the frame steps after its updates, with what it reaches this frame;
    // its state is the frame's icon progress.
    ItemIconPreload* iconPreload = nullptr;
    std::function<ItemIconPreload::Frame()> iconPreloadFrame;
    // Rebuilds the shader programs of the reload list.
    std::function<void()> reloadShaders;
    // The WindowMode preference the first frame lowers from 3 to 2, after checking its
    // full-screen size against the view's display modes (either may be null).
    std::function<WindowModeOption*()> windowMode;
    std::function<OpenGLView*()> view;
    // The world warm-up while the world is being prepared: the current world scene (null:
    // none), the application's frame counter, and the scene's environment at the local player
    // under the active camera (skipped by the service when there is no local player).
    std::function<WorldScene*()> currentScene;
    std::function<int32_t()> frameCounter;
    std::function<void(WorldScene& scene)> warmUpEnvironment;
};

// What the last frame drew, for the frame loop's choice to keep the picture on screen: a key
// over everything that made its pixels, and whether every draw and clear of the frame (on any
// context) is in the key. Two complete frames with the same key drew the same picture.
struct FramePicture {
    uint64_t key = 0;
    bool complete = false;
};

class ScreenRenderer final : public IClientModule {
public:
    static constexpr int32_t kLoadingKind = 5;
    static constexpr int32_t kAutoSetupKind = 6;
    static constexpr int32_t kWorldPreloadKind = 15;
    static constexpr int32_t kIconPreloadKind = 16;
    static constexpr int32_t kShaderPreloadKind = 20;
    static constexpr int32_t kNoKind = -1;

    // languageIndex answers the current language (0-3); null is English.
    ScreenRenderer(ClientApp* app, SceneRenderer* renderer, ArchiveStore* store, Draw2DRecord* draw2D,
                   FontRegistry* fonts, int32_t (*languageIndex)(const ClientApp*) = nullptr);

    // 10 and 20 clear the loading flag; 37, and 30 from 10 or 20, show the loading text with
    // kind 5.
    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    // A writer of kind k replaces the message only when none is shown or its kind is not
    // below k (lower kinds win), and clears only a message of its own kind.
    bool SetStatus(std::string_view text, int32_t kind);
    void ClearStatus(int32_t kind);

    int32_t StatusKind() const { return m_statusKind; }
    const std::string& StatusText() const { return m_tooltip.Text(); }
    TooltipBox& Tooltip() { return m_tooltip; }
    ClientApp* App() const { return m_app; }

    void SetFrameServices(ScreenFrameServices services) { m_services = std::move(services); }
    ScreenFrameServices& FrameServices() { return m_services; }

    // One displayed frame, after the frame's ticks.
    void RenderFrame(float frameSeconds);

    // The frame's steps, also run on their own by tests.
    // Ends the loading message once the world is ready (both flags set, and no world-view
    // component or the world and the scripts ready and the view wanted); the world-ready
    // service, when it answers true, sets the signal first. The world view draws only once the
    // message has gone, so the area's new-region flag cannot clear while it waits: after the
    // signal the wait for the area, the scripts and the latch lasts kLoadingWaitLimitMs of the
    // frame clock at most.
    void CheckLoadingMessage(const FrameProgress& progress);
    static constexpr uint64_t kLoadingWaitLimitMs = 15000;
    // The progress lines in rank order, and the one shader reload after the world preload.
    void UpdateProgressMessages(const FrameProgress& progress);
    // While the loading message shows, or while the area still loads after the world preload,
    // the current scene's per-frame preparation without drawing it: its environment, then the
    // square lighting's faces (as many as the renderer's capture pool holds; a reduced request
    // unless the area has loaded) and their read-backs. Nothing without a current scene.
    void WarmUpWorld(const FrameProgress& progress);
    // The warm-up's mode: 0 while the world preload runs, 1 while the area loads, else 2.
    static int32_t WarmUpMode(const FrameProgress& progress);
    // The cursor the frame shows: the menu's, else target mode's, else the default; the
    // default while the console is open; -1 without custom cursors.
    static int32_t ChooseCursor(int32_t menuCursor, int32_t targetCursor, int32_t defaultCursor, bool consoleOpen,
                                bool customCursors);
    // The kind's text in the language (indices outside 0-3 give English).
    static std::string_view ProgressText(int32_t kind, int32_t language);
    // The auto-configuration percentage of T tests with Q still queued (the running one not
    // counted as done).
    static int32_t AutoSetupPercent(uint32_t tests, uint32_t queued);

    // A stored WindowMode of 3: a full-screen size the display does not list becomes its first
    // mode, the size goes to the view, and the mode becomes 2 (through the option, so its
    // range and its callbacks apply). Other modes are left alone.
    static void CorrectWindowMode(WindowModeOption& option, OpenGLView* view, SceneRenderer& renderer);

    // The offscreen interface texture's name for its size.
    static std::string InterfaceTargetName(int32_t width, int32_t height);
    // The picture of the last RenderFrame (incomplete when it drew nothing or without a device).
    const FramePicture& LastPicture() const { return m_picture; }
    // Whether a world view was drawn in the frame before the current one.
    bool WorldViewDrawnLast() const { return m_worldViewDrawnLast; }

    bool m_shaderReloadPending = false;
    bool m_loadingMessageShown = false;
    bool m_worldReadySignal = false;

private:
    // Frame-clock milliseconds of the first check that found both flags set (valid while
    // m_readyWaitStarted).
    bool m_readyWaitStarted = false;
    uint64_t m_readyWaitStartMs = 0;
    int32_t Language() const { return m_languageIndex != nullptr ? m_languageIndex(m_app) : 0; }
    void DrawInterfacePasses(float frameSeconds);
    // A clear of the frame's own, in the picture key.
    void ClearTarget(RenderTarget_OGL* target);
    void BeginPicture();
    void EndPicture();
    // The world texts, the status lines and their box, through the 2-D batch into the frame's
    // output.
    void DrawFrameTexts(const FrameProgress& progress);

    ClientApp* m_app;
    TooltipBox m_tooltip;
    int32_t m_statusKind = kNoKind;
    int32_t (*m_languageIndex)(const ClientApp*);
    ScreenFrameServices m_services;
    bool m_worldViewDrawnLast = false;
    // Frames drawn (past the window check); the first corrects the window mode.
    uint64_t m_framesDrawn = 0;
    FramePicture m_picture;
    uint64_t m_ownClears = 0;
    uint64_t m_clearDigest = 0;
    uint64_t m_pictureStart = 0;
    bool m_pictureCounted = false;
};

}  // namespace mrv
