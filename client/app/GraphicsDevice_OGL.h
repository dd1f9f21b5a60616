// The graphics application's render device over the OpenGL render HAL: the process's
// RenderDevice_OGL with its main, second and pool-thread contexts.
#pragma once

#include <memory>

#include "app/GraphicsDevice.h"

namespace mrv {

class BaseApp;
class ThreadPool;

struct GraphicsDeviceOptions {
    bool deferred = true;        // render through the "Deferred Render" thread
    ThreadPool* pool = nullptr;  // null: the shared pool "TPSingleton"
};

// app: whose main-thread tasks the device's waits keep running.
std::unique_ptr<IGraphicsDevice> MakeGraphicsDevice_OGL(BaseApp* app, const GraphicsDeviceOptions& options = {});

}  // namespace mrv
