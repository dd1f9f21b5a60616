// The interface runtime's tick: root loading and layout, the input snapshot, the focus's key
// dispatch, the walk, the hook queues and the drag and two-pointer gestures that span ticks.
#include <algorithm>
#include <cmath>

#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/PacketTables.h"
#include "client/protocol/ServerConnection.h"
#include "client/scene/MapModules.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/ComponentWalkSupport.h"
#include "client/ui/components/Components.h"

namespace mrv {

namespace {

// Runs one interface tick in a fixed order: due text reports, root loading and layout, the input
// snapshot, focus keys, the component walk, queued hooks, then the drag, scroll and two-pointer
// steps. Gestures live in members between ticks and hold their components by weak reference, so a
// component that goes away ends its gesture. The three gestures exclude each other: each step
// gives up once another gesture has really started. Scripts can run in many of these steps, which
// is why references are locked again after a hook instead of being kept.
constexpr int32_t kLoadingState = 40;
constexpr uint8_t kHookDrag = 7;
constexpr uint8_t kHookDragRelease = 8;
constexpr uint8_t kHookScrollY = 44;
constexpr uint8_t kHookScrollX = 45;
constexpr uint8_t kHookScrollRelease = 46;
constexpr uint8_t kHookStretchY = 47;
constexpr uint8_t kHookStretchX = 48;
// Caps the hooks one axis fires in a tick. A larger change is worked off over later ticks, because
// the reference pointers keep the progress already made.
constexpr int32_t kMaxStretchSteps = 10;

// The member pointer lets one sweep serve entry types that name their weak reference differently,
// here component and field. The remaining entries keep their order.
template <typename T>
void RemoveExpired(std::vector<T>& list, std::weak_ptr<Component> T::*member)
{
    list.erase(std::remove_if(list.begin(), list.end(), [member](const T& e) { return (e.*member).expired(); }),
               list.end());
}

}  // namespace

// Drains the device queues into per-tick lists, so later steps work from a fixed set of events.
// The lists are cleared even when a device is absent; otherwise the last tick's events would be
// handled again.
void InterfaceManager::TakeInputSnapshot()
{
    if (MouseCapture* mouse = m_host != nullptr ? m_host->Mouse() : nullptr) {
        // The argument selects the overload that takes a float reference, so this is not a
        // recursive call.
        mouse->UpdateWheel([this](float& wheel) { TakeInputSnapshot(wheel); });
    } else {
        m_wheelSteps = 0;
    }
    m_keyEvents.clear();
    m_charEvents.clear();
    if (KeyboardCapture* keys = m_host != nullptr ? m_host->Keyboard() : nullptr) {
        KeyEvent event;
        while (keys->PeekKeyEvent(event)) {
            m_keyEvents.push_back(event);
            keys->PopKeyEvent();
        }
        while (keys->PeekCharEvent(event)) {
            m_charEvents.push_back(event);
            keys->PopCharEvent();
        }
    }
    m_controllerEvents.clear();
    if (ControllerCapture* pad = m_host != nullptr ? m_host->Controller() : nullptr) {
        const bool freeCamera = m_host->FreeCameraOn();
        ControllerButtonEvent event;
        while (pad->PeekButtonEvent(event)) {
            // Events are popped even while the free camera is on. Buttons pressed during that time
            // are thus discarded and do not reach the interfaces when the camera is turned off.
            if (!freeCamera) m_controllerEvents.push_back(event);
            pad->PopButtonEvent();
        }
    }
}

void InterfaceManager::Update(bool lastTick)
{
    // 1-2: text reports that come due; entries whose component has gone.
    for (size_t i = 0; i < m_textReportTimers.size(); ++i) {
        // The post-decrement keeps the old count, so an entry set to 3 reads 3, 2, 1 and is
        // flushed on the third tick.
        const int32_t before = m_textReportTimers[i].ticks--;
        if (before <= 1) {
            // The flush works on a copy, and the index is checked again before the write because
            // the list may have become shorter. Writing the field back lets the sweep below remove
            // the entry if the flush released its component.
            PendingTextReport entry = m_textReportTimers[i];
            FlushTextReport(entry);
            if (i < m_textReportTimers.size()) m_textReportTimers[i].field = entry.field;
        }
    }
    RemoveExpired(m_deferredButtonOps, &PendingButtonOp::component);
    RemoveExpired(m_textReportTimers, &PendingTextReport::field);
    // 3.
    if (m_host != nullptr) m_host->ConsoleTick();
    // 4.
    if (!m_rootInterface) {
        LoadRootInterface();
        if (!m_rootInterface) {
            // Keyboard and controller queues are emptied even without a root. The next snapshot
            // clears these lists, so keys typed before the root exists are not replayed to it.
            TakeInputSnapshot();
            return;
        }
    }
    // 5.
    int32_t width = 0;
    int32_t height = 0;
    RootSize(width, height);
    // Layout is redone only for a changed size or an explicit request. The stored size also bounds
    // the walk and the drag-anywhere rectangle later in the tick.
    if (width != m_rootWidth || height != m_rootHeight || m_forceLayout) {
        m_rootWidth = width;
        m_rootHeight = height;
        LayoutSlots(RootSlotsOf(*m_rootInterface), width, height, true);
        m_forceLayout = false;
    }
    // 6-8.
    if (!m_targetMode) m_targetCursor = -1;
    TakeInputSnapshot();
    // Everything below is skipped in the loading state, but layout and the snapshot have already
    // run, so input does not pile up in the device queues meanwhile.
    if (m_host != nullptr && m_host->MainState() == kLoadingState) return;

    // 9.
    if (m_rootInterface) {
        MouseCapture* mouse = m_host != nullptr ? m_host->Mouse() : nullptr;
        float mouseX = 0.0f;
        float mouseY = 0.0f;
        MouseEvent press;
        const bool hasPress = mouse != nullptr && mouse->PeekPress(press);
        // A queued press supplies its own position, so hover and the walk act where the press
        // happened even if the pointer has moved since. The pointer fields of the frame input
        // still take the current position.
        if (hasPress) {
            mouseX = press.x;
            mouseY = press.y;
        } else if (mouse != nullptr) {
            mouse->GetUiPosition(mouseX, mouseY);
        }
        m_frameInput = ComponentInput();
        // Only button 0 becomes a press event for components; pressQueued is set for a press of
        // any button.
        m_frameInput.hasEvent = hasPress && press.button == 0;
        m_frameInput.eventKind = m_frameInput.hasEvent ? ComponentInput::kPress : ComponentInput::kNoEvent;
        m_frameInput.eventX = int32_t(press.x);
        m_frameInput.eventY = int32_t(press.y);
        m_frameInput.pressQueued = hasPress;
        float pointerX = mouseX;
        float pointerY = mouseY;
        if (mouse != nullptr) mouse->GetUiPosition(pointerX, pointerY);
        m_frameInput.pointerX = int32_t(pointerX);
        m_frameInput.pointerY = int32_t(pointerY);
        m_frameInput.buttonDown = (mouse != nullptr && mouse->IsButtonDown(0)) || (m_host != nullptr && m_host->TouchCount() > 0);
        m_frameInput.runtime = this;
        m_frameInput.lastTick = lastTick;
        m_frameInput.wheelDelta = m_wheelSteps;
        // A drag that may go anywhere has the whole root as its parent rectangle. No parent
        // component has to be met in the walk, so m_dragParentSeen starts out true below.
        if (!m_dragSource.expired() && m_dragAnywhere) {
            m_dragParentRect[0] = 0;
            m_dragParentRect[1] = 0;
            m_dragParentRect[2] = m_rootWidth;
            m_dragParentRect[3] = m_rootHeight;
        }
        // These must be reset before the walk, since DragStep reads them afterwards. A value left
        // from an earlier tick would keep a drag alive, or give it a drop target, that this tick
        // did not find.
        m_dropTarget.reset();
        m_dragSourceSeen = false;
        m_dragParentSeen = m_dragAnywhere;

        // The declined key outlives its count by one tick: a count of 1 drops to 0 here and the
        // record is wiped on the next tick. Releasing the key zeroes the count early. This runs
        // before DispatchFocusKeys, so a key declined in this tick starts with its full count.
        if (m_declinedKeyTicks == 0) {
            m_declinedKey.key = -1;
            m_declinedKey.character = -1;
        } else {
            KeyboardCapture* keys = m_host != nullptr ? m_host->Keyboard() : nullptr;
            if (m_declinedKey.key != -1 && (keys == nullptr || !keys->IsHeld(m_declinedKey.key))) {
                m_declinedKeyTicks = 0;
            } else {
                --m_declinedKeyTicks;
            }
        }
        DispatchFocusKeys();

        m_mouseOverComponent.reset();
        const std::shared_ptr<IKeyboardFocus> focus = m_keyboardFocus.lock();
        // The focus has first claim on the pointer; the slot search runs only when the point lies
        // outside it.
        if (focus && focus->ContainsPoint(int32_t(mouseX), int32_t(mouseY))) {
            m_mouseOverComponent = focus->GetComponent();
        } else if (m_rootInterface) {
            FindMouseOverComponent(RootSlotsOf(*m_rootInterface), 0, 0, 0, 0, m_rootWidth, m_rootHeight, mouseX, mouseY);
        }
        if (const std::shared_ptr<Interface> root = m_rootInterface) {
            // A copy: the walk's scripts may change the root's lists.
            const SlotList slots = RootSlotsOf(*root);
            UpdateInteraction(root, slots, 0, 0, 0, 0, m_rootWidth, m_rootHeight, mouseX, mouseY, lastTick);
        }
        // Decided after the walk, because only then is it known whether the click gave the focus
        // to something. The focus is locked again for Tick, so the call goes to whichever
        // component holds it now.
        if (m_focusClickPending && !m_focusTaken) ClearKeyboardFocus();
        if (const std::shared_ptr<IKeyboardFocus> now = m_keyboardFocus.lock()) now->Tick();
        m_focusClickPending = false;
        m_focusTaken = false;
    }
    // 10.
    RunHookQueues();
    // 11.
    m_prevTouchCount = m_touchCount;
    m_touchCount = m_host != nullptr ? m_host->TouchCount() : 0;
    // 12.
    DragStep();
    const int64_t now = m_host != nullptr ? m_host->SteadyNowNs() : m_lastUpdateTime;
    // Nanoseconds since the last tick that got this far, so it also spans ticks that returned
    // early. Without a host it is 0.
    const int64_t dt = now - m_lastUpdateTime;
    m_lastUpdateTime = now;
    ScrollStep(dt);
    TwoPointerStep();
    IdleReset();
    // 13-14.
    if (m_host != nullptr) m_host->UpdateNpcIcons();
    if (MinimapModule* minimap = m_host != nullptr ? m_host->Minimap() : nullptr) {
        minimap->GetState().zoom = minimap->GetState().requestedZoom;
    }
}

// Merges the key and character lists into one sequence for the focus. It stops when both are used
// up, the focus declines an event, or no focus is left. The declined event counts as consumed and
// is remembered in m_declinedKey.
void InterfaceManager::DispatchFocusKeys()
{
    std::shared_ptr<IKeyboardFocus> focus = m_keyboardFocus.lock();
    if (!focus || !focus->TakesKeyEvents()) return;
    size_t keys = 0;
    size_t chars = 0;
    while (keys < m_keyEvents.size() || chars < m_charEvents.size()) {
        // With no characters left the key is taken; with no keys left the second half is false and
        // the character is taken. PressGoesFirst is asked only when both lists still have an
        // event.
        const bool takeKey = chars >= m_charEvents.size() ||
                             (keys < m_keyEvents.size() && PressGoesFirst(m_keyEvents[keys], m_charEvents[chars]));
        const KeyInputEvent event = takeKey ? m_keyEvents[keys++] : m_charEvents[chars++];
        if (!focus->HandleKeyEvent(event)) {
            m_declinedKey = event;
            m_declinedKeyTicks = kDeclinedKeyTicks;
            break;
        }
        // Handling an event may move the focus, so the remaining events go to the new holder.
        focus = m_keyboardFocus.lock();
        if (!focus) break;
    }
    // Only the consumed fronts are removed. With three keys and two characters, a decline at the
    // second key after one character leaves one of each for later steps.
    m_keyEvents.erase(m_keyEvents.begin(), m_keyEvents.begin() + std::ptrdiff_t(keys));
    m_charEvents.erase(m_charEvents.begin(), m_charEvents.begin() + std::ptrdiff_t(chars));
}

void InterfaceManager::RunHookQueues()
{
    // Bounded passes: a hook that queues into its own queue every time waits for the next tick
    // instead of holding this one.
    for (std::vector<ScriptEvent>* queue : {&m_tickHookEvents, &m_releaseHookEvents, &m_hookEvents}) {
        for (int32_t pass = 0; pass < kMaxQueuePasses && !queue->empty(); ++pass) RunQueuedHookEvents(*queue);
    }
}

bool InterfaceManager::PointerDown() const
{
    if (m_touchCount != 0) return true;
    MouseCapture* mouse = m_host != nullptr ? m_host->Mouse() : nullptr;
    return mouse != nullptr && (mouse->IsButtonDown(0) || mouse->IsButtonDown(1) || mouse->IsButtonDown(2));
}

void InterfaceManager::CancelDrag()
{
    m_dragSource.reset();
    m_dragSourceInterface.reset();
    m_dragParent.reset();
    m_dragAnywhere = false;
    m_dragStarted = false;
}

// Runs a hook at once, bypassing the queues, and does nothing if the component, its live hook or
// the script runner is absent. The script may change any gesture state, so callers must lock their
// weak references again afterwards.
void InterfaceManager::FireNow(const std::shared_ptr<Component>& component, uint8_t hook, int32_t mouseX,
                               int32_t mouseY, const std::shared_ptr<Component>& target)
{
    if (!component) return;
    const ComponentHook* record = LiveHook(*component, hook);
    IScriptRunner* scripts = m_host != nullptr ? m_host->Scripts() : nullptr;
    if (record == nullptr || scripts == nullptr) return;
    ScriptEvent event = ScriptEvent::ForHook(component, record);
    event.mouseX = mouseX;
    event.mouseY = mouseY;
    event.target = target;
    event.cancellable = 1;
    scripts->ExecuteEvent(event, kHookBudget);
}

void InterfaceManager::DragStep()
{
    std::shared_ptr<Component> source = m_dragSource.lock();
    if (!source) return;
    ++m_dragTicks;
    if (!(m_dragSourceSeen && m_dragParentSeen)) {
        // On the first counted tick an unseen source or parent is only waited for; from the second
        // on it ends the drag.
        if (m_dragTicks >= 2) CancelDrag();
        return;
    }
    const std::shared_ptr<Component> gesture = m_gestureComponent.lock();
    if (ScrollEngaged() || (gesture && (m_gestureStepX || m_gestureStepY))) {
        CancelDrag();
        return;
    }
    float px = 0.0f;
    float py = 0.0f;
    GetDragPosition(px, py);
    float dx = 0.0f;
    float dy = 0.0f;
    if (m_dragAnywhere) {
        dx = px;
        dy = py;
    } else if (const std::shared_ptr<Component> parent = m_dragParent.lock()) {
        // Converts to the parent's content coordinates: pointer 150, parent edge 100 and scroll 40
        // give 90.
        dx = px - float(m_dragParentRect[0]) + float(parent->GetScrollX());
        dy = py - float(m_dragParentRect[1]) + float(parent->GetScrollY());
    }
    const bool released = m_touchCount >= 2 || (m_touchCount == 0 && !PointerDown());
    if (!released) {
        // Both limits are strict: a delay of 5 needs a tick count of 6, and a threshold of 3 needs
        // a move of 4 on either axis.
        if (!m_dragStarted && !m_rightPressed && m_dragTicks > int32_t(source->dragDelay)) {
            const int32_t zone = source->dragThreshold;
            const int32_t mx = int32_t(px - m_dragSourcePos[0]);
            const int32_t my = int32_t(py - m_dragSourcePos[1]);
            if (mx > zone || mx < -zone || my > zone || my < -zone) m_dragStarted = true;
        }
        if (m_dragStarted) FireNow(source, kHookDrag, int32_t(dx), int32_t(dy));
        return;
    }
    if (m_dragStarted) {
        ExitTargetMode();
        source = m_dragSource.lock();
        if (source && LiveHook(*source, kHookDragRelease) != nullptr) {
            std::shared_ptr<Component> parent;
            bool anywhere = false;
            FindDragParent(parent, anywhere);
            std::shared_ptr<Component> target = m_dropTarget.lock();
            // The target counts only when its static parent chain meets the drag parent.
            std::shared_ptr<Component> at = target;
            // The step bound ends the climb even if the parent links form a loop.
            for (size_t step = 0; target && parent && !anywhere && at && step <= kNoIndex; ++step) {
                if (at->parentIndex == kNoIndex) {
                    target.reset();
                    break;
                }
                if (PackedOrNone(*at) == PackedOrNone(*parent) || !m_interfaces) break;
                const ArchiveStatus* status = ArchiveStatus::Missing;
                at = m_interfaces->GetComponent(status, int32_t(uint32_t(at->interfaceId) << 16 | at->parentIndex), -1);
            }
            FireNow(source, kHookDragRelease, int32_t(dx), int32_t(dy), target);
        }
        // Looked up afresh because the release hook may have changed the drag. The chain check
        // above affects only the target passed to that hook.
        if (const std::shared_ptr<Component> drop = m_dropTarget.lock()) {
            std::shared_ptr<Component> parent;
            bool anywhere = false;
            FindDragParent(parent, anywhere);
            source = m_dragSource.lock();
            const std::shared_ptr<ServerConnection> connection = m_host != nullptr ? m_host->OpConnection() : nullptr;
            if ((parent || anywhere) && source && connection) {
                const uint32_t to = uint32_t(PackedOrNone(*drop));
                const uint32_t from = uint32_t(PackedOrNone(*source));
                const uint16_t toChild = drop->childIndex;
                const uint16_t fromChild = source->childIndex;
                const uint32_t toPrimary = uint32_t(drop->GetObjectId());
                const uint32_t fromPrimary = uint32_t(source->GetObjectId());
                // The byte order is part of the packet layout and differs by field. For
                // 0x00050003, the target id is written 03 00 05 00 and the source id 05 00 03 00.
                // Object ids keep their low 16 bits, and the source's low byte has 128 added, so 1
                // is sent as 129.
                const uint8_t body[16] = {uint8_t(to),         uint8_t(to >> 8),         uint8_t(to >> 16),
                                          uint8_t(to >> 24),   uint8_t(from >> 16),      uint8_t(from >> 24),
                                          uint8_t(from),       uint8_t(from >> 8),       uint8_t(toChild),
                                          uint8_t(toChild >> 8), uint8_t(fromChild),     uint8_t(fromChild >> 8),
                                          uint8_t(toPrimary),  uint8_t(toPrimary >> 8),  uint8_t(fromPrimary + 128),
                                          uint8_t(fromPrimary >> 8)};
                const PacketDescriptor& descriptor = ClientPacketTable[47];
                auto packet = OutgoingPacket::Create(descriptor, descriptor.m_size, connection->OutCipher());
                packet->WriteBytes(body, sizeof body);
                connection->QueuePacket(packet);
            }
        }
    } else if (IInterfaceMenu* menu = HostMenu()) {
        // Released before the drag started, so it counts as a click and the menu's waiting action
        // runs at the press point.
        menu->RunPendingAction(m_dragPressOffset[0] + m_dragSourcePos[0], m_dragPressOffset[1] + m_dragSourcePos[1]);
    }
    CancelDrag();
}

// A target alone is not enough: a press that has not scrolled yet must not cancel a drag or a
// stretch.
bool InterfaceManager::ScrollEngaged() const
{
    return !m_scroll.target.expired() && (m_scroll.startedX != 0 || m_scroll.startedY != 0);
}

void InterfaceManager::FireScrollStepHooks(int32_t dx, int32_t dy)
{
    // The strong reference spans both hooks, so the second still fires if the first one drops the
    // scroll target.
    const std::shared_ptr<Component> target = m_scroll.target.lock();
    if (!target) return;
    if (dx != 0) {
        m_scroll.startedX = 1;
        FireNow(target, kHookScrollX, dx, dy);
    }
    if (dy != 0) {
        m_scroll.startedY = 1;
        FireNow(target, kHookScrollY, dx, dy);
    }
}

void InterfaceManager::ScrollStep(int64_t dt)
{
    std::shared_ptr<Component> target = m_scroll.target.lock();
    if (!target) return;
    const std::shared_ptr<Component> gesture = m_gestureComponent.lock();
    // Another gesture that has started wins over the scroll, and a new touch stops a running
    // fling.
    if ((!m_dragSource.expired() && m_dragStarted) || (gesture && (m_gestureStepX || m_gestureStepY)) ||
        (m_scroll.Flinging() && m_touchCount > 0 && m_prevTouchCount == 0)) {
        m_scroll.Cancel();
        return;
    }
    if (PointerDown()) {
        m_scroll.dragTime += dt;
        float mx = 0.0f;
        float my = 0.0f;
        if (MouseCapture* mouse = m_host != nullptr ? m_host->Mouse() : nullptr) mouse->GetUiPosition(mx, my);
        const mrv::ScrollStep step = m_scroll.Track(int32_t(mx), int32_t(my), dt);
        if (step.dx != 0 || step.dy != 0) FireScrollStepHooks(step.dx, step.dy);
        return;
    }
    // Tested before the release branch, so a scroll that is already flinging does not go through
    // Release and its hook again.
    if (m_scroll.Flinging()) {
        // The step itself ends the fling and drops the target once it is slow enough.
        const mrv::ScrollStep step = m_scroll.Step(dt);
        if (step.dx != 0 || step.dy != 0) FireScrollStepHooks(step.dx, step.dy);
        return;
    }
    if (m_scroll.startedX != 0 || m_scroll.startedY != 0) {
        m_scroll.dragTime += dt;
        m_scroll.Release();
        // The release hook fires only if the component does not handle the end itself. The time is
        // passed in milliseconds: 250000000 ns becomes 250.
        if (!target->OnDragEnd(m_scroll.movedX, m_scroll.movedY, float(double(m_scroll.dragTime) * 1e-6))) {
            FireNow(target, kHookScrollRelease, 0, 0);
        }
        if (m_scroll.target.expired() || !m_scroll.Flinging()) m_scroll.Cancel();
        return;
    }
    // A press that never scrolled: the option menu's waiting action at the press position.
    if (IInterfaceMenu* menu = HostMenu()) menu->RunPendingAction(float(m_scroll.values[0]), float(m_scroll.values[1]));
    m_scroll.Cancel();
}

void InterfaceManager::TwoPointerStep()
{
    std::shared_ptr<Component> gesture = m_gestureComponent.lock();
    if (!gesture) return;
    if (ScrollEngaged() || (!m_dragSource.expired() && m_dragStarted)) {
        ResetGesture();
        return;
    }
    const int32_t stepSize = gesture->stepDistance;
    const uint8_t axes = gesture->stepAxes;
    // One axis: pointers (a, b) now and their references (ra, rb); the references move so that
    // each step takes one step size off the difference.
    const auto stretch = [&](int32_t GesturePointer::*axis, uint8_t hook, bool& flag, bool horizontal) {
        GesturePointer* p = m_gesturePointers;
        for (int32_t step = 0; step < kMaxStretchSteps; ++step) {
            const int32_t a = p[2].*axis;
            const int32_t b = p[3].*axis;
            int32_t& ra = p[4].*axis;
            int32_t& rb = p[5].*axis;
            const int32_t d = std::abs(a - b) - std::abs(ra - rb);
            int32_t sign = 0;
            if (d < -stepSize) {
                sign = -1;
            } else if (d > stepSize) {
                sign = 1;
            } else {
                break;
            }
            const float s = float(sign * stepSize) / float(d);
            ra = int32_t(float(a - ra) * s + float(ra));
            rb = int32_t(float(b - rb) * s + float(rb));
            flag = true;
            FireNow(gesture, hook, horizontal ? sign : 0, horizontal ? 0 : sign);
            gesture = m_gestureComponent.lock();
            if (!gesture) return;
        }
    };
    // Without a live hook the axis is not stepped and its flag stays false, so it does not block a
    // drag or scroll.
    if ((axes & 1) != 0 && LiveHook(*gesture, kHookStretchX) != nullptr) {
        stretch(&GesturePointer::x, kHookStretchX, m_gestureStepX, true);
    }
    gesture = m_gestureComponent.lock();
    if (gesture && (axes & 2) != 0 && LiveHook(*gesture, kHookStretchY) != nullptr) {
        stretch(&GesturePointer::y, kHookStretchY, m_gestureStepY, false);
    }
}

// Must follow the gesture steps: they handle the release first, and clearing the state earlier
// would lose their release hooks. A fling is spared because it runs with no pointer down.
void InterfaceManager::IdleReset()
{
    if (m_touchCount != 0) return;
    if (m_prevTouchCount > 0) m_rightPressed = false;
    if (PointerDown()) return;
    if (!m_scroll.target.expired() && !m_scroll.Flinging()) m_scroll.Cancel();
    if (!m_gestureComponent.expired()) ResetGesture();
    if (!m_dragSource.expired()) CancelDrag();
}

// Slots 0 and 1 keep the starting pair, 2 and 3 the current one, and 4 and 5 the references that
// TwoPointerStep moves. While a gesture component is set only the current pair changes; otherwise
// all three pairs start equal, so the first difference is 0.
void InterfaceManager::UpdateGesture(const TwoTouchRecord& record)
{
    GesturePointer a;
    a.id = uint64_t(uint32_t(record.touchA.id));
    a.x = int32_t(record.touchA.x + record.deltaA.dx);
    a.y = int32_t(record.touchA.y + record.deltaA.dy);
    GesturePointer b;
    b.id = uint64_t(uint32_t(record.touchB.id));
    b.x = int32_t(record.touchB.x + record.deltaB.dx);
    b.y = int32_t(record.touchB.y + record.deltaB.dy);
    if (!m_gestureComponent.expired() && m_gesturePointers[0].id != GesturePointer::kFree &&
        m_gesturePointers[1].id != GesturePointer::kFree) {
        m_gesturePointers[2] = a;
        m_gesturePointers[3] = b;
        return;
    }
    m_gestureComponent.reset();
    for (int32_t pair = 0; pair < 3; ++pair) {
        m_gesturePointers[pair * 2] = a;
        m_gesturePointers[pair * 2 + 1] = b;
    }
    m_gestureStepX = false;
    m_gestureStepY = false;
}

// With the component gone, the next UpdateGesture fills all three pairs anew.
void InterfaceManager::ResetGesture()
{
    m_gestureComponent.reset();
    for (GesturePointer& pointer : m_gesturePointers) pointer = GesturePointer{};
    m_gestureStepX = false;
    m_gestureStepY = false;
}

}  // namespace mrv
