// One invocation of a component's script hook: the script, the hook's arguments and what the
// invocation knows (source and target components, mouse, key, controller, option), and the
// small interface through which the interface runtime hands events to the script runtime.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/ui/components/ComponentHooks.h"

namespace mrv {

class Component;

struct ScriptEvent {
    ScriptEvent() = default;
    // Script id and arguments from the hook record; subject and source from the component.
    ScriptEvent(const HookRecord& hook, const std::shared_ptr<Component>& component);
    ScriptEvent(const ScriptEvent&) = default;
    ScriptEvent& operator=(const ScriptEvent&) = default;
    ScriptEvent(ScriptEvent&& other) noexcept;
    ScriptEvent& operator=(ScriptEvent&&) = default;
    ~ScriptEvent() = default;

    // Low 32 bits the packed id (-1 for component index 0xFFFF), high 32 bits the child index
    // plus one (0 for a static component).
    static uint64_t SubjectOf(const Component& component);

    int32_t scriptId = kNoHookScript;
    ScriptArgList args;
    uint64_t subject = 0;
    std::shared_ptr<Component> source;
    std::shared_ptr<Component> target;
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    int32_t keyCode = 0;
    int32_t keyChar = 0;
    int32_t inputState = 0;
    int32_t inputCode = 0;
    int32_t opIndex = 0;
    std::string opBase;
    int32_t depth = 0;
    uint8_t cancellable = 0;
    uint8_t cancelled = 0;
    std::string text;
};

// What the interface runtime asks of the script runtime.
class IScriptEventRunner {
public:
    static constexpr int32_t kEventBudget = 500000;

    // Runs the event now or queues a copy of it; the event stays the caller's.
    virtual void ExecuteEvent(const ScriptEvent& event, int32_t budget) = 0;
    // Hook 36 of every component of the interface.
    virtual void RunInterfaceLoadHooks(uint32_t interfaceId) = 0;

protected:
    ~IScriptEventRunner() = default;
};

}  // namespace mrv
