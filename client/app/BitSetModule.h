// A set of 2,048 flags with a mode int; back to its construction state (mode 1, every bit
// clear) on entering the login screen or the lobby.
#pragma once

#include <bitset>
#include <cstdint>

#include "app/IClientModule.h"

namespace mrv {

class ClientApp;

class BitSetModule final : public IClientModule {
public:
    static constexpr size_t kBits = 2048;

    explicit BitSetModule(ClientApp* app) : m_app(app) {}
    void OnMainStateChange(int32_t, int32_t newState) override
    {
        if (newState == 10 || newState == 20) {
            m_mode = 1;
            m_bits.reset();
        }
    }

    int32_t Mode() const { return m_mode; }
    void SetMode(int32_t mode) { m_mode = mode; }
    std::bitset<kBits>& Bits() { return m_bits; }

private:
    ClientApp* m_app;
    int32_t m_mode = 1;
    std::bitset<kBits> m_bits;
};

}  // namespace mrv
