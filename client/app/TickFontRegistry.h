// The client tick's view of the font registry: the once-a-tick eviction. It reads the
// application's registry pointer, so it does nothing once shutdown has dropped the registry.
#pragma once

#include "client/text/FontRegistry.h"

namespace mrv {

class TickFontRegistry final : public IFontRegistry {
public:
    explicit TickFontRegistry(FontRegistry* const& fonts) : m_fonts(fonts) {}

    void EvictUnused() override {
        if (m_fonts != nullptr) m_fonts->EvictUnused();
    }

private:
    FontRegistry* const& m_fonts;
};

}  // namespace mrv
