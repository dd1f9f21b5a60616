// The client's launch mode as the definition lists receive it: one of two fixed descriptors,
// which records compare by address. Its first byte is the mode number the login block sends;
// mode 0 is the live mode.
#pragma once

#include <cstdint>

namespace mrv {

struct LaunchModeDescriptor {
    uint8_t mode;
};

inline constexpr LaunchModeDescriptor kLaunchModes[2] = {{0}, {1}};

inline bool IsLiveLaunchMode(const LaunchModeDescriptor* mode) { return mode == &kLaunchModes[0]; }

}  // namespace mrv
