// A renderable's cached program for one pass: the effects it allows, the key it wants and the
// shader manager's entry it last resolved.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/shaders/ShaderManager.h"

namespace mrv {

class EffectBlockSet;
class ShaderProgram_OGL;
class VertexLayout;
struct RenderItem;

struct ShaderProgramRef {
    // The effects the owner allows in this pass; the key is this AND the view's effects.
    EffectMask allow;
    EffectMask key;
    ShaderProgramEntryPtr program;

    // Refetches the entry only when the key changed (the old one is dropped), then polls it:
    // the entry's build moves on and, the first time it is ready, its effects' uniform blocks
    // are attached. tag and flags go to the manager's request.
    template <typename Manager>
    void Resolve(EffectBlockSet& effects, Manager& manager, uint32_t programNumber, const VertexLayout* layout,
                 int32_t tag, uint8_t flags) {
        if (!program || program->effects[0] != key.words[0] || program->effects[1] != key.words[1]) {
            program = manager.GetProgram(programNumber, &effects, key.words, layout, flags, tag);
        }
        if (program) program->PollReady(&effects);
    }
    // Whether the held program may be drawn with: linked and its blocks attached.
    bool IsReady() const;
    // For a view that waits for its programs (kRenderViewWaitForPrograms in viewFlags): a program
    // still building is waited for, at most kProgramWait, so a frame never stalls without end.
    static constexpr std::chrono::milliseconds kProgramWait{5000};
    void WaitIfViewWaits(uint32_t viewFlags, EffectBlockSet& effects);
    // The start of a draw: after the view's wait, the held program when it is ready, with item a
    // copy of templateItem set to draw with it; null (item untouched) when there is nothing to draw with.
    ShaderProgram_OGL* ReadyCopy(uint32_t viewFlags, EffectBlockSet& effects, const RenderItem& templateItem,
                                 RenderItem& item);
    // The entry's 16-bit id for sort keys; 0 without one.
    uint16_t ProgramId() const { return program ? uint16_t(program->id) : uint16_t(0); }
};

}  // namespace mrv
