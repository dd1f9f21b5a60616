// The world-selection instructions' view of the server selection, with the main-state and login
// conditions they act under.
#pragma once

#include "client/script/ScriptWorlds.h"

namespace mrv {

class ClientApp;

class ScriptWorldList final : public IScriptWorlds {
public:
    explicit ScriptWorldList(ClientApp& app) : m_app(app) {}

    bool Find(int32_t id, ScriptWorld& out) const override;
    int32_t CurrentWorldFlags() const override;
    void SetPinging(bool on) override;
    bool KeepListCurrent() override;
    void Sort(int32_t primary, bool primaryDescending, int32_t secondary, bool secondaryDescending) override;
    bool First(ScriptWorld& out) override;
    bool Next(ScriptWorld& out) override;
    void RestoreDefaultWorld() override;
    bool ChooseWorld(int32_t node, const std::string& host) override;

private:
    // No login of the login module is under way.
    bool NoLoginRunning() const;

    ClientApp& m_app;
};

}  // namespace mrv
