// The launcher connection's message handling over arbitrary launcher messages, without pipes.
// The first byte chooses whether the connection first takes a plain hello reply; the rest is
// a run of messages, each a little-endian u16 length and its bytes. Whatever arrives, the
// state stays one of the four, a connected connection stays connected, the menu texts come
// all or none, and folders reach the owner only as whole texts.
#include <cstdint>
#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "client/app/LauncherConnection.h"
#include "fuzz/FuzzCheck.h"

namespace {

using Texts = std::array<std::string, mrv::LauncherConnection::kMenuTextCount>;

// The five zero-ended texts of a message 28's payload, read independently; false when any is
// missing or unterminated.
bool FiveTexts(const uint8_t* payload, size_t size, Texts& out) {
    size_t at = 0;
    for (std::string& text : out) {
        const void* end = at < size ? std::memchr(payload + at, 0, size - at) : nullptr;
        if (end == nullptr) return false;
        const size_t length = size_t(static_cast<const uint8_t*>(end) - (payload + at));
        text.assign(reinterpret_cast<const char*>(payload + at), length);
        at += length + 1;
    }
    return true;
}

class Owner final : public mrv::ILauncherConnectionOwner {
public:
    void StopFromLauncher() override { ++stops; }
    void RunOnGameThread(std::function<void()> task) override { task(); }
    void SetWindowTitle(const std::string& title) override { params.title = title; }
    void SetWindowGeometry(int32_t, int32_t, int32_t, int32_t, int32_t width, int32_t height) override {
        params.width = uint32_t(width);
        params.height = uint32_t(height);
    }
    void SetWindowPacket(const mrv::PacketT& packet) override { params.placement = packet; }
    bool HasLauncherWindow() override { return true; }
    void InstallLauncherMenu(mrv::MenuItem root) override {
        // The launcher's menu: one menu of six items, from the stored texts.
        MRV_FUZZ_CHECK(root.children.size() == 1 && root.children[0].children.size() == 6);
        ++menus;
    }
    void SetMenuBarVisible(bool) override {}
    void BringWindowToFront() override { ++raises; }
    void SetLauncherFolders(const std::string& cache, const std::string& user) override {
        MRV_FUZZ_CHECK(cache.find('\0') == std::string::npos && user.find('\0') == std::string::npos);
        ++folderChanges;
    }
    void GetDiskUsage(uint64_t& cache, uint64_t& user) override { cache = user = 1; }

    int stops = 0;
    int folderChanges = 0;
    int menus = 0;
    int raises = 0;
    mrv::WindowInitParams params;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Owner owner;
    mrv::LauncherConnection connection(&owner, 0xF022);
    connection.OnConnected();  // no pipes are open: what it sends goes nowhere
    if (data[0] & 1) {
        mrv::PacketT hello(12);
        hello.WriteU16(1);
        hello.WriteU16(1);
        hello.position = 0;
        connection.OnMessage(hello);
        MRV_FUZZ_CHECK(connection.GetState() == mrv::LauncherConnection::kConnected);
    }
    size_t at = 1;
    while (size - at >= 2) {
        const size_t length = std::min(size_t(data[at] | data[at + 1] << 8), size - at - 2);
        at += 2;
        mrv::PacketT message(length);
        if (length > 0) std::memcpy(message.Data(), data + at, length);
        at += length;
        const int32_t before = connection.GetState();
        const Texts textsBefore = connection.MenuTexts();
        connection.OnMessage(message);
        const int32_t after = connection.GetState();
        MRV_FUZZ_CHECK(after >= 0 && after <= 3);
        if (before == mrv::LauncherConnection::kConnected) MRV_FUZZ_CHECK(after == before);
        if (before != mrv::LauncherConnection::kHelloSent && before != mrv::LauncherConnection::kConnected) {
            MRV_FUZZ_CHECK(after == before);  // nothing is handled once closed
        }
        // Message 28 in the connected state replaces all five texts, or none.
        const uint8_t* bytes = data + at - length;
        Texts expected = textsBefore;
        if (before == mrv::LauncherConnection::kConnected && length >= 4 && bytes[0] == 0 && bytes[1] == 28) {
            Texts parsed;
            if (FiveTexts(bytes + 4, length - 4, parsed)) expected = parsed;
        }
        MRV_FUZZ_CHECK(connection.MenuTexts() == expected);
    }
    connection.SendMenuItems();
    MRV_FUZZ_CHECK(owner.menus == (connection.MenuTexts()[0].empty() ? 0 : 1));
    connection.SendMenuItems();
    MRV_FUZZ_CHECK(owner.menus <= 1);
    connection.SetProgress(50.0f);
    connection.RequestQuit();
    return 0;
}
