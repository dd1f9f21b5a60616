// What the login module needs of the client application that owns it. The application
// implements it, so this library links only downward.
#pragma once

#include <cstdint>
#include <string>

namespace mrv {

class PacketDispatcher;

class LoginHost {
public:
    virtual int32_t LoginMainState() const = 0;
    // Tells every module (the login module among them) before the new state is stored.
    virtual void SetLoginMainState(int32_t state) = 0;
    // Owner of the world and lobby connections and of the disconnect reason; null before it exists.
    virtual PacketDispatcher* LoginDispatcher() = 0;
    // Sub-folder of the per-machine "GlobalSettings" store.
    virtual const char* GetSettingsFolder() const = 0;
    // The environment index (0 live, 2 QA, 4 local) and the numbered launch parameters.
    virtual int32_t GetEnvironment() const = 0;
    virtual std::string GetLaunchText(int32_t index) const = 0;
    // The host and selected port of the world (kind 2) or lobby (kind 1) address; false without one.
    virtual bool GetLoginAddress(int32_t kind, std::string& host, uint16_t& port) const = 0;
    // Flips the port choice of the world (kind 2) or lobby (kind 1) address.
    virtual void ToggleLoginPort(int32_t kind) = 0;
    // The server selection's fallback flag.
    virtual bool HasWorldFallback() const = 0;
    // Makes a usable previous-world address (node id not -1, host not empty) the current world.
    virtual bool ReturnToPreviousWorld() = 0;
    // True while an account-creation request runs.
    virtual bool IsAccountCreationBusy() const = 0;
    // Stops the music when the client has a sound manager.
    virtual void StopMusic() = 0;
    // Tells the launcher, when one started the client, to show the menu bar.
    virtual void ShowLauncherMenuBar() = 0;
    // One console line of a message type.
    virtual void ConsoleLine(int32_t type, const std::string& text) = 0;
    // The client's language index.
    virtual int32_t GetLanguageIndex() const { return 0; }
    // Logic ticks per second.
    virtual int32_t GetTicksPerSecond() const { return 50; }

protected:
    ~LoginHost() = default;
};

}  // namespace mrv
