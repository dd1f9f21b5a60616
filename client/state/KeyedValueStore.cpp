#include "client/state/KeyedValueStore.h"

namespace mrv {

KeyedValueStore::KeyedValueStore(ClientApp* app)
    : m_app(app),
      m_values(IntMap::allocator_type(&m_valuePool)),
      m_releases(TimeMap::allocator_type(&m_releasePool)),
      m_texts(TextMap::allocator_type(&m_textPool)) {}

void KeyedValueStore::OnMainStateChange(int32_t oldState, int32_t newState) {
    if (oldState == kWorldLoginStep || newState == kWorldLoginStep) {
        return;
    }
    m_values.clear();
    m_releases.clear();
    m_texts.clear();
    m_applied = 0;
    m_released = 0;
}

}  // namespace mrv
