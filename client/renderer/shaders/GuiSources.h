// The 2-D batch's programs: 13 draws sprites and glyphs from an atlas rectangle with optional
// vertex colour (the full stream and the stored texts "GUI.vs" and "GUI.fs"), 14 draws
// vertex-coloured lines (the prologue and its own short text).
#pragma once

#include "client/renderer/shaders/ShaderSource.h"

namespace mrv {

#define MRV_GUI_PROGRAM_SOURCE(Name)                                                                    \
    class Name final : public ShaderSource {                                                            \
    public:                                                                                             \
        using ShaderSource::ShaderSource;                                                               \
        bool WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const \
            override;                                                                                   \
    };
MRV_GUI_PROGRAM_SOURCE(GuiVertexSource)
MRV_GUI_PROGRAM_SOURCE(GuiFragmentSource)
MRV_GUI_PROGRAM_SOURCE(GuiColourVertexSource)
MRV_GUI_PROGRAM_SOURCE(GuiColourFragmentSource)
#undef MRV_GUI_PROGRAM_SOURCE

}  // namespace mrv
