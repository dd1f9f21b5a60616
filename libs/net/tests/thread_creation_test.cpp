// The threads of the resolver, the ping service and the launcher pipes: when the system cannot
// make one, the process ends with the program's fatal report, not an uncaught exception.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/container/Packet.h"
#include "net/launcher/LauncherChannel.h"
#include "net/ping/PingService.h"
#include "net/resolve/HostResolver.h"
#include "net/socket/IpAddress.h"

namespace mrv {
namespace {

// Every later thread asks for a stack no system can give, so its creation fails.
void RefuseNewThreads() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t{1} << 50);
    pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
}

class SilentLauncherChannel final : public LauncherChannel {
public:
    SilentLauncherChannel() : LauncherChannel("ThreadCreationTest", false) {}
    ~SilentLauncherChannel() override { Shutdown(); }
    void OnConnected() override {}
    void OnDisconnected() override {}
    void OnMessage(PacketT&) override {}
};

TEST(ThreadCreationDeathTest, AThreadThatCannotBeMadeEndsWithTheFatalReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        std::function<void()> start;
    };
    const std::vector<Case> cases = {
        {"host resolver",
         [] {
             auto resolver = HostResolver::Create();
             std::vector<IpAddress> out;
             resolver->Resolve(out, "localhost:80");
         }},
        {"ping service",
         [] {
             auto service = PingService::Create(1000);
             IpAddress address;
             IpAddress::Parse("127.0.0.1", address);
             PingAnswer answer;
             service->Query(answer, address);
         }},
        {"launcher pipe",
         [] {
             SilentLauncherChannel channel;
             channel.Start();
         }},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                alarm(5);  // a child that neither reports nor ends is ended, without the report
                RefuseNewThreads();
                c.start();
            },
            "thread constructor failed")
            << c.what;
    }
}

}  // namespace
}  // namespace mrv
