/*
 * Answers script instructions about the world list by fetching the server selection from the
 * application on each call, so nothing is cached here and a null selection has a harmless answer
 * everywhere. Worlds are copied field by field into the script's own record, which leaves the
 * script no pointer into the selection. A walk starts with First and goes on with Next until one
 * returns false; its position is not held in this class. Refreshing the list and choosing a world
 * also depend on the main state and on the login module being idle.
 */
#include "client/app/ScriptWorldList.h"

#include "client/app/ClientApp.h"
#include "client/app/ServerSelection.h"
#include "client/login/LoginModule.h"

namespace mrv {
namespace {

void Fill(const ServerSelection::World& world, ScriptWorld& out)
{
    out.id = world.m_key;
    out.flags = world.Flags();
    out.caption = world.Description();
    out.locationId = world.LocationKey();
    out.locationName = world.LocationText();
    out.players = world.m_count;
    out.ping = world.m_ping;
    out.host = world.Host();
}

bool FillFrom(const ServerSelection::World* world, ScriptWorld& out)
{
    // On false, out keeps whatever it held before, so callers must test the result before reading
    // it.
    if (world == nullptr) return false;
    Fill(*world, out);
    return true;
}

}  // namespace

bool ScriptWorldList::Find(int32_t id, ScriptWorld& out) const
{
    ServerSelection* selection = m_app.GetServerSelection();
    // Before the list has loaded, an id is reported as not found without being looked up.
    if (selection == nullptr || !selection->WorldList().m_loaded) return false;
    return FillFrom(selection->FindWorld(id), out);
}

int32_t ScriptWorldList::CurrentWorldFlags() const
{
    ServerSelection* selection = m_app.GetServerSelection();
    if (selection == nullptr || !selection->WorldList().m_loaded || !selection->CurrentWorld()) return 0;
    // The flags come from the list entry with the current world's node id, so a current world that
    // is not listed gives 0, the same answer as no current world.
    const ServerSelection::World* world = selection->FindWorld(selection->CurrentWorld()->nodeId);
    return world != nullptr ? world->Flags() : 0;
}

void ScriptWorldList::SetPinging(bool on)
{
    if (ServerSelection* selection = m_app.GetServerSelection()) selection->SetPingingEnabled(on);
}

bool ScriptWorldList::NoLoginRunning() const
{
    const LoginModule* login = m_app.GetLoginModule();
    // The kind stays that of the last login once it ended; the step is 0 only while none runs.
    return login == nullptr || !login->IsLoginRunning();
}

bool ScriptWorldList::KeepListCurrent()
{
    ServerSelection* selection = m_app.GetServerSelection();
    const MainState state = m_app.GetMainState();
    // True here means there is nothing to wait for: outside the lobby and the world, or during a
    // login, the freshness of the list is not even asked about.
    if (selection == nullptr || (state != MainState::Lobby && state != MainState::InWorld) || !NoLoginRunning()) {
        return true;
    }
    return selection->IsWorldListFresh();
}

void ScriptWorldList::Sort(int32_t primary, bool primaryDescending, int32_t secondary, bool secondaryDescending)
{
    if (ServerSelection* selection = m_app.GetServerSelection())
        selection->SortWorlds(primary, primaryDescending, secondary, secondaryDescending);
}

bool ScriptWorldList::First(ScriptWorld& out)
{
    ServerSelection* selection = m_app.GetServerSelection();
    return selection != nullptr && FillFrom(selection->FirstWorld(), out);
}

bool ScriptWorldList::Next(ScriptWorld& out)
{
    ServerSelection* selection = m_app.GetServerSelection();
    return selection != nullptr && FillFrom(selection->NextWorld(), out);
}

void ScriptWorldList::RestoreDefaultWorld()
{
    if (ServerSelection* selection = m_app.GetServerSelection()) selection->RestoreDefaultWorld();
}

bool ScriptWorldList::ChooseWorld(int32_t node, const std::string& host)
{
    ServerSelection* selection = m_app.GetServerSelection();
    // Stricter than KeepListCurrent: being in the world is refused too, so a world can be chosen
    // only from the lobby with no login under way.
    if (selection == nullptr || m_app.GetMainState() != MainState::Lobby || !NoLoginRunning()) return false;
    const LoginModule* login = m_app.GetLoginModule();
    // Without a login module this condition is skipped and the choice goes ahead.
    if (login != nullptr && login->IsAutoWorldSelectOff()) return false;
    return selection->SelectListedWorld(node, host);
}

}  // namespace mrv
