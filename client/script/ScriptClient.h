// What the script runtime reaches of the client that owns it: the first argument of every
// instruction handler. The application implements it (the rooms above hand their services in
// through it); a test implements only what it checks. Every getter may answer null.
#pragma once

#include <cstdint>

#include "core/crash/CallStack.h"

namespace mrv {

class GroupChannelHolder;
class InterfaceList;
class InterfaceManager;
class IScriptCache;
class KeyedValueStore;
class VarDomain;

class ScriptClient {
public:
    virtual ~ScriptClient() = default;

    // Sends a script error report: text, the native frames (null for none) and the reporter's
    // flags (1 frames, 4 each distinct text once).
    virtual void ReportScriptError(const char* text, const CallStackRecord* frames, int32_t flags) = 0;

    // Domain 0: the client's own variable store.
    virtual VarDomain* ClientVariables() { return nullptr; }
    // Domain 2: the store kept inside the game client.
    virtual VarDomain* GameVariables() { return nullptr; }
    // Domain 6: the store the game client points to, null while it points nowhere.
    virtual VarDomain* LinkedVariables() { return nullptr; }
    // The holder of the current group channel (domain 9).
    virtual GroupChannelHolder* GroupChannels() { return nullptr; }
    // The interface manager's list of interfaces (load hooks, component references).
    virtual InterfaceList* Interfaces() { return nullptr; }
    // The interface runtime: layout, layout parents and the queued hook events.
    virtual InterfaceManager* InterfaceRuntime() { return nullptr; }
    // The scripts the call instruction finds its callee in.
    virtual IScriptCache* Scripts() { return nullptr; }
    // The keyed values a script's write of a domain-2 variable touches.
    virtual KeyedValueStore* KeyedValues() { return nullptr; }
};

}  // namespace mrv
