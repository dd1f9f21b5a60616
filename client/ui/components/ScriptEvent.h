// One invocation of a script hook: the script id, the hook's arguments, and the circumstances
// (source and target components, mouse, key, option) that the placeholder arguments read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/ui/components/ComponentHooks.h"

namespace mrv {

class Component;

// Integer arguments replaced by a field of the event when its run starts.
enum class EventArg : int32_t {
    MouseX = int32_t(0x80000001u),
    MouseY = int32_t(0x80000002u),
    ComponentId = int32_t(0x80000003u),
    OpIndex = int32_t(0x80000004u),
    ComponentChild = int32_t(0x80000005u),
    TargetId = int32_t(0x80000006u),
    TargetChild = int32_t(0x80000007u),
    KeyCode = int32_t(0x80000008u),
    KeyChar = int32_t(0x80000009u),
    InputState = int32_t(0x8000000Au),
    InputCode = int32_t(0x8000000Bu),
};

// String arguments replaced by the op base and the text (whole-string comparison).
inline constexpr const char* kEventOpBaseArg = "event_opbase";
inline constexpr const char* kEventTextArg = "event_text";

struct ScriptEvent {
    ScriptEvent() = default;
    // Copies every field, taking new references.
    ScriptEvent(const ScriptEvent&) = default;
    ScriptEvent& operator=(const ScriptEvent&) = default;
    // Takes over the references and the two strings (the moved-from event keeps empty ones).
    ScriptEvent(ScriptEvent&& other) noexcept;
    ScriptEvent& operator=(ScriptEvent&& other) noexcept;
    ~ScriptEvent() = default;

    // An event of component's hook: script id and arguments from its record (no script when
    // the record is null or cleared), the subject from the component.
    static ScriptEvent ForHook(const std::shared_ptr<Component>& component, const ComponentHook* record);

    // Low 32 bits: the packed id of the source component (-1 for index 0xFFFF); high 32 bits:
    // the child index plus one, 0 for a static component.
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
    // Events between this one and one the interface runtime raised itself.
    int32_t depth = 0;
    uint8_t cancellable = 0;
    uint8_t cancelled = 0;
    std::string text;
    // The number of a server-sent event (from 1, one more per event); 0 for the client's own.
    uint64_t m_eventSerial = 0;
};

}  // namespace mrv
