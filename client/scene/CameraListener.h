// The camera a world frame was drawn through, as the sound listener's view: its yaw turns the
// pan of positional voices.
#pragma once

#include "client/audio/SoundManager.h"
#include "client/camera/Camera.h"

namespace mrv {

class CameraListener final : public IListenerView {
public:
    ICamera* camera = nullptr;
    double ListenerYaw() const override { return camera != nullptr ? camera->GetYaw() : 0.0; }
};

}  // namespace mrv
