// The interface runtime: the root interface and the interfaces attached under components, their
// layout and tree hooks, the server's per-component settings and the operations they allow,
// target mode, the drawing and mouse-over walks over slot lists, the queued hook events, and
// the keyed values the server sends for components and the world marker.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/IClientModule.h"
#include "app/input/ControllerCapture.h"
#include "app/input/KeyboardCapture.h"
#include "app/input/MouseCapture.h"
#include "app/input/TouchHandlers.h"
#include "client/scene/WorldViewRender.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/InteractionInterfaces.h"
#include "client/ui/InterfaceList.h"
#include "client/ui/components/Component.h"
#include "client/ui/components/ComponentRuntime.h"
#include "client/ui/components/KeyboardFocus.h"
#include "client/ui/components/ScrollMomentum.h"
#include "client/ui/components/ScriptEvent.h"
#include "client/ui/components/ScriptRunner.h"

namespace mrv {

class ClientApp;
class DefinitionManager;
class GraphicsApp;
class ChangeTracker;
class IWorldViewModule;
class MarkerEntityList;
class RenderTarget_OGL;
class ScreenRenderer;
class ServerConnection;
class TextureManager;
class UiScaler;
class Window;
class WorldManager;
struct ClientDefaults;
struct GroupTable;
class MinimapModule;

// An interface opened under a parent component (packed id interface << 16 | component).
class InterfaceAttachment {
public:
    InterfaceAttachment(int32_t interfaceId, int32_t parentId, int32_t kind, bool fromScript = false)
        : m_interfaceId(interfaceId), m_parentId(parentId), m_kind(kind), m_fromScript(fromScript ? 1 : 0)
    {
    }
    virtual ~InterfaceAttachment() = default;
    // True while the attachment stays open; a target-bound one runs its trigger script first.
    virtual bool IsValid() { return true; }

    // 1 when created, 0 once opened, 2 once closing.
    int32_t m_state = 1;
    int32_t m_interfaceId;
    int32_t m_parentId;
    // The opener's kind: 0 closed by CloseAttachmentsOfKindZero, 3 closed with the interface
    // holding its parent.
    int32_t m_kind;
    int32_t m_fromScript;
};

using AttachmentMap = std::unordered_map<uint32_t, std::shared_ptr<InterfaceAttachment>>;

// Parent ids collected while closing; their map entries go when the list is destroyed, so the
// map is never changed while it is walked.
class ClosedAttachmentList {
public:
    explicit ClosedAttachmentList(AttachmentMap& map) : m_map(map) { m_ids.reserve(64); }
    ~ClosedAttachmentList();
    ClosedAttachmentList(const ClosedAttachmentList&) = delete;
    ClosedAttachmentList& operator=(const ClosedAttachmentList&) = delete;

    void Add(uint32_t parentId) { m_ids.push_back(parentId); }
    bool Contains(uint32_t parentId) const;

private:
    AttachmentMap& m_map;
    std::vector<uint32_t> m_ids;
};

// What the server set for one component slot: the option flags and a second value.
struct ComponentSettings {
    uint32_t m_flags = 0;
    int32_t m_targetParam = -1;
    bool operator==(const ComponentSettings&) const = default;
};

// An op that waits for a button's press animation.
struct PendingButtonOp {
    std::weak_ptr<Component> component;
    int32_t packedId = -1;
    int32_t childIndex = -1;
    int32_t op = 0;
    std::string text;
    bool hasText = false;
};

// What the runtime reaches of the rest of the client; the client implements it. Every answer
// has a neutral default (nothing there).
class IInterfaceHost {
public:
    virtual int32_t MainState() const { return 0; }
    // 0 English, 1 German, 2 French, 3 Portuguese.
    virtual int32_t LanguageIndex() const { return 0; }
    // The world connection when connected, else the lobby one when connected, else the
    // fallback connection when there is one.
    virtual std::shared_ptr<ServerConnection> OpConnection() const { return nullptr; }
    virtual std::shared_ptr<ServerConnection> WorldConnection() const { return nullptr; }
    virtual const ClientDefaults* ObjectDefaults() const { return nullptr; }
    // The keyed value store's change counter.
    virtual int32_t KeyedChangeCount() const { return 0; }
    virtual ScreenRenderer* Screen() const { return nullptr; }
    virtual IScriptRunner* Scripts() const { return nullptr; }
    // The back buffer in pixels; false without one.
    virtual bool BackBufferSize(int32_t& width, int32_t& height) const
    {
        width = height = 0;
        return false;
    }
    virtual const UiScaler* Scaler() const { return nullptr; }
    // The window whose layout notification the manager holds; null without one.
    virtual Window* LayoutWindow() const { return nullptr; }
    virtual bool DeveloperDisplay() const { return false; }
    virtual MarkerEntityList* Markers() const { return nullptr; }
    // The minimap module: its requested zoom the update puts in force, its destination flag the
    // server's walk destination sets.
    virtual MinimapModule* Minimap() const { return nullptr; }
    virtual int32_t LocalPlayerLevel() const { return 0; }
    virtual int32_t AnimationTick() const { return 0; }

    // What the per-tick update reads and drives.
    virtual MouseCapture* Mouse() const { return nullptr; }
    virtual KeyboardCapture* Keyboard() const { return nullptr; }
    virtual ControllerCapture* Controller() const { return nullptr; }
    // Pointers of the input stack's active receiver.
    virtual int32_t TouchCount() const { return 0; }
    // The client's tick counter.
    virtual uint32_t TickCount() const { return 0; }
    // The definitions are ready (state 4) with no pending buffer.
    virtual bool DefinitionsReady() const { return true; }
    virtual void ResumeNormalTicks() {}
    // To the launcher, when there is a launcher connection.
    virtual void SendMenuItems() {}
    virtual void ConsoleTick() {}
    virtual bool ConsoleOpen() const { return false; }
    virtual IInterfaceMenu* Menu() const { return nullptr; }
    // The packet dispatcher holds its packets back.
    virtual bool DispatcherHeld() const { return false; }
    virtual const ChangeTracker* ChangeLog() const { return nullptr; }
    // The world view's free camera takes the controller.
    virtual bool FreeCameraOn() const { return false; }
    // The world map's pointer state back to idle.
    virtual void ResetWorldMapPointer() {}
    virtual void UpdateNpcIcons() {}
    // The steady clock in nanoseconds; the gestures' time steps come from it.
    virtual int64_t SteadyNowNs() const;

protected:
    ~IInterfaceHost() = default;
};

// A text field's report waiting for its count to run out.
struct PendingTextReport {
    std::weak_ptr<Component> field;
    int32_t ticks = 0;
};

// One pointer of a two-pointer gesture; an id of 0xFFFFFFFF is free.
struct GesturePointer {
    static constexpr uint64_t kFree = 0xFFFFFFFFu;
    uint64_t id = kFree;
    int32_t x = 0;
    int32_t y = 0;
};

// What the frame's world view is drawn from while no world-view component draws it.
struct WorldViewFrameSource {
    WorldViewModule* view = nullptr;
    // The client's main state; the world is drawn in state 30 only.
    std::function<int32_t()> mainState;
    // Fills the frame's parts and the drawable's width and height in interface units; false
    // skips the frame.
    std::function<bool(WorldViewRenderParts& parts, int32_t& width, int32_t& height)> prepare;
    // The world manager the world view's input pass publishes its rectangle to and reads the
    // explicit render size from (unset or null: none).
    std::function<WorldManager*()> worldManager;
};

// The clip rectangle the list walks draw in; left -1 is no clip.
struct ListClip {
    int32_t left = -1;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

class InterfaceManager final : public IClientModule,
                               public IKeyedValueTarget,
                               public IComponentRuntime,
                               public IKeyboardFocusHolder {
public:
    using SlotList = std::vector<ComponentSlot>;
    using SettingsMap = std::unordered_map<int32_t, std::unordered_map<int32_t, ComponentSettings>>;
    static constexpr int32_t kHookBudget = IScriptRunner::kEventBudget;

    explicit InterfaceManager(ClientApp* app = nullptr, IInterfaceHost* host = nullptr);
    ~InterfaceManager() override;
    InterfaceManager(const InterfaceManager&) = delete;
    InterfaceManager& operator=(const InterfaceManager&) = delete;

    void SetHost(IInterfaceHost* host) { m_host = host; }
    IInterfaceHost* Host() const { return m_host; }

    // Login screen and lobby close everything and take their root interface; the world closes
    // everything unless coming back from 35; 35, 37 and 40 show their status text.
    void OnMainStateChange(int32_t oldState, int32_t newState) override;
    void CloseAll();
    void SetRootInterfaceId(int32_t id);
    // The update's root step: loads the wanted root interface, lays it out to the root size
    // with resize hooks and runs its load hooks; a missing one is no longer wanted.
    void LoadRootInterface();
    const std::shared_ptr<Interface>& RootInterface() const { return m_rootInterface; }
    const std::shared_ptr<Component>& WorldViewComponent() const { return m_worldViewComponent; }
    bool WorldViewWantedLatch() const { return m_worldViewWantedLatch; }
    // The world-view component the interfaces show, and the sticky flag a script sets
    // (SetWorldViewWanted).
    void SetWorldViewComponent(std::shared_ptr<Component> component) { m_worldViewComponent = std::move(component); }
    void SetWorldViewWantedLatch(bool set) { m_worldViewWantedLatch = set; }
    int32_t RootInterfaceId() const { return m_rootInterfaceId; }
    // The state texts of states 35, 37 and 40; other states and languages outside 0-3 give
    // English (the unknown state an empty text).
    static std::string_view StatusText(int32_t state, int32_t language);

    // Attachments.
    // False (nothing opened, logged) when the interface would end up inside itself.
    bool OpenSubInterface(std::shared_ptr<InterfaceAttachment> attachment, bool fromScript);
    void CloseSubInterface(const std::shared_ptr<InterfaceAttachment>& attachment, bool unload, bool quiet,
                           ClosedAttachmentList& closed);
    void CloseAttachment(const std::shared_ptr<InterfaceAttachment>& attachment, bool unload, bool quiet);
    // False (nothing moved, logged) when the interface would end up inside itself.
    bool MoveAttachment(const std::shared_ptr<InterfaceAttachment>& attachment, int32_t newParentId);
    void CloseAttachmentsOfKindZero();
    bool FireTreeHook(int32_t interfaceId, uint8_t hook);
    void FireRootTreeHook(uint8_t hook);
    // Closes each opened attachment whose IsValid answers false (its target has gone).
    void CloseInvalidAttachments();
    const AttachmentMap& Attachments() const { return m_attachments; }
    std::shared_ptr<InterfaceAttachment> FindAttachment(int32_t parentId) const;
    // Forgets the component whose click waits to be sent.
    void DropPendingClick() { m_pendingClickComponent.reset(); }

    // Layout.
    void LayoutSlots(const SlotList& slots, int32_t parentWidth, int32_t parentHeight, bool queueResizeHooks);
    void LayoutComponent(const std::shared_ptr<Component>& component, const std::shared_ptr<Interface>& iface);
    std::shared_ptr<Component> GetLayoutParent(const ArchiveStatus*& status, const std::shared_ptr<Component>& component,
                                               const std::shared_ptr<Interface>& iface);
    void LayoutChildren(const std::shared_ptr<Component>& component, bool queueResizeHooks, bool checkContainer);
    void LayoutContainerContents(Component& component, bool queueResizeHooks);
    void ComputeComponentSize(const std::shared_ptr<Component>& component, int32_t parentWidth, int32_t parentHeight,
                              bool queueResizeHooks);
    void ComputeComponentPosition(const std::shared_ptr<Component>& component, int32_t parentWidth,
                                  int32_t parentHeight);
    // The root size: the back buffer over the UI scale.
    void RootSize(int32_t& width, int32_t& height) const;
    static const SlotList& RootSlotsOf(const Interface& iface);
    void SetForceLayout(bool force) { m_forceLayout = force; }
    bool ForceLayout() const { return m_forceLayout; }

    // Settings and operations.
    ComponentSettings GetComponentSettings(const Component& component) const;
    void SetComponentSettingsRange(uint32_t packedId, int32_t firstChild, int32_t lastChild, uint32_t flags,
                                   int32_t param, bool setParam);
    std::string GetComponentOpBase(const Component& component) const;
    int32_t GetComponentOpCursor(const Component& component, int32_t opIndex) const;
    void SelectComponentOp(const std::shared_ptr<Component>& component, int32_t packedId, int32_t childIndex,
                           int32_t op, const std::string* text);
    void SendPendingComponentClick();
    // The continue click of component: sent only while none is pending.
    void ContinueComponent(const std::shared_ptr<Component>& component);
    const SettingsMap& Settings() const { return m_componentSettings; }
    const std::vector<PendingButtonOp>& DeferredButtonOps() const { return m_deferredButtonOps; }
    const std::shared_ptr<Component>& PendingClickComponent() const { return m_pendingClickComponent; }

    // Target mode.
    void EnterTargetMode(const std::shared_ptr<Component>& component, const std::string* name);
    void ExitTargetMode();
    bool TargetMode() const { return m_targetMode; }
    const std::string& TargetOpBase() const { return m_targetOpBase; }
    // The verb of the target-mode entries: the source's target verb, "null" when it has none.
    const std::string& TargetVerb() const { return m_targetVerb; }
    const std::string& TargetName() const { return m_targetName; }
    // The source's default cursor: the mouse cursor in target mode and the cursor of option
    // entries without one of their own; -1 outside target mode.
    int32_t TargetCursor() const { return m_targetCursor; }
    int32_t TargetMask() const { return m_targetMask; }
    int32_t TargetParam() const { return m_targetParam; }
    int32_t TargetComponentId() const { return m_targetComponentId; }
    int32_t TargetChildIndex() const { return m_targetChildIndex; }
    int32_t TargetPrimaryId() const { return m_targetPrimaryId; }
    // The source's target-mode cursor: the cursor of the target entries.
    int32_t TargetEntryCursor() const { return m_targetEntryCursor; }

    // Lists and walks.
    void DrawComponentList(const SlotList& slots, int32_t offsetX, int32_t offsetY, int32_t clipX, int32_t clipY,
                           float drawParam, int32_t clipWidth, int32_t clipHeight);
    // Draws the interface attached under parentId (opened and ready) as DrawComponentList does.
    void DrawAttachedInterface(int32_t parentId, int32_t offsetX, int32_t offsetY, int32_t clipX, int32_t clipY,
                               float drawParam, int32_t clipWidth, int32_t clipHeight);
    void RunQueuedHookEvents(std::vector<ScriptEvent>& queue);
    // What the components reach while they draw (InterfaceComponentRuntime.cpp).
    void DrawChildList(const SlotList& slots, int32_t offsetX, int32_t offsetY, int32_t clipX, int32_t clipY,
                       float seconds, int32_t clipWidth, int32_t clipHeight) override;
    const SlotList* AttachedRootList(int32_t packedId) override;
    bool IsPendingComponent(const Component& component) const override;
    bool IsDragDrawn(const Component& component) const override;
    int32_t ComponentLanguage() const override;
    void DropDeferredOps(const Component& component) override;
    IWorldViewHost* ComponentWorldView() override { return worldViewDrawn ? nullptr : &m_worldViewHost; }
    IWorldViewHost* ComponentWorldViewInput() override { return &m_worldViewHost; }
    bool FindMouseOverComponent(const SlotList& slots, int32_t offsetX, int32_t offsetY, int32_t clipLeft,
                                int32_t clipTop, int32_t clipRight, int32_t clipBottom, float mouseX, float mouseY);
    // The tick's input: the wheel's whole steps (negated; the fraction stays in the capture).
    void TakeInputSnapshot(float& wheelAccumulator);
    void ResetRootInterface();
    // Every model component of a loaded interface plays its animation again from the start at
    // the host's tick.
    void RestartModelAnimations(int32_t interfaceId);
    ListClip& Clip() { return m_clip; }
    void SetBatch(Batch2D* batch) { m_batch = batch; }
    std::vector<ScriptEvent>& HookEvents() { return m_hookEvents; }
    std::shared_ptr<Component> MouseOverComponent() const { return m_mouseOverComponent.lock(); }
    int32_t WheelSteps() const { return m_wheelSteps; }
    // The drag state the list walks read.
    void SetDragSource(const std::shared_ptr<Component>& source, bool active, bool followsMouse, float x, float y)
    {
        m_dragSource = source;
        m_dragStarted = active;
        m_dragAnywhere = followsMouse;
        m_dragParentSeen = followsMouse;
        m_dragSourcePos[0] = x;
        m_dragSourcePos[1] = y;
    }
    void SetDragParent(const std::shared_ptr<Component>& parent) { m_dragParent = parent; }
    bool DragDrawDeferred() const { return m_dragDrawDeferred; }
    void ClearDragDrawDeferred() { m_dragDrawDeferred = false; }
    float DragDrawOffsetX() const { return m_dragDrawOffset[0]; }
    float DragDrawOffsetY() const { return m_dragDrawOffset[1]; }

    // The tick.
    // One 20 ms logic tick: root loading and layout, input, the focus's keys, the interaction
    // walk, the queued hook events and the gestures.
    void Update(bool lastTick);
    // The tick's wheel steps, key, character and controller events from the host's captures.
    void TakeInputSnapshot();
    // The walk over one slot list: hover, presses, hooks, drags, key bindings, children.
    void UpdateInteraction(const std::shared_ptr<Interface>& iface, const SlotList& slots, int32_t offsetX,
                           int32_t offsetY, int32_t clipLeft, int32_t clipTop, int32_t clipRight, int32_t clipBottom,
                           float mouseX, float mouseY, bool pass);
    // Which of the component's hooks fire this tick; press is the tick's oldest press or null.
    void FireComponentHooks(const ComponentSlot& slot, int32_t x, int32_t y, bool pressed, bool held, bool hovered,
                            const MouseEvent* press);
    void RunDeferredButtonOps(const std::shared_ptr<Component>& component);
    // Each hook queue runs at most this many passes an update; the rest waits for the next.
    static constexpr int32_t kMaxQueuePasses = 100;
    // Key hooks and bindings ignore a declined key for this many ticks or until it is released.
    static constexpr int32_t kDeclinedKeyTicks = 50;
    // A typed text is reported this many ticks after its first change.
    static constexpr int32_t kTextReportTicks = 100;

    // Press, drag and two-pointer gesture.
    void BeginPress(const std::shared_ptr<Component>& component, int32_t rx, int32_t ry,
                    const std::shared_ptr<Interface>& iface);
    void FindDragParent(std::shared_ptr<Component>& parent, bool& anywhere);
    void GetDragPosition(float& x, float& y) const;
    // Runs the scroll target's step hooks (45 horizontal, 44 vertical) and marks the axes engaged.
    void FireScrollStepHooks(int32_t dx, int32_t dy);
    const ScrollMomentum& Scroll() const { return m_scroll; }
    void UpdateGesture(const TwoTouchRecord& record);
    void ResetGesture();
    std::shared_ptr<Component> DragSource() const { return m_dragSource.lock(); }
    std::shared_ptr<Component> DragParent() const { return m_dragParent.lock(); }
    bool DragStarted() const { return m_dragStarted; }
    void SetDragStarted(bool started) { m_dragStarted = started; }
    bool DragAnywhere() const { return m_dragAnywhere; }
    int32_t DragTicks() const { return m_dragTicks; }
    const int32_t* DragParentRect() const { return m_dragParentRect; }
    std::shared_ptr<Component> GestureComponent() const { return m_gestureComponent.lock(); }
    const GesturePointer* GesturePointers() const { return m_gesturePointers; }
    bool RightPressed() const { return m_rightPressed; }

    // Keyboard focus.
    void SetKeyboardFocus(const std::shared_ptr<IKeyboardFocus>& focus) override;
    void ClearKeyboardFocus() override;
    std::shared_ptr<IKeyboardFocus> KeyboardFocus() const { return m_keyboardFocus.lock(); }
    bool FocusClickPending() const { return m_focusClickPending; }
    const KeyInputEvent& DeclinedKey() const { return m_declinedKey; }
    // This tick's key presses (the ones the keyboard focus took are gone once it took them).
    const std::vector<KeyInputEvent>& TickKeyEvents() const { return m_keyEvents; }
    int32_t DeclinedKeyTicks() const { return m_declinedKeyTicks; }
    void SetMouseOverHooksEnabled(bool enabled) { m_mouseOverHooksEnabled = enabled; }
    bool MouseOverHooksEnabled() const { return m_mouseOverHooksEnabled; }
    // The tick's pointer state as the focus's per-tick step reads it: the oldest unread press,
    // the pointer, the left button, the wheel steps.
    const ComponentInput& FrameInput() const { return m_frameInput; }

    // Text field and drop-down reports.
    void FlushTextReport(PendingTextReport& entry);
    // Packet 104: flag, child index, packed id and the value's low 16 bits; nothing without a
    // connection.
    static void SendComponentValue(const std::shared_ptr<ServerConnection>& connection, int32_t packedId,
                                   int32_t childIndex, int32_t value, bool flag);
    const std::vector<PendingTextReport>& TextReportTimers() const { return m_textReportTimers; }
    std::vector<ScriptEvent>& TickHookEvents() { return m_tickHookEvents; }
    std::vector<ScriptEvent>& ReleaseHookEvents() { return m_releaseHookEvents; }

    // Keyed values of kinds 3 to 21.
    void ApplyKeyedEntry(const KeyedValueEntry& entry) override;

    // The start of every rendered frame: adds the frame's elapsed nanoseconds
    // (FrameClock::DeltaNs) to the animation clock and, while the world view's detached view is
    // on, flies it by the frame's seconds; then, in main state 30, prepares the frame's world.
    // The root interface's world-view component draws it inside its rectangle as the
    // interfaces are drawn; a root without one has it drawn here over the whole drawable.
    // Either sets worldViewDrawn and, while the square lighting is on, renders its queued faces
    // and takes its read-backs.
    void RenderInterfaces();
    // Where the frame's world lands: the target the interface pass draws into (null: the back
    // buffer) and that target's size over the back buffer's (the interface render scale).
    void SetWorldOutput(RenderTarget_OGL* target, float scale)
    {
        m_worldOutput = target;
        m_worldOutputScale = scale > 0.0f ? scale : 1.0f;
    }
    void SetWorldViewFrame(WorldViewFrameSource source) { m_worldViewFrame = std::move(source); }
    // The entity texts over the world view's rectangle (interface units), drawn by the
    // world-view component after the world.
    void SetEntityTextDraw(std::function<void(int32_t, int32_t, int32_t, int32_t)> draw)
    {
        m_entityTextDraw = std::move(draw);
    }
    // Whether the root interface holds a world-view component (the frame's world is its to draw).
    bool RootHasWorldView() const;
    // Frames whose world RenderInterfaces drew over the whole drawable because the root had no
    // world-view component.
    uint64_t WholeWindowWorldDraws() const { return m_wholeWindowWorldDraws; }
    // Drawn last in every rendered frame, over the interfaces (the developer console).
    void SetOverlayDraw(std::function<void()> draw) { m_overlayDraw = std::move(draw); }
    // The world view whose detached view the frames fly; may be null.
    void SetWorldView(IWorldViewModule* view) { m_worldView = view; }

    // The default cursor id with the value beside it, and a further pair the scripts set (kept,
    // never read). The value is the cursor of scene option entries without one of their own
    // (-1: none).
    void SetDefaultCursor(int32_t cursor, int32_t value)
    {
        m_defaultCursor = cursor;
        m_defaultCursorValue = value;
    }
    int32_t DefaultCursor() const { return m_defaultCursor; }
    int32_t DefaultCursorValue() const { return m_defaultCursorValue; }
    void SetHeldCursorPair(int32_t a, int32_t b)
    {
        m_heldCursorPair[0] = a;
        m_heldCursorPair[1] = b;
    }
    const int32_t* HeldCursorPair() const { return m_heldCursorPair; }

    // The scripts' world-view flag; its latched copy stays set until the login screen or the
    // lobby, and the loading message waits for it (ScreenRenderer).
    void SetWorldViewWanted(bool on)
    {
        m_worldViewWanted = on;
        m_worldViewWantedLatch = m_worldViewWantedLatch || on;
    }
    bool WorldViewWanted() const { return m_worldViewWanted; }
    // The mouse tracking (the scroll drag and fling) back to rest, its component dropped.
    void ResetMouseTracking() { m_scroll.Cancel(); }
    bool HasMouseTrackedComponent() const { return !m_scroll.target.expired(); }
    // Where custom cursors come from: the cursor definitions and their sprites, and the
    // application whose window shows them (either may be null).
    void SetCursorSources(DefinitionManager* definitions, GraphicsApp* app)
    {
        m_cursorDefinitions = definitions;
        m_cursorApp = app;
    }
    // Shows cursor id (-1: the system cursor) unless it is the one shown. While its sprite is
    // on its way nothing changes and a later call tries again; a sprite that is missing or
    // does not decode leaves the cursor as it was.
    void UpdateCursor(int32_t cursor);
    // The id last applied; -1 is the system cursor.
    int32_t CurrentCursor() const { return m_currentCursor; }

    // Builds the one interface list over the preloaded interface groups and the renderer's
    // textures; its components are made for this manager's client.
    void CreateInterfaceList(const GroupTable* groups, TextureManager* textures);
    InterfaceList* Interfaces() const { return m_interfaces.get(); }

    // Set while the world-view component draws in the current frame.
    bool worldViewDrawn = false;

private:
    void QueueHook(const std::shared_ptr<Component>& component, uint8_t hook);
    void RunHookNow(const std::shared_ptr<Component>& component, const ComponentHook& hook);
    void FireTreeHookOnSlots(const SlotList& slots, uint8_t hook);
    // Whether the dynamic child is still its container's child.
    bool IsLiveChild(const std::shared_ptr<Component>& component);
    // The update's steps.
    void DispatchFocusKeys();
    void RunHookQueues();
    void DragStep();
    void ScrollStep(int64_t dt);
    void TwoPointerStep();
    bool ScrollEngaged() const;
    void IdleReset();
    void CancelDrag();
    bool PointerDown() const;
    // Runs hook n of component now when it has it (the gesture events).
    void FireNow(const std::shared_ptr<Component>& component, uint8_t hook, int32_t mouseX, int32_t mouseY,
                 const std::shared_ptr<Component>& target = nullptr);
    void QueueEvent(std::vector<ScriptEvent>& queue, ScriptEvent&& event);
    void FireChangeHooks(const std::shared_ptr<Component>& component);
    void FireKeyAndControllerHooks(const std::shared_ptr<Component>& component);
    void EvaluateKeyBindings(const std::shared_ptr<Component>& component);
    bool FocusTakesKeys() const;
    IInterfaceMenu* HostMenu() const { return m_host != nullptr ? m_host->Menu() : nullptr; }
    // Whether interfaceId is parentId's interface or holds it down the attachment chain.
    bool WouldContainItself(int32_t interfaceId, int32_t parentId) const;
    bool IsDeveloperOnly(const Component& component) const;
    // The root interface or the interface of an opened attachment.
    bool IsInterfaceOpen(int32_t interfaceId) const;
    std::shared_ptr<Component> KeyedComponent(int32_t packedId, std::shared_ptr<Interface>* ifaceOut);
    void ApplyMarker(const KeyedValueEntry& entry);

    ClientApp* m_app;
    IInterfaceHost* m_host;
    std::unique_ptr<InterfaceList> m_interfaces;

    int32_t m_wheelSteps = 0;
    int32_t m_rootWidth = -1;
    int32_t m_rootHeight = -1;
    int32_t m_rootInterfaceId = -1;
    std::shared_ptr<Interface> m_rootInterface;

    AttachmentMap m_attachments;
    int32_t m_lastOpenTick = -1;
    SettingsMap m_componentSettings;
    std::shared_ptr<Component> m_pendingClickComponent;
    std::shared_ptr<Component> m_worldViewComponent;
    bool m_worldViewWanted = true;
    bool m_worldViewWantedLatch = true;

    std::vector<ScriptEvent> m_hookEvents;
    std::vector<ScriptEvent> m_tickHookEvents;
    std::vector<ScriptEvent> m_releaseHookEvents;
    std::vector<KeyInputEvent> m_keyEvents;
    std::vector<KeyInputEvent> m_charEvents;
    std::vector<ControllerButtonEvent> m_controllerEvents;
    std::vector<PendingTextReport> m_textReportTimers;
    int32_t m_menuArea[4] = {0, 0, 0, 0};

    std::weak_ptr<IKeyboardFocus> m_keyboardFocus;
    ComponentInput m_frameInput;
    bool m_focusClickPending = false;
    bool m_focusTaken = false;
    KeyInputEvent m_declinedKey{-1, -1};
    int32_t m_declinedKeyTicks = 0;
    bool m_mouseOverHooksEnabled = true;

    bool m_targetMode = false;
    int32_t m_targetMask = 0;
    int32_t m_targetParam = -1;
    std::string m_targetOpBase;
    std::string m_targetVerb;
    std::string m_targetName;
    int32_t m_targetEntryCursor = -1;
    int32_t m_targetComponentId = -1;
    int32_t m_targetChildIndex = -1;
    int32_t m_targetPrimaryId = -1;
    int32_t m_targetCursor = -1;

    std::weak_ptr<Component> m_dragSource;
    std::weak_ptr<Component> m_dragParent;
    std::weak_ptr<Interface> m_dragSourceInterface;
    std::weak_ptr<Component> m_dropTarget;
    int32_t m_dragParentRect[4] = {0, 0, 0, 0};
    float m_dragPressOffset[2] = {0.0f, 0.0f};
    int32_t m_dragTicks = 0;
    bool m_dragSourceSeen = false;
    bool m_dragParentSeen = false;
    int32_t m_touchCount = 0;
    int32_t m_prevTouchCount = 0;
    std::weak_ptr<Component> m_gestureComponent;
    GesturePointer m_gesturePointers[6];
    bool m_gestureStepX = false;
    bool m_gestureStepY = false;
    bool m_rightPressed = false;
    ScrollMomentum m_scroll;
    int64_t m_lastUpdateTime = 0;
    float m_dragSourcePos[2] = {0.0f, 0.0f};
    bool m_dragStarted = false;
    bool m_dragDrawDeferred = false;
    float m_dragDrawOffset[2] = {0.0f, 0.0f};
    bool m_dragAnywhere = false;
    // Set by the window's layout notification (the OS thread) and consumed by the update.
    std::atomic<bool> m_forceLayout{false};

    std::vector<PendingButtonOp> m_deferredButtonOps;
    std::weak_ptr<Component> m_mouseOverComponent;
    ListClip m_clip;
    Batch2D* m_batch = nullptr;

    int32_t m_defaultCursor = -1;
    int32_t m_defaultCursorValue = -1;
    int32_t m_heldCursorPair[2] = {0, 0};
    DefinitionManager* m_cursorDefinitions = nullptr;
    GraphicsApp* m_cursorApp = nullptr;
    int32_t m_currentCursor = -1;
    IWorldViewModule* m_worldView = nullptr;
    WorldViewFrameSource m_worldViewFrame;
    std::function<void()> m_overlayDraw;
    std::function<void(int32_t, int32_t, int32_t, int32_t)> m_entityTextDraw;

    // The frame's world as the world-view component draws it: prepared by RenderInterfaces.
    class FrameWorldView final : public IWorldViewHost {
    public:
        explicit FrameWorldView(InterfaceManager& manager) : m_manager(manager) {}
        WorldScene* CurrentWorldScene() override;
        bool ThreeDViewOn() override { return prepared; }
        bool WorldRenderOn() override { return true; }
        void WindowSize(int32_t& w, int32_t& h) override
        {
            w = width;
            h = height;
        }
        void RenderWorld(int32_t x, int32_t y, int32_t w, int32_t h) override;
        void DrawEntityTexts(int32_t x, int32_t y, int32_t w, int32_t h) override;
        void MarkWorldViewDrawn() override { m_manager.worldViewDrawn = true; }
        void SetCurrentWorldView(std::shared_ptr<Component> component) override
        {
            m_manager.m_worldViewComponent = std::move(component);
        }
        void OfferPickCandidates() override;
        // The world manager's view rectangle and explicit render size, and the pixels of the
        // world's target per interface unit (the scale the prepared frame is drawn at).
        void PublishViewRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
        bool ExplicitRenderArea(WorldRenderArea& area) override;
        float WorldRenderScale() override;
        // The orbit camera's stored viewport: the 3-D image the view's border masks frame.
        bool WorldImageSize(int32_t& w, int32_t& h) override;

        bool prepared = false;
        WorldViewRenderParts parts;
        int32_t width = 0;
        int32_t height = 0;

    private:
        InterfaceManager& m_manager;
    };
    FrameWorldView m_worldViewHost{*this};
    uint64_t m_wholeWindowWorldDraws = 0;
    RenderTarget_OGL* m_worldOutput = nullptr;
    float m_worldOutputScale = 1.0f;

    // Prepares the frame's world (state 30 and a frame the client can prepare).
    bool PrepareWorldFrame();
    WorldManager* FrameWorldManager() const
    {
        return m_worldViewFrame.worldManager ? m_worldViewFrame.worldManager() : nullptr;
    }
    // The prepared world into (x, y, width, height), interface units.
    void RenderPreparedWorld(int32_t x, int32_t y, int32_t width, int32_t height);
};

}  // namespace mrv
