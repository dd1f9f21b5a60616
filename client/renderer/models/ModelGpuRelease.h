// Gives a model buffer's GL name back from any thread: the vertex arrays that use it are
// dropped and the name deleted after every command recorded before, on the render thread.
#pragma once

#include <cstdint>

namespace mrv {

class Buffer_OGL;

// target: GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER. The buffer is empty at once.
void ReleaseModelBuffer(Buffer_OGL& buffer, uint32_t target);

}  // namespace mrv
