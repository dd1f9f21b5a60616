// What the script runtime reaches of the client that owns it: the first argument of every
// instruction handler. The application implements it (the rooms above hand their services in
// through it); a test implements only what it checks. Every getter may answer null.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/crash/CallStack.h"

namespace mrv {

class FontFace;
struct LanguageRecord;
struct LoginReplyRecord;
class LoginModule;
class PacketDispatcher;
class ServerConnection;
class SpriteGlyphMap;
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

    // The client's current language.
    virtual const LanguageRecord* Language() { return nullptr; }
    // The record the last completed login left, null before one.
    virtual const LoginReplyRecord* LoginRecord() { return nullptr; }
    // The local player's body type, -1 when the client knows none.
    virtual int32_t LocalPlayerBodyType() { return -1; }
    // The loaded font face of the id, null for none.
    virtual std::shared_ptr<FontFace> FindFontFace(int32_t) { return nullptr; }
    // The client's sprite glyph table.
    virtual SpriteGlyphMap* SpriteGlyphs() { return nullptr; }
    // The connection text packets go out on: the world's while connected, else the lobby's.
    virtual std::shared_ptr<ServerConnection> TextConnection() { return nullptr; }
    // The login module the login instructions drive, null when the client has none.
    virtual LoginModule* Login() { return nullptr; }
    // The packet dispatcher: the world and lobby connections and the connection-loss reason.
    virtual PacketDispatcher* Dispatcher() { return nullptr; }
    // The client application's main state (-1 when unknown) and its client kind.
    virtual int32_t CurrentMainState() { return -1; }
    virtual int32_t ClientKind() { return 5; }
    // The base address of the game's web site ("www" host, plain http, ending in "/"), empty when
    // the client has none.
    virtual std::string WebSiteAddress() { return std::string(); }
    // The wall clock and the monotonic clock the login record's times are kept against, in
    // milliseconds, and the C library's random numbers.
    virtual int64_t UnixTimeMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
    virtual int64_t MonotonicMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    virtual int32_t RandomValue() { return std::rand(); }
};

}  // namespace mrv
