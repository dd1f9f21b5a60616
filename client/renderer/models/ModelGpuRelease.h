// Model buffers' GL from any thread. Release: the vertex arrays that use a buffer are dropped
// and its name deleted after every command recorded before, on the render thread. Creation:
// run where the device's GL may be issued, the building thread waiting for it.
#pragma once

#include <cstdint>
#include <functional>

namespace mrv {

class Buffer_OGL;

// target: GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER. The buffer is empty at once.
void ReleaseModelBuffer(Buffer_OGL& buffer, uint32_t target);

// Runs work, which issues GL, and returns when it ran: at once on the deferring main context's
// render thread or where a context is current; from other threads (asset workers) on that render
// thread, or on the application's main thread when the main context does not defer. False, with
// nothing run, when no device is there or no thread can take the work.
bool RunWithModelGL(const std::function<void()>& work);

}  // namespace mrv
