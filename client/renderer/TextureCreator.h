// The texture-creation worker object: builds textures off the main thread for the renderer.
#pragma once

#include <cstdint>

#include "app/IClientModule.h"

namespace mrv {

class ClientApp;

class TextureCreator final : public IClientModule {
public:
    explicit TextureCreator(ClientApp* app);
    // Its jobs outlive state changes.
    void OnMainStateChange(int32_t, int32_t) override {}

    ClientApp* App() const { return m_app; }

private:
    ClientApp* m_app;
};

}  // namespace mrv
