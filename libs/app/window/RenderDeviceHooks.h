// The little the shell needs of the render device, which lives above it: the device registers
// an implementation once it exists.
#pragma once

#include <cstdint>

namespace mrv {

class OpenGLView;

class IRenderDeviceHooks {
public:
    // Current render width and height of the main context, in pixels of its default framebuffer.
    virtual void GetMainRenderSize(int32_t& width, int32_t& height) = 0;
    // The view's drawable changed size (OS main thread); the device updates the context that
    // draws into it, if any.
    virtual void OnViewDrawableChanged(OpenGLView& view) = 0;

protected:
    ~IRenderDeviceHooks() = default;
};

// Null unregisters, once no call into the old hooks is still running: the hooks may go as soon
// as it returns. The hooks are called with the registration's lock held and must not register.
void SetRenderDeviceHooks(IRenderDeviceHooks* hooks);
IRenderDeviceHooks* GetRenderDeviceHooks();
// 0 x 0 without a device.
void GetMainRenderSize(int32_t& width, int32_t& height);
// The registered hooks' OnViewDrawableChanged; nothing without a device.
void NotifyViewDrawableChanged(OpenGLView& view);

}  // namespace mrv
