// What the login module needs of the client application that owns it. The application
// implements it, so this library links only downward.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/login/LoginRecords.h"
#include "client/login/SocialLogin.h"

namespace mrv {

class PacketDispatcher;
class PacketT;
struct RsaPublicKey;

// The content the login packet reports: readiness of the archives' indexes and the CRC each
// index had when it was loaded.
class LoginArchives {
public:
    virtual bool HasMasterIndex() = 0;
    virtual bool IsIndexReady(uint32_t archive) = 0;
    // Loaded, or asked for and on its way.
    virtual bool IsIndexRequested(uint32_t archive) = 0;
    virtual void RequestIndex(uint32_t archive) = 0;
    virtual uint32_t IndexCrc(uint32_t archive) = 0;
    // The archive's name for the connection overlay; empty when it has none.
    virtual std::string ArchiveName(uint32_t archive) { (void)archive; return std::string(); }

protected:
    ~LoginArchives() = default;
};

// What the client reports about itself in the login packets.
struct LoginClientInfo {
    // 1, 2 or 3; 2 without a window.
    uint8_t windowMode = 2;
    uint16_t renderWidth = 0;
    uint16_t renderHeight = 0;
    uint8_t antialiasing = 0;
    std::array<uint8_t, 24> uid{};
    std::vector<uint8_t> preferences;
    std::vector<uint8_t> machineInfo;
    uint32_t updateCounter = 0;
    // Low bytes of the game (launch parameter 5) and language (6) record ids.
    uint8_t gameByte = 0;
    uint8_t languageByte = 0;
    // No default world, or one whose node id is not the current world's.
    bool defaultWorldDiffers = true;
    // The lobby address's node id, 0xFFFF without one.
    uint16_t lobbyNodeId = 0xFFFF;
};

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

    // The login packets: the numbered launch parameters of the other types, the login key,
    // the archives, the client's own report; the preferences-sent flag once they are written.
    virtual int32_t GetLaunchInt(int32_t index) const = 0;
    virtual bool GetLaunchFlag(int32_t index) const = 0;
    // Null without a key.
    virtual const RsaPublicKey* GetLoginKey() const = 0;
    // Null while the client has no content store.
    virtual LoginArchives* GetLoginArchives() = 0;
    virtual void GetLoginClientInfo(LoginClientInfo& info) = 0;
    virtual void SetPreferencesSent() {}
    // Opens an http:// or https:// address in the browser; false for any other.
    virtual bool OpenLoginUrl(const std::string& url) = 0;
    // The account service's client secret and the social authentication address's start
    // (before launch parameter 56), from the local key file; empty without them.
    virtual std::string GetAccountClientSecret() const { return std::string(); }
    virtual std::string GetSocialAuthPrefix() const { return std::string(); }
    // The platform's app id and session ticket, read when the social login needs them.
    virtual SocialPlatform GetSocialPlatform() const { return SocialPlatform(); }

    // The replies. The client's monotonic clock and tick count.
    virtual int64_t MonotonicMs() const = 0;
    virtual uint64_t LoginTickCount() const { return 0; }
    // The client object's login variables: cleared when a world accepts the login; one
    // entry of an initial-variable block read from block (position after the id) and stored.
    // False for an id without a variable or a value cut short.
    virtual void ClearLoginVariables() {}
    virtual bool ReadLoginVariable(int32_t id, PacketT& block) = 0;
    // The definition manager's content flag.
    virtual bool GetContentFlag() const { return false; }
    virtual void SetContentFlag(bool flag) { (void)flag; }
    virtual void SetLaunchText(int32_t index, const std::string& text) = 0;
    // The world-entry block of a world reply 15: the local player's start.
    virtual void ReadLocalPlayerStart(PacketT& block) = 0;
    // The completed reply: the records replace the client's; the chat channel, group slots and
    // group channel are emptied and the world view's resend flag set.
    virtual void ApplyLoginRecords(int32_t kind, std::shared_ptr<LoginReplyRecord> reply,
                                   std::shared_ptr<LoginFlagsRecord> flags) = 0;
    // After a world login's main state: the option menu's eight-entry table is reset.
    virtual void ResetOptionMenuTable() {}
    // Tells the launcher, when one started the client, to hide the menu bar.
    virtual void HideLauncherMenuBar() {}
    // The lobby's world selection (the server selection's default, current and launch worlds).
    virtual void SetDefaultWorld(const LoginDefaultWorld& world) = 0;
    virtual void RestoreDefaultWorld() = 0;
    // The launch world address made the default world.
    virtual void UseLaunchWorldAsDefault() = 0;
    // The current world address equals the launch world address (node id, host, both ports).
    virtual bool CurrentWorldIsLaunchWorld() const = 0;
    virtual int32_t DefaultWorldNodeId() const = 0;

protected:
    ~LoginHost() = default;
};

}  // namespace mrv
