// A renderable's cached program for one pass: the effects it allows, the key it wants and the
// shader manager's entry it last resolved.
#pragma once

#include <cstdint>
#include <memory>

#include "client/renderer/lighting/EffectMask.h"

namespace mrv {

class EffectBlockSet;
class ShaderManager;
class VertexLayout;
struct ShaderProgramEntry;

struct ShaderProgramRef {
    // The effects the owner allows in this pass; the key is this AND the view's effects.
    EffectMask allow;
    EffectMask key;
    std::shared_ptr<ShaderProgramEntry> program;

    // Refetches the entry when the key changed, polls its build and, the first time it is
    // ready, attaches its effects' uniform blocks. tag and flags go to the manager's request.
    void Resolve(EffectBlockSet& effects, ShaderManager& manager, uint32_t programNumber, const VertexLayout* layout,
                 int32_t tag, uint8_t flags);
    // Whether the held program may be drawn with (linked and its blocks attached).
    bool IsReady() const;
    // The entry's 16-bit id for sort keys; 0 without one.
    uint16_t ProgramId() const;
};

}  // namespace mrv
