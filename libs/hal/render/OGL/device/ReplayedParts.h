// The parts a render thread's replay applied last (the frame's own copies). A job run in
// mid-replay binds objects of its own (a vertex array, a framebuffer); the draws after it need
// these bound again. One per render thread: each deferring context replays on its own.
#pragma once

namespace mrv {

struct RenderGeometry;
struct RenderStateSet;
struct RenderTargetSetup;
struct ShaderBindingSet;

struct ReplayedParts {
    RenderGeometry* geometry = nullptr;
    RenderStateSet* stateSet = nullptr;
    RenderTargetSetup* setup = nullptr;
    ShaderBindingSet* bindings = nullptr;
    bool item = false;
    bool bindingsSet = false;
};

inline ReplayedParts& ThisThreadReplayedParts() {
    static thread_local ReplayedParts parts;
    return parts;
}

}  // namespace mrv
