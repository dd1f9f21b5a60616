// What the interface runtime and the world reach of the script system: running or queueing
// hook events, the load hooks of an opened interface, and the trigger scripts, which are found
// by a key built from the trigger number, a subject and a category. The script system
// implements it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "client/ui/components/ScriptEvent.h"

namespace mrv {

class SceneEntity;
class LocEntity;
class ItemStackEntity;

// The static descriptor of a trigger number 0..76: number -1 for one the client does not
// define; takesArguments when the two extra integers reach the script.
struct TriggerType {
    int32_t number = -1;
    uint8_t takesArguments = 0;
};

// The triggers the client raises.
enum TriggerNumber : int32_t {
    MapElementOp1 = 10,
    MapElementOp5 = 14,
    MapElementMouseEnter = 15,
    MapElementMouseLeave = 16,
    MapElementMouseOver = 17,
    LocalPlayerValue1Changed = 19,
    LocalPlayerValue2Changed = 21,
    NpcTrigger = 24,
    PlayerTrigger = 25,
    LocTrigger = 26,
    ItemStackTrigger = 27,
    MinimenuTrigger = 30,
    CameraEvent = 76,
};

inline constexpr int32_t kTriggerTypeCount = 77;

// The descriptor of number (the undefined one for a number outside 0..76).
const TriggerType& GetTriggerType(int32_t number);

class IScriptRunner {
public:
    // Standard instruction budget of a run, and that of a load hook.
    static constexpr int32_t kEventBudget = 500000;
    static constexpr int32_t kLoadHookBudget = 5000000;

    // Runs the event's script now, or queues a copy when it cannot start yet. The event stays
    // the caller's.
    virtual void ExecuteEvent(const ScriptEvent& event, int32_t budget) = 0;
    void RaiseEvent(const ScriptEvent& event) { ExecuteEvent(event, kEventBudget); }
    // Hook 36 of every component of the interface; retried next tick while it loads.
    virtual void RunInterfaceLoadHooks(uint32_t interfaceId) = 0;
    // No waiting run and no queued work.
    virtual bool IsIdle() const = 0;

    virtual void RunTrigger(const TriggerType& trigger, int32_t subject, int32_t category) = 0;
    virtual void RunTriggerWithArgs(const TriggerType& trigger, int32_t subject, int32_t category, int32_t arg1,
                                    int32_t arg2) = 0;
    // Subject value index, context A the character; dropped unless it can run now.
    virtual void RunCharacterTrigger(const TriggerType& trigger, int32_t subject, int32_t category,
                                     std::shared_ptr<SceneEntity> character, int32_t index) = 0;
    // Subject value the object's type id, context B the object; dropped unless it can run now.
    virtual void RunLocTrigger(const TriggerType& trigger, int32_t subject, int32_t category,
                               std::shared_ptr<LocEntity> loc) = 0;
    // Subject value the first item's id, context C the stack; dropped unless it can run now.
    virtual void RunItemStackTrigger(const TriggerType& trigger, int32_t subject, int32_t category,
                                     std::shared_ptr<ItemStackEntity> stack) = 0;
    // Trigger 30: the menu's mouse position and its two list sizes; on closing, its flag.
    virtual void RunMenuTrigger(int32_t subject, int32_t category, int32_t value1, int32_t value2, int32_t value3,
                                int32_t value4) = 0;
    virtual void RunMenuCloseTrigger(int32_t subject, int32_t category, bool flag) = 0;

protected:
    ~IScriptRunner() = default;
};

}  // namespace mrv
