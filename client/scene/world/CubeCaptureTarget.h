// The target the world scene is captured into while capture mode is on: the renderer's capture
// cube as colour and a square depth texture, joined in one framebuffer, one cube face at a time.
// It exists only in capture mode and is rebuilt after device loss and drawable changes;
// switching the mode also widens the sun-shadow range and suspends refraction and SSAO.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"

namespace mrv {

class EffectBlockSet;
class SceneRenderer;

class CubeCaptureTarget : public IDeviceListener {
public:
    static constexpr int32_t kInitialFaceSize = 1024;
    static constexpr int32_t kColourFormat = 6;   // R11G11B10F
    static constexpr int32_t kDepthFormat = 12;   // 32-bit depth
    static constexpr uint32_t kFirstFace = 0x8515;  // GL_TEXTURE_CUBE_MAP_POSITIVE_X

    // Registers as a device listener (group 1) when there is a device.
    explicit CubeCaptureTarget(SceneRenderer* renderer);
    ~CubeCaptureTarget() override;

    // In capture mode: the cube and depth textures at the face size and the framebuffer over
    // them; false when one could not be made, and at once when capture mode is off.
    bool CreateResources();
    // Releases the textures and the framebuffer.
    void OnDeviceLost() override;
    // Phase 1: the face size from the back buffer, then CreateResources; phase 0: as a loss.
    void OnDeviceReset(int32_t phase) override;
    // Any event: released, then made again at the back buffer's size.
    void OnDeviceEvent(const DeviceEvent* event) override;

    bool Enabled() const { return m_enabled; }
    int32_t FaceSize() const { return m_faceSize; }
    std::array<uint8_t, 6>& FaceEnables() { return m_faceEnables; }
    const std::shared_ptr<TextureCube_OGL>& Cube() const { return m_cube; }
    const Texture2D_OGL& Depth() const { return *m_depth; }
    RenderTarget_OGL* Target() const { return m_target.get(); }
    const std::vector<Texture_OGL*>& ColourAttachments() const { return m_colourAttachments; }

private:
    friend bool SetFarDistanceMode(CubeCaptureTarget& target, bool mode, EffectBlockSet& effects);

    // Half the larger back-buffer side.
    void FaceSizeFromBackBuffer();
    void ReleaseResources();

    SceneRenderer* m_renderer;
    std::shared_ptr<TextureCube_OGL> m_cube;
    std::unique_ptr<Texture2D_OGL> m_depth = std::make_unique<Texture2D_OGL>("Texture2D");
    RenderTargetHandle m_target = MakeSharedRenderTarget();
    std::vector<Texture_OGL*> m_colourAttachments;
    bool m_enabled = false;
    int32_t m_faceSize = kInitialFaceSize;
    std::array<uint8_t, 6> m_faceEnables{1, 1, 1, 1, 1, 1};
    bool m_refractionRequested = false;
    bool m_ssaoRequested = false;
};

// Switches capture mode: the environment's kind 4 effect byte, occlusion read-backs (off while
// capturing), the sun-shadow far distance, and REFRACTION and SSAO (off while capturing, asked
// for again afterwards when they were before). Switching on answers whether the target was
// made; when it was not, the mode is switched back off.
bool SetFarDistanceMode(CubeCaptureTarget& target, bool mode, EffectBlockSet& effects);

}  // namespace mrv
