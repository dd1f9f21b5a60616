// Registration of device and frame listeners with the render device.
#include "hal/render/OGL/device/DeviceListener.h"

#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

// Adds listeners to the current device's lists and takes them out again, with m_registered telling
// whether there is an entry to remove. Both destructors do the removal, so a living device keeps
// no pointer to a destroyed listener.
IDeviceListener::~IDeviceListener() { Unregister(); }

void IDeviceListener::OnDeviceEvent(const DeviceEvent* /*event*/) {}

void IDeviceListener::Register(int32_t group) {
    if (m_registered) {
        return;
    }
    RenderDevice_OGL* device = GetRenderDevice();
    if (!device) {
        return;
    }
    // Set before the device is handed the listener, so AddDeviceListener can already read the
    // group.
    m_group = group;
    device->AddDeviceListener(this);
    m_registered = true;
}

void IDeviceListener::Unregister() {
    if (!m_registered) {
        return;
    }
    if (RenderDevice_OGL* device = GetRenderDevice()) {
        device->RemoveDeviceListener(this);
        m_registered = false;
    }
}

IFrameListener::~IFrameListener() {
    if (!m_registered) {
        return;
    }
    if (RenderDevice_OGL* device = GetRenderDevice()) {
        device->RemoveFrameListener(this);
    }
}

void IFrameListener::Register() {
    if (RenderDevice_OGL* device = GetRenderDevice()) {
        device->AddFrameListener(this);
        m_registered = true;
    }
}

}  // namespace mrv
