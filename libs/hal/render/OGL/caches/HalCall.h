// Return types that say what a HAL call promises to its caller.
#pragma once

namespace mrv {

// Ran at once on the render thread (or on a context that does not defer); on any other thread
// it was recorded and runs when the frame is replayed. Nothing comes back.
struct Recorded {};

// Ran on the render thread before the call returned; carries the job's answer.
template <typename T>
struct Waited {
    T value{};
    explicit operator bool() const { return static_cast<bool>(value); }
};

// A handle usable at once; its GL object is made when the recorded work runs.
template <typename T>
struct HandleNow {
    T handle{};
};

}  // namespace mrv
