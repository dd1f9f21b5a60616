// The trigger descriptors, built once.
#include "client/ui/components/ScriptRunner.h"

namespace mrv {

// Looks up trigger descriptors in a table built on first use, whose static storage keeps returned
// references valid between calls.
const TriggerType& GetTriggerType(int32_t number)
{
    static const std::array<TriggerType, kTriggerTypeCount> types = [] {
        std::array<TriggerType, kTriggerTypeCount> t;
        for (TriggerType& type : t) type = TriggerType{-1, 0};
        const auto define = [&t](int32_t n, bool arguments) { t[size_t(n)] = {n, uint8_t(arguments ? 1 : 0)}; };
        // Of this run only 15 to 17 take arguments; numbers not defined here keep -1.
        for (int32_t n = 10; n <= 27; ++n) define(n, n >= MapElementMouseEnter && n <= MapElementMouseOver);
        define(MinimenuTrigger, false);
        define(73, false);
        define(CameraEvent, false);
        return t;
    }();
    static const TriggerType undefined;
    return number >= 0 && number < kTriggerTypeCount ? types[size_t(number)] : undefined;
}

}  // namespace mrv
