#include "client/ui/components/ScriptEvent.h"

#include <utility>

#include "client/ui/components/Component.h"

namespace mrv {

ScriptEvent::ScriptEvent(const HookRecord& hook, const std::shared_ptr<Component>& component)
    : scriptId(hook.scriptId), args(hook.arguments), source(component)
{
    if (component) subject = SubjectOf(*component);
}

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
      opBase(std::move(other.opBase)),
      depth(other.depth),
      cancellable(other.cancellable),
      cancelled(other.cancelled),
      text(std::move(other.text))
{
    other.opBase.clear();
    other.text.clear();
}

uint64_t ScriptEvent::SubjectOf(const Component& component)
{
    const uint32_t packed = component.componentIndex == kNoIndex ? 0xFFFFFFFFu : uint32_t(component.PackedId());
    const uint64_t child = component.childIndex == kNoIndex ? 0 : uint64_t(component.childIndex) + 1;
    return child << 32 | packed;
}

}  // namespace mrv
