// The client's services module: the first module of the game's list. It holds the embedded
// services (the recorders and the reports to the game server) and sends the window status on
// entering the world.
#pragma once

#include <cstdint>

#include "app/IClientModule.h"
#include "client/app/ClientNeighbours.h"

namespace mrv {

class ClientApp;

class ClientServices final : public IClientModule, public IClientServices {
public:
    static constexpr int32_t kInWorld = 30;

    explicit ClientServices(ClientApp* app) : m_app(app), m_servicesApp(app) {}
    void OnMainStateChange(int32_t, int32_t newState) override
    {
        if (newState == kInWorld) SendWindowStatus();
    }

    // The reports' packets come with the recorders; each call is counted until then.
    void SendWindowStatus() override { ++m_windowStatusSends; }
    void SendKeyedValueAck() override {}
    void SendClientVarBatch() override {}
    void SendInWorldReports() override {}
    void SendPingReport() override {}
    void ResetClientVarSentCount() override { m_clientVarsSent = 0; }

    uint32_t WindowStatusSends() const { return m_windowStatusSends; }
    bool Enabled() const { return m_enabled; }
    uint64_t LastReportMs() const { return m_lastReportMs; }
    int32_t ReportInterval() const { return m_reportInterval; }

private:
    ClientApp* m_app;
    ClientApp* m_servicesApp;
    void* m_recorder = nullptr;
    void* m_reporter = nullptr;
    void* m_listener = nullptr;
    bool m_enabled = true;
    uint64_t m_lastReportMs = 0;
    int32_t m_clientVarsSent = 0;
    int32_t m_reportInterval = 2;
    bool m_reportsOn = true;
    uint32_t m_windowStatusSends = 0;
};

}  // namespace mrv
