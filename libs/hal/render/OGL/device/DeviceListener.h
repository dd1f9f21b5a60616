// Listener bases for owners of GL objects (device loss, restore, events) and for objects with a
// per-frame hook. The registry that calls them lives in RenderDevice_OGL.
#pragma once

#include <cstdint>

namespace mrv {

struct DeviceEvent {
    int32_t kind = 0;  // 0: the drawable was resized
    int32_t width = 0;
    int32_t height = 0;
};

// Groups, told 0..3 on loss and 3..0 on restore.
enum DeviceListenerGroup : int32_t {
    kDeviceGroupCompileTasks = 0,
    kDeviceGroupDefault = 1,
    kDeviceGroupSceneRenderer = 2,
    kDeviceGroupPools = 3,
    kDeviceGroupCount = 4,
};

class IDeviceListener {
public:
    IDeviceListener() = default;
    IDeviceListener(const IDeviceListener&) = delete;
    IDeviceListener& operator=(const IDeviceListener&) = delete;
    virtual ~IDeviceListener();

    virtual void OnDeviceLost() = 0;
    // phase 0: the device is lost; 1: it is back.
    virtual void OnDeviceReset(int32_t phase) = 0;
    virtual void OnDeviceEvent(const DeviceEvent* event);

    // Needs a device; a registered listener stays in its group.
    void Register(int32_t group = kDeviceGroupDefault);
    // Nothing when not registered or when the device is gone.
    void Unregister();

    bool IsRegistered() const { return m_registered; }
    int32_t GetGroup() const { return m_group; }

protected:
    bool m_registered = false;
    int32_t m_group = kDeviceGroupDefault;

    friend class RenderDevice_OGL;
};

class IFrameListener {
public:
    IFrameListener() = default;
    IFrameListener(const IFrameListener&) = delete;
    IFrameListener& operator=(const IFrameListener&) = delete;
    virtual ~IFrameListener();

    // Once per frame, after the frame was presented.
    virtual void OnEndFrame() {}

    void Register();
    bool IsRegistered() const { return m_registered; }

protected:
    bool m_registered = false;
};

}  // namespace mrv
