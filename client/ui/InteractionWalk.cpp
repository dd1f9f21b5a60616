// The interaction walk: where the pointer meets the open interfaces. Hover, presses, the
// components' hook events, press starts of drags and gestures, drop targets and the walk into
// children and attached interfaces.
#include <algorithm>
#include <cstdlib>

#include "client/scene/MapModules.h"
#include "client/state/ChangeTracker.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/ComponentWalkSupport.h"
#include "client/ui/components/Components.h"

namespace mrv {

namespace {

// Walks the open interfaces in draw order, finds which components the pointer meets, and turns
// that into queued script events and press, drag, scroll and gesture state. UpdateInteraction
// recurses through containers and attached interfaces; for a component that takes input it starts
// presses, passes the input on, then has FireComponentHooks queue hook events. Since what is drawn
// later is visited later, a covering component can withdraw what those beneath it queued or began.
// BeginPress arms a drag, FindDragParent picks its bounds, and the walk records the rectangle that
// GetDragPosition clamps against.
constexpr uint8_t kHookPress = 0;
constexpr uint8_t kHookHeldPress = 1;
constexpr uint8_t kHookRelease = 2;
constexpr uint8_t kHookHeldOver = 3;
constexpr uint8_t kHookEnter = 4;
constexpr uint8_t kHookOver = 5;
constexpr uint8_t kHookLeave = 6;
constexpr uint8_t kHookWheel = 9;
constexpr uint8_t kHookKey = 10;
constexpr uint8_t kHookControllerButton = 11;
constexpr uint8_t kHookStick = 13;
constexpr uint8_t kHookTriggerHeld = 14;
constexpr uint8_t kHookTick = 37;
constexpr uint8_t kHookState = 50;
constexpr uint8_t kHookText = 51;
constexpr uint8_t kHookSelection = 52;
// Bits 0 to 16. The set also covers the key and controller hooks 10, 11, 13 and 14, so a component
// with just one of those takes the pointer hook path as well.
constexpr uint64_t kPointerHooks = (uint64_t(1) << 17) - 1;
// Hooks 17 to 51.
constexpr uint64_t kChangeHooks = ((uint64_t(1) << 52) - 1) & ~((uint64_t(1) << 17) - 1);
constexpr uint32_t kDragLevelShift = 18;
// Three bits from 18 up hold a level count and bit 23 means anywhere; a component with neither can
// still be dragged through its dragContainer.
constexpr uint32_t kDragBits = 7u << kDragLevelShift | 1u << 23;
constexpr uint32_t kDragAnywhereBit = 1u << 23;
constexpr uint32_t kDropTargetBit = 1u << 21;
constexpr uint32_t kReportBit = 1u << 24;
constexpr int32_t kStickRest = 6553;
constexpr int32_t kControllerButtonCount = 16;

// Ring hooks and their ring in firing order; stamp hooks and their stamp.
constexpr uint8_t kRingHooks[6][2] = {{21, 1}, {22, 2}, {23, 3}, {18, 0}, {19, 4}, {20, 5}};
constexpr uint8_t kStampHooks[11][2] = {{24, 0}, {25, 1}, {26, 3}, {27, 4}, {28, 5}, {31, 6},
                                        {30, 2}, {32, 7}, {33, 8}, {34, 9}, {42, ChangeTracker::kWorldViewStamp}};

bool Inside(float x, float y, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // Right and bottom are exclusive, so neighbours sharing an edge never both match: with left 10
    // and right 20, 10 is inside and 20 is not. An empty rectangle matches nothing.
    return float(left) <= x && x < float(right) && float(top) <= y && y < float(bottom);
}

// The tick's key and character events by time stamp, a key first on equal stamps.
template <typename F>
void ForMerged(const std::vector<KeyInputEvent>& keys, const std::vector<KeyInputEvent>& chars, F&& each)
{
    size_t k = 0;
    size_t c = 0;
    while (k < keys.size() || c < chars.size()) {
        const bool takeKey = c >= chars.size() || (k < keys.size() && PressGoesFirst(keys[k], chars[c]));
        each(takeKey ? keys[k++] : chars[c++]);
    }
}

}  // namespace

// Visits slots back to front and calls itself for children, static ones first, with the offset
// moved to the container's content and the clip narrowed to its visible part. Mouse position and
// clip share one coordinate space, so only the offset carries scrolling.
void InterfaceManager::UpdateInteraction(const std::shared_ptr<Interface>& iface, const SlotList& slots,
                                         int32_t offsetX, int32_t offsetY, int32_t clipLeft, int32_t clipTop,
                                         int32_t clipRight, int32_t clipBottom, float mouseX, float mouseY, bool pass)
{
    const std::shared_ptr<Component> dragParent = m_dragParent.lock();
    MouseCapture* mouse = m_host != nullptr ? m_host->Mouse() : nullptr;
    MouseEvent press;
    const bool hasPress = mouse != nullptr && mouse->PeekPress(press);
    float pointerX = mouseX;
    float pointerY = mouseY;
    if (mouse != nullptr) mouse->GetUiPosition(pointerX, pointerY);
    const int32_t touches = m_host != nullptr ? m_host->TouchCount() : 0;

    for (const ComponentSlot& slot : slots) {
        const std::shared_ptr<Component> component = slot.component;
        if (slot.hidden != 0 || !component || IsDeveloperOnly(*component)) continue;
        const bool container = component->IsContainer();
        const uint32_t flags = GetComponentSettings(*component).m_flags;
        // Containers always pass, since a plain one may hold children that react; other components
        // need some reason to see input.
        if (!container && component != dragParent && !component->hooks && !HasButtonFlag(*component) && flags == 0) {
            continue;
        }

        // Type 9 covers one more pixel each way; at width 30 and height 0 it would otherwise have
        // an empty rectangle and be skipped, instead of covering 31 by 1.
        const int32_t extra = component->type == 9 ? 1 : 0;
        const int32_t x0 = offsetX + component->x;
        const int32_t y0 = offsetY + component->y;
        const int32_t x1 = x0 + component->width + extra;
        const int32_t y1 = y0 + component->height + extra;
        const int32_t left = std::max(x0, clipLeft);
        const int32_t top = std::max(y0, clipTop);
        const int32_t right = std::min(x1, clipRight);
        const int32_t bottom = std::min(y1, clipBottom);

        // Recorded ahead of the visibility test and from the unclipped corner, so a source
        // scrolled out of view still counts as seen.
        if (m_dragSource.lock() == component) {
            m_dragSourceSeen = true;
            m_dragSourcePos[0] = float(x0);
            m_dragSourcePos[1] = float(y0);
        }
        // Components with opKeys go on even when fully clipped, so their key bindings are still
        // evaluated; no pointer test can succeed on their empty rectangle.
        if (!(left < right && top < bottom) && !component->opKeys) continue;

        const bool inside = Inside(mouseX, mouseY, left, top, right, bottom);
        const std::shared_ptr<IKeyboardFocus> focus = m_keyboardFocus.lock();
        IInterfaceMenu* menu = HostMenu();
        // Types 10 and up count as hovered only when they are also m_mouseOverComponent, and the
        // area of the keyboard focus hides whatever lies under it.
        const bool hovered = inside && (!focus || !focus->ContainsPoint(int32_t(mouseX), int32_t(mouseY))) &&
                             (component->type < 10 || component == m_mouseOverComponent.lock());
        bool held = false;
        if (hovered) {
            if (component->stopsHoverBelow != 0) {
                // Withdraws the cancellable events queued so far, including those of components
                // beneath. Clearing mouseOver on their sources makes them count as newly entered
                // when the pointer reaches them again. Release and leave events sit in another
                // queue and stay.
                for (ScriptEvent& event : m_hookEvents) {
                    if (event.cancellable == 0) continue;
                    event.cancelled = 1;
                    if (event.source) event.source->mouseOver = 0;
                }
                // Zero ticks means the drag was armed but has not advanced, so a press picked up
                // from below is undone while a drag under way survives.
                if (!m_dragSource.expired() && m_dragTicks == 0) {
                    m_dragSource.reset();
                    m_dragSourceInterface.reset();
                    m_dragParent.reset();
                    m_dragAnywhere = false;
                }
                if (!m_scroll.target.expired() && m_scroll.dragTime == 0) m_scroll.target.reset();
                if (m_host != nullptr) m_host->ResetWorldMapPointer();
                if (MinimapModule* minimap = m_host != nullptr ? m_host->Minimap() : nullptr) {
                    minimap->GetState().requestedZoom = minimap->GetState().zoom;
                }
                // Must precede AddComponentEntries below: it drops the entries of covered
                // components, then this component adds its own.
                if (menu != nullptr && menu->IsIdle()) menu->Clear();
            }
            if (!m_targetMode) {
                if (component->hoverCursor != kNoIndex) {
                    m_targetCursor = component->hoverCursor;
                } else if (component->stopsHoverBelow != 0) {
                    m_targetCursor = -1;
                }
            }
            if (menu != nullptr && menu->IsIdle() && !(iface && iface->detached != 0)) menu->AddComponentEntries(slot);
            held = (mouse != nullptr && mouse->IsButtonDown(0)) || touches > 0;
        }

        bool pressed = false;
        bool focusHit = false;
        if (hasPress && Inside(press.x, press.y, left, top, right, bottom)) {
            // Blocks the press start further down until a button 0 press lands on a component, and
            // ends a scroll or gesture in progress.
            if (press.button == 2) {
                m_rightPressed = true;
                m_scroll.Cancel();
                ResetGesture();
            } else if (press.button == 0) {
                // The press is placed by its own position, not the current mouse position; types
                // below 10 accept it even if the mouse has moved off since.
                pressed = hovered || component->type < 10;
                if (focus) {
                    focusHit = focus->ContainsPoint(int32_t(press.x), int32_t(press.y));
                    if (focusHit) pressed = false;
                    if (pressed && !focus->IsOwnComponent(component.get())) m_focusClickPending = true;
                    if (m_focusClickPending) {
                        const std::shared_ptr<Component> field = focus->GetComponent();
                        if (field && field->type == InputFieldData::kType) {
                            for (PendingTextReport& entry : m_textReportTimers) {
                                if (entry.field.lock() == field) FlushTextReport(entry);
                            }
                        }
                    }
                }
                m_rightPressed = false;
            }
        }
        const bool touchIn = touches == 1 && Inside(pointerX, pointerY, left, top, right, bottom);
        if (touchIn && focus && focus->ContainsPoint(int32_t(pointerX), int32_t(pointerY))) focusHit = true;

        if (component->opKeys) EvaluateKeyBindings(component);

        const std::shared_ptr<Component> gesture = m_gestureComponent.lock();
        const bool busy = (gesture && (m_gestureStepX || m_gestureStepY)) ||
                          (!m_scroll.target.expired() && (m_scroll.startedX != 0 || m_scroll.startedY != 0)) ||
                          (!m_dragSource.expired() && m_dragStarted);
        if (!m_rightPressed && !busy && (focusHit || pressed || m_touchCount > m_prevTouchCount)) {
            const std::shared_ptr<IKeyboardFocus> nowFocus = m_keyboardFocus.lock();
            const std::shared_ptr<Component> z = focusHit && nowFocus ? nowFocus->GetComponent() : component;
            // Two pointers in use make it a gesture, which the first match keeps until that
            // component is gone or reset; anything less is treated as a press.
            if (z && z->HasGestureHook() && m_gesturePointers[0].id != GesturePointer::kFree &&
                m_gesturePointers[1].id != GesturePointer::kFree) {
                if (m_gestureComponent.expired()) m_gestureComponent = z;
            } else if (pressed || focusHit || touchIn) {
                const float px = touchIn ? pointerX : press.x;
                const float py = touchIn ? pointerY : press.y;
                const int32_t rx = int32_t(px) - x0;
                const int32_t ry = int32_t(py) - y0;
                IInterfaceMenu* idleMenu = HostMenu();
                // A scroll that is already being dragged is not replaced; one that is merely
                // flinging is, so a press catches it.
                if (z && (idleMenu == nullptr || idleMenu->IsIdle()) && z->HasMouseHook() &&
                    !(!m_scroll.target.expired() && m_scroll.dragTime > 0 && !m_scroll.Flinging())) {
                    m_scroll.Begin(z, pointerX, pointerY, rx, ry);
                }
                BeginPress(z, rx, ry, iface);
            }
        }

        if (hovered) {
            const std::shared_ptr<Component> source = m_dragSource.lock();
            if (source && source != component) {
                // Order matters: a blocking component first clears a target found beneath it, then
                // may become the target itself.
                if (component->stopsHoverBelow != 0) m_dropTarget.reset();
                if ((flags & kDropTargetBit) != 0) m_dropTarget = component;
            }
        }
        if (component == dragParent) {
            m_dragParentSeen = true;
            m_dragParentRect[0] = x0;
            m_dragParentRect[1] = y0;
            m_dragParentRect[2] = x1 - x0;
            m_dragParentRect[3] = y1 - y0;
        }

        ComponentInput input;
        input.hasEvent = pressed;
        input.eventKind = pressed ? ComponentInput::kPress : ComponentInput::kNoEvent;
        input.eventX = int32_t(press.x);
        input.eventY = int32_t(press.y);
        input.pressQueued = hasPress;
        input.pointerX = int32_t(pointerX);
        input.pointerY = int32_t(pointerY);
        input.buttonDown = (mouse != nullptr && mouse->IsButtonDown(0)) || touches > 0;
        input.click = pressed;
        input.held = held;
        input.hovered = hovered;
        input.runtime = this;
        input.lastTick = pass;
        input.wheelDelta = m_wheelSteps;
        // Runs before the hooks, so a state change made here can be reported by FireComponentHooks
        // in the same pass.
        component->HandleInput(input, x0, y0);

        if (component->hooks) {
            FireComponentHooks(slot, x0, y0, pressed, held, hovered, hasPress ? &press : nullptr);
            if (!slot.component) continue;
        } else {
            component->mouseOver = hovered ? 1 : 0;
            component->pressFlag = pressed ? 1 : 0;
        }

        if (!container) continue;
        auto& lists = static_cast<ContainerBase&>(*component);
        // Children start at the container's corner less its scroll plus, for plain containers, the
        // margins: corner 100, scroll 30 and margin 5 put the child origin at 75.
        int32_t childX = x0 - component->GetScrollX();
        int32_t childY = y0 - component->GetScrollY();
        if (component->type == ContainerData::kType) {
            childX += static_cast<ContainerData&>(*component).margins[0];
            childY += static_cast<ContainerData&>(*component).margins[1];
        }
        // A copy, because handlers run in the nested walk may change the container's own lists
        // while this one is iterated.
        const SlotList statics = OrderOf(lists.staticDrawOrder, lists.staticChildren);
        UpdateInteraction(iface, statics, childX, childY, left, top, right, bottom, mouseX, mouseY, pass);
        const SlotList dynamics = OrderOf(lists.dynamicDrawOrder, lists.dynamicChildren);
        UpdateInteraction(iface, dynamics, childX, childY, left, top, right, bottom, mouseX, mouseY, pass);
        if (std::shared_ptr<InterfaceAttachment> attached = FindAttachment(component->PackedId());
            attached && attached->m_state == 0 && m_interfaces) {
            const ArchiveStatus* status = ArchiveStatus::Missing;
            if (std::shared_ptr<Interface> inner = m_interfaces->GetInterface(status, attached->m_interfaceId, false)) {
                if (attached->IsValid()) {
                    const SlotList roots = RootSlotsOf(*inner);
                    UpdateInteraction(inner, roots, childX, childY, left, top, right, bottom, mouseX, mouseY, pass);
                } else {
                    CloseAttachment(attached, true, false);
                }
            }
        }
        // Comes after the nested walks, so children are hit-tested at the positions they had
        // before the rearrangement.
        if (lists.ArrangeChildren(false)) {
            for (const SlotList* list : {&lists.staticChildren, &lists.dynamicChildren}) {
                const SlotList children = *list;
                for (const ComponentSlot& child : children) {
                    if (child.component && child.component->IsContainer()) LayoutChildren(child.component, false, false);
                }
            }
        }
    }
}

void InterfaceManager::QueueEvent(std::vector<ScriptEvent>& queue, ScriptEvent&& event)
{
    // Asks for capacities of 1, 2, 4, 8 and so on; growth moves the events, so no pointer into a
    // queue may be kept across a call.
    if (queue.size() == queue.capacity()) queue.reserve(queue.empty() ? 1 : queue.size() * 2);
    queue.push_back(std::move(event));
}

// Works on local copies of pressed, held and hovered, which a drag or an open menu can switch off,
// and keeps mouseOver and pressFlag on the component as the memory that turns a lasting state into
// single enter, leave, press and release events. Hook events are only queued here; deferred button
// ops and drop-down values are handled directly.
void InterfaceManager::FireComponentHooks(const ComponentSlot& slot, int32_t x, int32_t y, bool pressed, bool held,
                                          bool hovered, const MouseEvent* press)
{
    const std::shared_ptr<Component> component = slot.component;
    if (!component) return;
    Component& c = *component;
    float mouseX = 0.0f;
    float mouseY = 0.0f;
    if (MouseCapture* mouse = m_host != nullptr ? m_host->Mouse() : nullptr) mouse->GetUiPosition(mouseX, mouseY);
    // mouseX and mouseY double as payload: wheel steps, a button's state or a list entry travel in
    // them. Each caller checks LiveHook first, so the record is not null.
    const auto mouseEvent = [&](uint8_t hook, int32_t mx, int32_t my, bool cancellable) {
        ScriptEvent event = ScriptEvent::ForHook(component, LiveHook(c, hook));
        event.mouseX = mx;
        event.mouseY = my;
        event.cancellable = cancellable ? 1 : 0;
        return event;
    };
    const auto atMouse = [&](uint8_t hook) {
        return mouseEvent(hook, int32_t(mouseX - float(x)), int32_t(mouseY - float(y)), true);
    };

    // 1-3.
    if (hovered && m_wheelSteps != 0 && LiveHook(c, kHookWheel) != nullptr) {
        QueueEvent(m_hookEvents, mouseEvent(kHookWheel, 0, m_wheelSteps, true));
    }
    IInterfaceMenu* menu = HostMenu();
    if (!m_dragSource.expired()) {
        // BeginPress has already run for this component, so a press that picks it up queues no
        // press hook. Hover is kept, which lets components under the drag still report enter and
        // leave.
        pressed = false;
        held = false;
    } else if (menu != nullptr && menu->IsOpen() && !menu->IsScriptDriven()) {
        hovered = pressed = held = false;
    }
    if (!c.hooks) return;
    const bool pointerHooks = (c.hooks->presentBits & kPointerHooks) != 0;

    // 4-5.
    if (!pointerHooks) {
        c.mouseOver = hovered ? 1 : 0;
        c.pressFlag = pressed || held ? 1 : 0;
    } else {
        const auto has = [&](uint8_t hook) { return LiveHook(c, hook) != nullptr; };
        // pressFlag latches so the press is queued once; it is set even without a press hook,
        // because the held and release hooks depend on it.
        if (pressed && c.pressFlag == 0) {
            c.pressFlag = 1;
            if (has(kHookPress) && press != nullptr) {
                QueueEvent(m_hookEvents,
                           mouseEvent(kHookPress, int32_t(press->x - float(x)), int32_t(press->y - float(y)), true));
            }
        }
        if (c.pressFlag != 0) {
            if (held) {
                if (has(kHookHeldPress)) QueueEvent(m_hookEvents, atMouse(kHookHeldPress));
            } else {
                // A press already let go within the same tick ends here too, so a quick click
                // queues press and release together.
                c.pressFlag = 0;
                if (has(kHookRelease)) QueueEvent(m_releaseHookEvents, atMouse(kHookRelease));
            }
        }
        if (held && has(kHookHeldOver)) QueueEvent(m_hookEvents, atMouse(kHookHeldOver));
        // mouseOver is set even while the hooks are disabled, so enabling them later does not
        // produce a late enter. The next test then sees it set, so enter and over come in the same
        // tick.
        if (hovered && c.mouseOver == 0) {
            c.mouseOver = 1;
            if (m_mouseOverHooksEnabled && has(kHookEnter)) QueueEvent(m_hookEvents, atMouse(kHookEnter));
        }
        if (hovered && c.mouseOver != 0) {
            if (m_mouseOverHooksEnabled && has(kHookOver)) QueueEvent(m_hookEvents, atMouse(kHookOver));
        }
        if (!hovered && c.mouseOver != 0) {
            c.mouseOver = 0;
            if (has(kHookLeave)) QueueEvent(m_releaseHookEvents, atMouse(kHookLeave));
        }
    }

    // 6.
    const uint32_t flags = GetComponentSettings(c).m_flags;
    if (auto* button = c.type == ButtonData::kType ? dynamic_cast<ButtonComponent*>(&c) : nullptr;
        button != nullptr && button->pressState == 2) {
        RunDeferredButtonOps(component);
        // Plain buttons send 1 and 0; a toggle sends 1 and 0 when on, 0 and 1 when off. Moving
        // pressState from 2 to 3 afterwards keeps the press from being reported twice.
        const int32_t v = button->toggleMode ? (button->toggled ? 1 : 0) : 1;
        if (LiveHook(c, kHookState) != nullptr) QueueEvent(m_hookEvents, mouseEvent(kHookState, v, 1 - v, false));
        button->pressState = 3;
    } else if (auto* box = c.type == CheckBoxData::kType ? dynamic_cast<ICheckBoxReport*>(&c) : nullptr;
               box != nullptr && box->StateChanged()) {
        RunDeferredButtonOps(component);
        const int32_t v = box->Checked() ? 1 : 0;
        if (LiveHook(c, kHookState) != nullptr) QueueEvent(m_hookEvents, mouseEvent(kHookState, v, 1 - v, false));
        box->ClearStateChanged();
    } else if (auto* field = c.type == InputFieldData::kType ? dynamic_cast<ITextFieldReport*>(&c) : nullptr;
               field != nullptr && (field->InputState() == 1 || field->Changed())) {
        // The hook's status: 1 refused, 2 submitted, 0 changed.
        const bool refused = field->InputState() == 1;
        if ((flags & kReportBit) != 0) {
            auto entry = std::find_if(m_textReportTimers.begin(), m_textReportTimers.end(),
                                      [&](const PendingTextReport& e) { return e.field.lock() == component; });
            if (entry != m_textReportTimers.end()) {
                // Zero cuts the wait short; ordinary further typing leaves the running timer
                // alone, so steady typing does not postpone the report.
                if (refused || field->Submitted()) entry->ticks = 0;
            } else if (field->Changed()) {
                m_textReportTimers.push_back({component, field->Submitted() ? 0 : kTextReportTicks});
            }
        }
        if (const ComponentHook* record = LiveHook(c, kHookText)) {
            ScriptEvent event = ScriptEvent::ForHook(component, record);
            event.mouseX = refused ? 1 : 2 * (field->Submitted() ? 1 : 0);
            event.text = field->GetText();
            QueueEvent(m_hookEvents, std::move(event));
        }
        // State 2 keeps this branch from being entered again next tick for the same refusal.
        if (refused) field->SetInputState(2);
        field->ClearChangeFlags();
    } else if (c.type == DropDownData::kType) {
        // Each event: the entry in the low 32 bits, its state in the high 32 bits.
        auto& list = static_cast<DropDownData&>(c);
        const InlineVector<uint64_t, 2> events(list.events);
        // Emptied before the loop over the copy, so an event added while handling these is kept
        // for the next pass.
        list.events.Clear();
        for (const uint64_t packed : events) {
            // For example 0x0000000100000005 is entry 5 with state 1.
            const int32_t index = int32_t(uint32_t(packed));
            const int32_t state = int32_t(uint32_t(packed >> 32));
            if (LiveHook(c, kHookSelection) != nullptr) {
                QueueEvent(m_hookEvents, mouseEvent(kHookSelection, index, state, false));
            }
            if ((state == 0 || state == 1) && (flags & kReportBit) != 0) {
                SendComponentValue(m_host != nullptr ? m_host->OpConnection() : nullptr, PackedOrNone(c),
                                   ChildOrNone(c), index, state == 1);
            }
        }
    }

    // 7-8.
    if (const ComponentHook* record = LiveHook(c, kHookTick)) {
        QueueEvent(m_tickHookEvents, ScriptEvent::ForHook(component, record));
    }
    // While the dispatcher is held the check time is not advanced either, so changes made
    // meanwhile are still found afterwards.
    if (c.hooks && (c.hooks->presentBits & kChangeHooks) != 0 && !(m_host != nullptr && m_host->DispatcherHeld())) {
        FireChangeHooks(component);
    }

    // 9-11.
    if (!pointerHooks || !c.hooks) return;
    FireKeyAndControllerHooks(component);
}

// Expects the component to have hooks; the caller has tested it. Ring hooks each keep a counter of
// their own, while stamp hooks share one last check time.
void InterfaceManager::FireChangeHooks(const std::shared_ptr<Component>& component)
{
    const ChangeTracker* log = m_host != nullptr ? m_host->ChangeLog() : nullptr;
    ComponentHooks& hooks = *component->hooks;
    if (log == nullptr) return;
    for (const auto& [hook, ring] : kRingHooks) {
        if (((hooks.presentBits >> hook) & 1) == 0) continue;
        const ComponentHook* record = LiveHook(*component, hook);
        if (record == nullptr) continue;
        // Lists and counters are indexed from hook 18: hook 21 uses list 3 and ring 1.
        const HookTriggerList& triggers = hooks.triggerLists[hook - 18];
        if (ReadRingChange(log->GetRing(ring), hooks.changeCounters[hook - 18],
                           std::span<const int32_t>(triggers.Data(), triggers.Size()))) {
            QueueEvent(m_hookEvents, ScriptEvent::ForHook(component, record));
        }
    }
    for (const auto& [hook, stamp] : kStampHooks) {
        const ComponentHook* record = LiveHook(*component, hook);
        if (record != nullptr && StampMarkedSince(*log, stamp, hooks.lastChangeCheck)) {
            QueueEvent(m_hookEvents, ScriptEvent::ForHook(component, record));
        }
    }
    // Set after the stamp loop; earlier, the stamps made since the last check would look old to
    // it.
    hooks.lastChangeCheck = log->CurrentTick();
}

void InterfaceManager::FireKeyAndControllerHooks(const std::shared_ptr<Component>& component)
{
    const Component& c = *component;
    if (!m_keyEvents.empty() || !m_charEvents.empty()) {
        if (FocusTakesKeys()) return;
        if (const ComponentHook* record = LiveHook(c, kHookKey)) {
            ForMerged(m_keyEvents, m_charEvents, [&](const KeyInputEvent& key) {
                // A key the focus declined stays out of the hooks until it is forgotten.
                if (m_declinedKey.key != -1 && key.key == m_declinedKey.key) return;
                if (m_declinedKey.key == -1 && m_declinedKey.character > 0 && key.key == -1 &&
                    key.character == m_declinedKey.character) {
                    return;
                }
                ScriptEvent event = ScriptEvent::ForHook(component, record);
                event.keyCode = key.key;
                event.keyChar = key.character;
                QueueEvent(m_hookEvents, std::move(event));
            });
        }
    }
    if (m_host != nullptr && m_host->FreeCameraOn()) return;
    const auto controllerEvent = [&](const ComponentHook* record, int32_t code, int32_t state) {
        ScriptEvent event = ScriptEvent::ForHook(component, record);
        event.inputCode = code;
        event.inputState = state;
        QueueEvent(m_hookEvents, std::move(event));
    };
    if (const ComponentHook* record = LiveHook(c, kHookControllerButton)) {
        for (const ControllerButtonEvent& e : m_controllerEvents) controllerEvent(record, e.button, e.pressed ? 1 : 0);
    }
    ControllerCapture* pad = m_host != nullptr ? m_host->Controller() : nullptr;
    if (pad == nullptr) return;
    if (const ComponentHook* record = LiveHook(c, kHookStick)) {
        for (int32_t axis = 0; axis < ControllerCapture::kAxes; ++axis) {
            const int32_t value = pad->Axis(axis);
            // A centred dead zone: 6553 is ignored, while 6554 or -7000 sends an event on each
            // pass the stick stays there.
            if (std::abs(value) > kStickRest) controllerEvent(record, axis, value);
        }
    }
    if (const ComponentHook* record = LiveHook(c, kHookTriggerHeld)) {
        for (int32_t trigger = 0; trigger < ControllerCapture::kTriggers; ++trigger) {
            const int32_t value = pad->Trigger(trigger);
            if (value != 0) controllerEvent(record, trigger, value);
        }
        // Held buttons share the trigger hook and send the button index as code, without setting a
        // state, whereas triggers send their value.
        if (pad->ButtonsHeld() != 0) {
            for (int32_t button = 0; button < kControllerButtonCount; ++button) {
                if (!pad->IsButtonDown(button)) continue;
                ScriptEvent event = ScriptEvent::ForHook(component, record);
                event.inputCode = button;
                QueueEvent(m_hookEvents, std::move(event));
            }
        }
    }
}

void InterfaceManager::RunDeferredButtonOps(const std::shared_ptr<Component>& component)
{
    // Only the entries there now: an op deferred again while it runs waits for a later press.
    const size_t count = m_deferredButtonOps.size();
    for (size_t i = 0; i < count && i < m_deferredButtonOps.size(); ++i) {
        if (m_deferredButtonOps[i].component.lock() != component) continue;
        // Copied, since the op may append to the list and move its storage. The entry is emptied
        // before the run, so a nested call cannot perform it twice; its place stays, which keeps
        // the indexes valid.
        const PendingButtonOp op = m_deferredButtonOps[i];
        m_deferredButtonOps[i].component.reset();
        SelectComponentOp(component, op.packedId, op.childIndex, op.op, op.hasText ? &op.text : nullptr);
    }
}

// Press and drag.

void InterfaceManager::BeginPress(const std::shared_ptr<Component>& component, int32_t rx, int32_t ry,
                                  const std::shared_ptr<Interface>& iface)
{
    // The first component to claim a press keeps it: one visited later gets it only if it blocks
    // hover below, which drops the fresh source.
    if (!component || !m_dragSource.expired()) return;
    if (IInterfaceMenu* menu = HostMenu(); menu != nullptr && menu->IsOpen()) return;
    const uint32_t flags = GetComponentSettings(*component).m_flags;
    if ((flags & kDragBits) == 0 && component->dragContainer.expired()) return;
    m_dragSource = component;
    m_dragSourceInterface = iface;
    m_dragAnywhere = false;
    std::shared_ptr<Component> parent;
    bool anywhere = false;
    // Reads m_dragSource and m_dragSourceInterface, so both must be set before the call.
    FindDragParent(parent, anywhere);
    if (!parent) parent = component->dragContainer.lock();
    m_dragAnywhere = false;
    m_dragParent = parent;
    if (anywhere) {
        m_dragParent.reset();
        m_dragAnywhere = true;
    }
    m_dragPressOffset[0] = float(rx);
    m_dragPressOffset[1] = float(ry);
    m_dragTicks = 0;
    m_dragStarted = false;
}

// Answers through both outputs: a parent, anywhere set with no parent, or neither when the source
// has no level bits. It works from m_dragSource, not from an argument.
void InterfaceManager::FindDragParent(std::shared_ptr<Component>& parent, bool& anywhere)
{
    anywhere = false;
    parent.reset();
    const std::shared_ptr<Component> source = m_dragSource.lock();
    if (!source) return;
    const uint32_t flags = GetComponentSettings(*source).m_flags;
    const auto wholeScreen = [&] {
        anywhere = true;
        m_dragParent.reset();
        m_dragAnywhere = true;
        parent.reset();
    };
    if ((flags & kDragAnywhereBit) != 0) {
        wholeScreen();
        return;
    }
    // Flags of 0x000C0000 give 3, so the climb goes three layout parents up.
    const uint32_t levels = (flags >> kDragLevelShift) & 7;
    if (levels == 0) return;
    const std::shared_ptr<Interface> iface = m_dragSourceInterface.lock();
    std::shared_ptr<Component> at = source;
    const uint16_t first = source->parentIndex;
    for (uint32_t step = 0; step < levels; ++step) {
        if (at->parentIndex == kNoIndex || at->parentIndex == first) {
            const ArchiveStatus* status = ArchiveStatus::Missing;
            at = GetLayoutParent(status, at, iface);
        } else {
            at.reset();
        }
        // Running out of parents before the count is used up means the whole screen, not an error.
        if (!at) {
            wholeScreen();
            return;
        }
    }
    parent = at;
}

// Places the source's corner so that the point first pressed stays under the pointer, then keeps
// it inside the parent rectangle noted by the walk. With mouse 250, offset 10, parent from 100 to
// 300 and width 80, 240 becomes 220.
void InterfaceManager::GetDragPosition(float& x, float& y) const
{
    float mx = 0.0f;
    float my = 0.0f;
    if (MouseCapture* mouse = m_host != nullptr ? m_host->Mouse() : nullptr) mouse->GetUiPosition(mx, my);
    const std::shared_ptr<Component> source = m_dragSource.lock();
    const float width = source ? float(source->width) : 0.0f;
    const float height = source ? float(source->height) : 0.0f;
    const float rx = float(m_dragParentRect[0]);
    const float ry = float(m_dragParentRect[1]);
    const float rw = float(m_dragParentRect[2]);
    const float rh = float(m_dragParentRect[3]);
    x = mx - m_dragPressOffset[0];
    if (x < rx) x = rx;
    // Tested after the left edge, so a source wider than its parent is aligned to the right edge
    // and sticks out at the left.
    if (x + width > rx + rw) x = rx + rw - width;
    y = my - m_dragPressOffset[1];
    if (y < ry) y = ry;
    if (y + height > ry + rh) y = ry + rh - height;
}

}  // namespace mrv
