// What the graphics application needs of the render device. The device lives above the shell,
// so the shell names these operations and the application hands it an implementation.
#pragma once

#include <cstdint>
#include <memory>

namespace mrv {

class OpenGLView;
struct ViewSurfaceDesc;

// Receives the device's loss and reset walks on behalf of the application.
class IGraphicsDeviceListener {
public:
    virtual void OnDeviceLost() = 0;
    virtual void OnDeviceReset(int32_t phase) = 0;

protected:
    ~IGraphicsDeviceListener() = default;
};

class IGraphicsDevice {
public:
    virtual ~IGraphicsDevice() = default;

    // The HAL's process-wide objects (pool sizes 512, 512, 32, 512, 16, 2048).
    virtual void InitialiseHAL() = 0;
    virtual void ShutdownHAL() = 0;
    // Main, second and pool-thread contexts for the surface. False when the main context could
    // not be made.
    virtual bool CreateContexts(const ViewSurfaceDesc& surface) = 0;
    virtual bool HasDevice() const = 0;
    virtual bool HasMainContext() const = 0;

    // The application's listener, group 1.
    virtual void AddListener(IGraphicsDeviceListener* listener) = 0;
    virtual void RemoveListener(IGraphicsDeviceListener* listener) = 0;

    // The primitive shader set: created (and registered) when absent, built on every call.
    virtual bool CreatePrimitiveShaders() = 0;
    virtual void DeletePrimitiveShaders() = 0;

    // The calling thread's immediate context; skipped when that context defers to a render
    // thread the caller is not.
    virtual void LockContext() = 0;
    virtual void UnlockContext() = 0;

    // The primary context's frame.
    virtual bool BeginFrame() = 0;
    // Ends the frame and runs the completion it hands back, if any.
    virtual void EndFrame() = 0;
    virtual void Present() = 0;
    virtual bool IsPrimaryView(const OpenGLView* view) const = 0;
    virtual void GetRenderSize(int32_t& width, int32_t& height) const = 0;
    virtual void OnDrawableResized(bool force) = 0;
    // The primary context's reset with a copy of its current description.
    virtual bool ResetDevice() = 0;
    virtual void NotifyEndFrame() = 0;
    // Gives the view to the pool contexts, the second context and the primary context.
    virtual void SetView(const std::shared_ptr<OpenGLView>& view) = 0;
    virtual void StopRenderThread() = 0;
    // Deletes the process's device (its destructor destroys the contexts).
    virtual void DestroyDevice() = 0;
};

}  // namespace mrv
