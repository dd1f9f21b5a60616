// The login reply readers over arbitrary bytes cut into random pieces: the first byte of each
// piece picks the reader (reply record of a world or lobby login, initial-variable block, token
// block, address block), the next its length; no reader may read outside its piece.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "client/login/LoginModule.h"
#include "core/container/Packet.h"
#include "core/crypto/PublicKeyFile.h"
#include "fuzz/FuzzCheck.h"
#include "storage/FileSystemSQL.h"

namespace {

class FuzzHost final : public mrv::LoginHost {
public:
    int32_t LoginMainState() const override { return state; }
    void SetLoginMainState(int32_t s) override { state = s; }
    mrv::PacketDispatcher* LoginDispatcher() override { return nullptr; }
    const char* GetSettingsFolder() const override { return "fuzz-login"; }
    int32_t GetEnvironment() const override { return 4; }
    std::string GetLaunchText(int32_t) const override { return std::string(); }
    bool GetLoginAddress(int32_t, std::string&, uint16_t&) const override { return false; }
    void ToggleLoginPort(int32_t) override {}
    bool HasWorldFallback() const override { return false; }
    bool ReturnToPreviousWorld() override { return false; }
    bool IsAccountCreationBusy() const override { return false; }
    void StopMusic() override {}
    void ShowLauncherMenuBar() override {}
    void ConsoleLine(int32_t, const std::string&) override {}
    int32_t GetLaunchInt(int32_t) const override { return 0; }
    bool GetLaunchFlag(int32_t) const override { return false; }
    const mrv::RsaPublicKey* GetLoginKey() const override { return nullptr; }
    mrv::LoginArchives* GetLoginArchives() override { return nullptr; }
    void GetLoginClientInfo(mrv::LoginClientInfo&) override {}
    bool OpenLoginUrl(const std::string& url) override { return !url.empty(); }
    int64_t MonotonicMs() const override { return 0; }
    bool ReadLoginVariable(int32_t id, mrv::PacketT& block) override
    {
        if (id % 3 == 0) return false;
        block.ReadU32();
        return !block.Failed();
    }
    void SetLaunchText(int32_t, const std::string&) override {}
    void ReadLocalPlayerStart(mrv::PacketT&) override {}
    void ApplyLoginRecords(int32_t, std::shared_ptr<mrv::LoginReplyRecord>,
                           std::shared_ptr<mrv::LoginFlagsRecord>) override {}
    void SetDefaultWorld(const mrv::LoginDefaultWorld&) override {}
    void RestoreDefaultWorld() override {}
    void UseLaunchWorldAsDefault() override {}
    bool CurrentWorldIsLaunchWorld() const override { return false; }
    int32_t DefaultWorldNodeId() const override { return -1; }

    int32_t state = 10;
};

}  // namespace

// The module keeps its saved login in settings stores below HOME. HOME names a device, so no
// store folder can be made: every store fails at once and the tables stay in memory, and no
// fuzz run writes to disk.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("HOME", "/dev/null", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzHost host;
    static mrv::LoginModule module(host);
    // The module's settings store, shared through Open: it must be the failed one.
    static const bool storeFailed =
        mrv::FileSystemSQL::Open("GlobalSettings", mrv::FolderKind::CacheFolder, host.GetSettingsFolder(), true)
            ->IsFailed();
    MRV_FUZZ_CHECK(storeFailed);
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t reader = data[at];
        size_t length = data[at + 1];
        at += 2;
        if (length > size - at) length = size - at;
        // The piece alone, so a read past it is an out-of-bounds access the sanitizer sees.
        mrv::PacketT piece(length);
        if (length) std::memcpy(piece.Data(), data + at, length);
        at += length;
        switch (reader % 5) {
            case 0:
            case 1:
                module.SetKind(reader % 5 == 0 ? mrv::LoginModule::kWorldKind : mrv::LoginModule::kLobbyKind);
                module.ApplyReplyRecord(piece);
                break;
            case 2:
                module.ApplyVariableBlock(piece);
                break;
            case 3:
                module.ApplyTokenBlock(piece);
                break;
            default:
                module.ApplyAddressBlock(piece);
                break;
        }
    }
    return 0;
}
