// The group buffers of a group loader.
#include "client/config/OwnedBufferArray.h"

namespace mrv {

bool OwnedBufferArray::Resize(size_t count)
{
    if (count == 0) {
        return m_buffers.Resize(0, 0);
    }
    if (!m_buffers.Empty()) {
        return count == m_buffers.Count();
    }
    return m_buffers.Resize(count, 0);
}

}  // namespace mrv
