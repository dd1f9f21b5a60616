// The application base of every program that draws: owns the window and its view, creates and
// releases the render device, runs the fixed-tick frame loop the display link drives and keeps
// the frame and tick statistics the rest of the program reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "app/BaseApp.h"
#include "app/GraphicsDevice.h"
#include "app/window/Window.h"
#include "core/time/FrameTimer.h"

namespace mrv {

class Image;

class GraphicsApp : public BaseApp, public IGraphicsDeviceListener, public IWindowGeometryListener {
public:
    using PostFrameTaskFn = std::function<void(GraphicsApp*)>;
    static constexpr uint32_t kMaxTicksPerFrame = 100;

    // device: the render device's operations; the system information is collected here when
    // the process has none yet.
    explicit GraphicsApp(std::unique_ptr<IGraphicsDevice> device);
    ~GraphicsApp() override;

    void CreateWindow(const SystemInitParams& params) override;
    void DestroyWindow() override;
    bool Initialise(const SystemInitParams& params) override;
    void Shutdown() override;
    void RunFrame(float frameSeconds) override;
    void ResetFrameStatistics() override;
    Window* GetWindow() override { return m_window.get(); }
    void SetWindow(std::unique_ptr<Window> window) override;
    std::shared_ptr<OpenGLView> GetView() override { return m_view; }
    void SetView(std::shared_ptr<OpenGLView> view) override;
    void SetSystemInitParams(const SystemInitParams& params) override;
    void SetTickContinuePredicate(std::function<bool()> predicate) override { m_tickContinue = std::move(predicate); }
    void SetClientFlag(bool flag) override { m_clientFlag = flag; }
    bool GetClientFlag() override { return m_clientFlag; }
    void SetPresentEnabled(bool enabled) override { m_presentEnabled = enabled; }
    bool IsPresentEnabled() override { return m_presentEnabled; }
    void OnFrame() override {}

    virtual bool IsInTick() { return m_inTick; }
    void OnWindowGeometryChanged(Window& window) override;
    virtual void Tick(bool isLast) = 0;
    virtual void Render(float frameSeconds, float clockSeconds) = 0;
    virtual void ConfigureRenderDevice(ViewSurfaceDesc& desc);
    // Base answer: stop running and veto the window's close.
    virtual bool OnCloseRequest();
    virtual void OnStart() {}

    // Frame loop (any thread may post).
    void PostFrameTask(const PostFrameTaskFn& task);
    void SetTickLength(uint32_t milliseconds);
    void SyncRenderSize();

    bool IsWindowFocused() const;
    void SetCursorImage(const Image& image, int hotX, int hotY);
    void ClearCursorImage();
    bool ApplyWindowSettings();

    IGraphicsDevice* Device() const { return m_device.get(); }
    bool IsListenerRegistered() const { return m_listenerRegistered; }
    size_t HeapPostFrameNodeCount() const { return m_heapPostFrameNodes; }

    // Documented fields a derived application reads or writes.
    bool m_deviceResetPending = false;
    uint32_t m_tickLengthMs = 20;
    uint32_t m_ticksPerSecond = 50;
    int32_t m_tickCount = 1;
    uint32_t m_ticksDone = 1;
    int32_t m_frameNumber = 1;
    int64_t m_tickBaseMs = 0;
    uint64_t m_frameCount = 0;
    FrameTimer m_frameStats;
    uint64_t m_lastPacedNs = 0;
    bool m_logicOnly = false;
    uint64_t m_frameStartNs = 0;
    uint64_t m_prevFrameStartNs = 0;
    uint32_t m_foregroundFpsCap = 0;
    uint32_t m_backgroundFpsCap = 0;
    WindowInitParams m_windowParams;

protected:
    // The cap's single sleep and the idle logic-only frame's 1 ms; tests replace them.
    virtual void SleepForNs(uint64_t ns);

    bool m_listenerRegistered = false;
    int32_t m_listenerGroup = 1;

private:
    struct PostFrameNode {
        PostFrameTaskFn task;
        PostFrameNode* next = nullptr;
        bool inPlace = false;
    };
    static_assert(sizeof(PostFrameNode) <= 64, "post-frame nodes are 64-byte blocks");
    static constexpr size_t kInPlacePostFrameNodes = 4;

    void RunLogicOnlyFrame(uint32_t count);
    void RunPostFrameTasks();
    PostFrameNode* TakePostFrameNode();
    void ReturnPostFrameNode(PostFrameNode* node);

    std::unique_ptr<IGraphicsDevice> m_device;
    bool m_clientFlag = false;
    std::unique_ptr<Window> m_window;
    std::shared_ptr<OpenGLView> m_view;
    std::function<bool()> m_closeHandler;
    bool m_closeHandlerAdded = false;
    bool m_started = false;
    bool m_presentEnabled = true;
    bool m_inTick = false;
    std::function<bool()> m_tickContinue;

    std::mutex m_postFrameTaskMutex;
    PostFrameNode* m_postHead = nullptr;
    PostFrameNode* m_postTail = nullptr;
    PostFrameNode* m_postFree = nullptr;
    size_t m_postInPlaceUsed = 0;
    size_t m_heapPostFrameNodes = 0;
    alignas(16) unsigned char m_postInPlace[kInPlacePostFrameNodes][64];
};

}  // namespace mrv
