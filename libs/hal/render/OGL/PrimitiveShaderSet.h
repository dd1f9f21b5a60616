// The process-wide set of programs used for primitive drawing (lines, flat and textured
// quads). A device listener of group 1 registered when it is made; Create (re)builds every
// program of the table from its embedded source.
#pragma once

#include <cstdint>
#include <memory>

#include "hal/render/OGL/DeviceListener.h"

namespace mrv {

class ShaderProgram_OGL;

// One line per program: id, name, vertex source, fragment source. Programs without sources
// yet keep an empty slot.
#define MRV_PRIMITIVE_PROGRAMS(X) \
    X(FlatColour, "PrimitiveFlatColour", kFlatColourVS, kFlatColourFS)

class PrimitiveShaderSet : public IDeviceListener {
public:
    static constexpr uint32_t kProgramSlots = 17;
    enum Program : uint32_t {
#define MRV_PRIMITIVE_ID(id, name, vs, fs) id,
        MRV_PRIMITIVE_PROGRAMS(MRV_PRIMITIVE_ID)
#undef MRV_PRIMITIVE_ID
        ProgramCount
    };
    static_assert(ProgramCount <= kProgramSlots);

    // Becomes the process's set (there is one) and registers with the device when it exists.
    PrimitiveShaderSet();
    ~PrimitiveShaderSet() override;

    static PrimitiveShaderSet* Get();

    // Builds every program; false when one failed (the others are still built).
    bool Create();
    ShaderProgram_OGL* GetProgram(uint32_t slot) const { return slot < kProgramSlots ? m_programs[slot].get() : nullptr; }

    void OnDeviceLost() override;
    void OnDeviceReset(int32_t phase) override;

private:
    std::unique_ptr<ShaderProgram_OGL> m_programs[kProgramSlots];
};

}  // namespace mrv
