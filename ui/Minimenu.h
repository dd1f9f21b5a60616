// The option menu: opened over the world or an interface with the options of what lies under
// the cursor.
#pragma once

#include <cstdint>

#include "app/IClientModule.h"

namespace mrv {

class ClientApp;

class Minimenu final : public IClientModule {
public:
    explicit Minimenu(ClientApp* app) : m_app(app) {}
    // The menu's own state changes come with its entries.
    void OnMainStateChange(int32_t, int32_t) override {}

    ClientApp* App() const { return m_app; }

private:
    ClientApp* m_app;
};

}  // namespace mrv
