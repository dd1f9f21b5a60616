// The world-loading overlay's state: shown when the client enters a world or switches worlds,
// with a status value and the loading message of the client's language, and the ready flag the
// world-ready packet sets. The interface runtime draws the overlay and closes it once the ready
// flag is set and the asset and content queues are empty.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/IClientModule.h"

namespace mrv {

class WorldLoadingModule final : public IClientModule {
public:
    static constexpr int32_t kNoStatus = -1;
    static constexpr int32_t kLoadingStatus = 5;

    // languageIndex answers the client's language index when the overlay is shown; without
    // one the first language is used.
    explicit WorldLoadingModule(std::function<int32_t()> languageIndex = {}) : m_languageIndex(std::move(languageIndex)) {}

    // 10 or 20: the overlay goes. 30 from 10 or 20, and 37: the overlay is shown, the ready
    // flag cleared, and a status of -1 or above 4 becomes 5 with the loading message.
    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    // The loading message of a language index; an index outside the table is the first language.
    static const char* LoadingMessage(int32_t languageIndex);

    void SetReadyReceived() { m_readyReceived = 1; }
    bool ReadyReceived() const { return m_readyReceived != 0; }
    bool OverlayShown() const { return m_overlayShown != 0; }
    void SetOverlayShown(bool shown) { m_overlayShown = shown ? 1 : 0; }
    int32_t Status() const { return m_status; }
    void SetStatus(int32_t status) { m_status = status; }
    const std::string& StatusText() const { return m_statusText; }

    uint8_t m_overlayShown = 0;
    uint8_t m_readyReceived = 0;

private:
    std::function<int32_t()> m_languageIndex;
    int32_t m_status = kNoStatus;
    std::string m_statusText;
};

}  // namespace mrv
