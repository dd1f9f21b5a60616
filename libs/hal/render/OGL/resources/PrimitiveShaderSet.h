// The HAL's built-in programs for untextured and textured primitives and for showing textures
// of every kind (2-D, array, multisample, integer, depth, cube, 3-D), and the standard vertex
// attribute tables they bind. One process-wide set, a device listener of group 1 that
// releases and rebuilds its programs around a device reset.
#pragma once

#include <cstdint>
#include <memory>

#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {

class ShaderProgram_OGL;

// The standard attribute records, bound in table order (attribute i at location i).
struct StandardAttributes {
    static const VertexAttribute PosColour[2];
    static const VertexAttribute PosUV[2];
    static const VertexAttribute PosUVColour[3];
    static const VertexAttribute PosUV4Colour[7];
};

// X(value, name, attribute table, vertex text, fragment text, capability); the capability is a
// device flag member or `kAlways`.
#define MRV_PRIMITIVE_SHADERS(X)                                                                                  \
    X(0, PRIM_SHADER_COLOUR, PosColour, kColourVS, kColourFS, kAlways)                                          \
    X(1, PRIM_SHADER_COLOUR_UNIFORM, PosColour, kColourUniformVS, kColourFS, kAlways)                           \
    X(2, PRIM_SHADER_UV, PosUV, kUVVS, kUVFS, kAlways)                                                          \
    X(3, PRIM_SHADER_UV_EXPLICITDEPTH, PosUV, kUVDepthVS, kUVFS, kAlways)                                       \
    X(4, PRIM_SHADER_UV_EXPLICITDEPTH_MULTISAMPLE, PosUV, kUVDepthVS, kUVMSFS, m_hasMultisampleTextures)        \
    X(5, PRIM_SHADER_UV_COLOUR, PosUVColour, kUVColourVS, kUVColourFS, kAlways)                                 \
    X(6, PRIM_SHADER_UV_COLOUR_ARRAY, PosUVColour, kUVColourVS, kUVColourArrayFS, m_hasTextureArrays)           \
    X(7, PRIM_SHADER_UV_COLOUR_MULTISAMPLE, PosUVColour, kUVColourVS, kUVColourMSFS, m_hasMultisampleTextures)  \
    X(8, PRIM_SHADER_UV_COLOUR_UINT, PosUVColour, kUVColourVS, kUVColourUintFS, m_hasImageLoadStore)            \
    X(9, PRIM_SHADER_UV4_COLOUR, PosUV4Colour, kUV4ColourVS, kUV4ColourFS, kAlways)                             \
    X(10, PRIM_SHADER_UV_DEPTH, PosUV, kUVNoTransformVS, kUVDepthOutFS, m_hasFragmentDepth)                     \
    X(11, PRIM_SHADER_IMAGECUBE, PosUVColour, kUVColourVS, kImageCubeFS, kAlways)                               \
    X(12, PRIM_SHADER_IMAGE2D_DEPTH, PosUVColour, kUVColourVS, kImageDepthFS, kAlways)                          \
    X(13, PRIM_SHADER_IMAGE2D_DEPTH_MULTISAMPLE, PosUVColour, kUVColourVS, kImageDepthMSFS,                      \
      m_hasMultisampleTextures)                                                                                   \
    X(14, PRIM_SHADER_IMAGE2D_SEPARATE_RGBA, PosUVColour, kUVVColourVS, kSeparateRGBAFS, kAlways)               \
    X(15, PRIM_SHADER_IMAGECUBE_DEPTH, PosUVColour, kUVColourVS, kImageCubeUnflippedFS, kAlways)                \
    X(16, PRIM_SHADER_IMAGE3D, PosUVColour, kUV3DVS, kImage3DFS, m_hasTexture3D)

enum PrimitiveShader : uint32_t {
#define MRV_PRIMITIVE_ENUM(value, name, attributes, vs, fs, cap) name = value,
    MRV_PRIMITIVE_SHADERS(MRV_PRIMITIVE_ENUM)
#undef MRV_PRIMITIVE_ENUM
    PRIM_SHADER_COUNT
};
const char* GetPrimitiveShaderName(uint32_t shader);

// The process set's program of that shader; null without a set.
ShaderProgram_OGL* GetPrimitiveProgram(uint32_t shader);

class PrimitiveShaderSet : public IDeviceListener {
public:
    static constexpr uint32_t kProgramSlots = PRIM_SHADER_COUNT;

    // Becomes the process's set (there is one) and registers with the device when it exists.
    PrimitiveShaderSet();
    ~PrimitiveShaderSet() override;

    static PrimitiveShaderSet* Get();

    // Builds every program the device can run (in the set's fixed order); false when one
    // could not be created, and then every program is released and the set is no longer the
    // process's (GetPrimitiveProgram answers null): its owner deletes it. A program without its
    // capability stays empty.
    bool Create();
    void Release();
    ShaderProgram_OGL* GetProgram(uint32_t slot) const { return slot < kProgramSlots ? m_programs[slot].get() : nullptr; }
    // Whether the device had what the program needs when the set was created.
    bool IsBuilt(uint32_t slot) const { return slot < kProgramSlots && m_built[slot]; }

    void OnDeviceLost() override;
    void OnDeviceReset(int32_t phase) override;

private:
    std::unique_ptr<ShaderProgram_OGL> m_programs[kProgramSlots];
    bool m_built[kProgramSlots] = {};
};

}  // namespace mrv
