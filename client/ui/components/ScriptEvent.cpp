// Script events: moves and the subject of a hook's component.
#include "client/ui/components/ScriptEvent.h"

#include <utility>

#include "client/ui/components/Component.h"

namespace mrv {

// Moves script events and builds the event for a component's hook. Moves use std::exchange for the
// two strings because a moved-from std::string has unspecified contents, while here the source
// must end up empty; plain numbers are simply copied. ForHook fills the script and arguments from
// the record, and the subject through SubjectOf.
ScriptEvent::ScriptEvent(ScriptEvent&& other) noexcept
    : scriptId(other.scriptId),
      args(other.args),
      subject(other.subject),
      source(std::move(other.source)),
      target(std::move(other.target)),
      mouseX(other.mouseX),
      mouseY(other.mouseY),
      keyCode(other.keyCode),
      keyChar(other.keyChar),
      inputState(other.inputState),
      inputCode(other.inputCode),
      opIndex(other.opIndex),
      opBase(std::exchange(other.opBase, std::string())),
      depth(other.depth),
      cancellable(other.cancellable),
      cancelled(other.cancelled),
      text(std::exchange(other.text, std::string())),
      m_eventSerial(other.m_eventSerial)
{
}

ScriptEvent& ScriptEvent::operator=(ScriptEvent&& other) noexcept
{
    if (this == &other) return *this;
    scriptId = other.scriptId;
    args = other.args;
    subject = other.subject;
    source = std::move(other.source);
    target = std::move(other.target);
    mouseX = other.mouseX;
    mouseY = other.mouseY;
    keyCode = other.keyCode;
    keyChar = other.keyChar;
    inputState = other.inputState;
    inputCode = other.inputCode;
    opIndex = other.opIndex;
    opBase = std::exchange(other.opBase, std::string());
    depth = other.depth;
    cancellable = other.cancellable;
    cancelled = other.cancelled;
    text = std::exchange(other.text, std::string());
    m_eventSerial = other.m_eventSerial;
    return *this;
}

uint64_t ScriptEvent::SubjectOf(const Component& component)
{
    // The unsigned conversion keeps a negative id from spreading into the high half. Packed id
    // 0x00120003 with child 4 gives 0x0000000500120003; adding one to the child keeps child 0
    // distinct from a static component.
    const uint32_t packed = component.componentIndex == kNoIndex ? 0xFFFFFFFFu : uint32_t(component.PackedId());
    const uint32_t child = component.IsStatic() ? 0u : uint32_t(component.childIndex) + 1u;
    return uint64_t(child) << 32 | packed;
}

ScriptEvent ScriptEvent::ForHook(const std::shared_ptr<Component>& component, const ComponentHook* record)
{
    ScriptEvent event;
    // Without a usable record the event keeps kNoHookScript but still gets its subject and source.
    if (record != nullptr && record->scriptId != kNoHookScript) {
        event.scriptId = record->scriptId;
        event.args = record->arguments;
    }
    if (component) event.subject = SubjectOf(*component);
    // The shared pointer keeps the component alive as long as the event refers to it.
    event.source = component;
    return event;
}

}  // namespace mrv
