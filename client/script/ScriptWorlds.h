// The world list as the world-selection instructions see it: the application implements it over
// its server selection, so the script runtime links only downward.
#pragma once

#include <cstdint>
#include <string>

namespace mrv {

// One world as the instructions push it; the defaults are a missing world's.
struct ScriptWorld {
    int32_t id = -1;
    int32_t flags = -1;
    std::string caption;
    int32_t locationId = 0;
    std::string locationName;
    int32_t players = 0;
    int32_t ping = 0;
    std::string host;
};

class IScriptWorlds {
public:
    // The world of that id; false (out untouched) when the list is not loaded or lacks it.
    virtual bool Find(int32_t id, ScriptWorld& out) const = 0;
    // The current world's flags; 0 without a list or entry.
    virtual int32_t CurrentWorldFlags() const = 0;
    virtual void SetPinging(bool on) = 0;
    // Keeps the list current in the lobby and the world while no login runs; true when no
    // request is pending and none was sent now.
    virtual bool KeepListCurrent() = 0;
    // Column keys as the sort takes them; secondary -1: none.
    virtual void Sort(int32_t primary, bool primaryDescending, int32_t secondary, bool secondaryDescending) = 0;
    // The iteration: the first world restarts it; false at the end.
    virtual bool First(ScriptWorld& out) = 0;
    virtual bool Next(ScriptWorld& out) = 0;
    virtual void RestoreDefaultWorld() = 0;
    // Makes a listed world (node id and host as the list holds them) current; false, nothing
    // changed, outside the lobby, while a login runs, when automatic selection is off, or for a
    // world the list does not hold.
    virtual bool ChooseWorld(int32_t node, const std::string& host) = 0;

protected:
    ~IScriptWorlds() = default;
};

}  // namespace mrv
