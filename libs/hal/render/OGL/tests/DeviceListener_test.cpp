// The device and frame listener registry: group order of the walks, removal during a walk,
// duplicates, and the frame-listener list.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

// Listeners add an entry to one shared log when they are called, and the tests compare it with the
// order they expect. Recorder and Ticker register themselves on construction, so the fixture's
// device has to exist first. The tests then start the walks by calling the device directly, and
// clear the log between walks so that each is judged alone.
std::vector<std::string> g_log;

class Recorder : public IDeviceListener {
public:
    Recorder(std::string name, int32_t group) : m_name(std::move(name)) { Register(group); }
    void OnDeviceLost() override {
        g_log.push_back(m_name + ":lost");
        if (onLost) {
            onLost();
        }
    }
    void OnDeviceReset(int32_t phase) override { g_log.push_back(m_name + ":reset" + std::to_string(phase)); }
    void OnDeviceEvent(const DeviceEvent* event) override {
        g_log.push_back(m_name + ":event" + std::to_string(event->width) + "x" + std::to_string(event->height));
    }
    // Optional; runs inside the loss walk once the call is logged, so a test can change the
    // registry in mid-walk.
    std::function<void()> onLost;

private:
    std::string m_name;
};

class DeviceListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        m_device = std::make_unique<RenderDevice_OGL>();
    }
    void TearDown() override { m_device.reset(); }
    std::unique_ptr<RenderDevice_OGL> m_device;
};

TEST_F(DeviceListenerTest, WalksFollowTheGroupOrder) {
    // Created out of group order, so the log can match only if the walk sorts by group. Inside
    // group 1, a comes before b because it registered first.
    Recorder pool("pool3", 3), compile("compile0", 0), scene("scene2", 2), a("a1", 1), b("b1", 1);
    m_device->NotifyDeviceLost();
    EXPECT_EQ(g_log, (std::vector<std::string>{"compile0:lost", "a1:lost", "b1:lost", "scene2:lost", "pool3:lost"}));
    g_log.clear();
    m_device->OnDeviceReset(0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"compile0:reset0", "a1:reset0", "b1:reset0", "scene2:reset0",
                                               "pool3:reset0"}));
    g_log.clear();
    // Phase 1 visits the groups from 3 down to 0, yet a still comes before b: only the groups are
    // reversed, not the listeners inside one.
    m_device->OnDeviceReset(1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"pool3:reset1", "scene2:reset1", "a1:reset1", "b1:reset1",
                                               "compile0:reset1"}));
    g_log.clear();
    DeviceEvent event{0, 640, 480};
    m_device->BroadcastDeviceEvent(&event);
    EXPECT_EQ(g_log.size(), 5u);
    EXPECT_EQ(g_log.front(), "compile0:event640x480");
}

TEST_F(DeviceListenerTest, ListenerRemovedDuringAWalkIsSkippedAndGone) {
    auto first = std::make_unique<Recorder>("first", 0);
    auto victim = std::make_unique<Recorder>("victim", 1);
    // Used after the victim is destroyed, but only as an address to look up.
    Recorder* victimRaw = victim.get();
    Recorder last("last", 2);
    first->onLost = [&] {
        victim.reset();  // unregistered and destroyed while the walk runs
        first->Unregister();
    };
    m_device->NotifyDeviceLost();
    EXPECT_EQ(g_log, (std::vector<std::string>{"first:lost", "last:lost"}));
    EXPECT_FALSE(m_device->IsDeviceListenerRegistered(victimRaw));
    EXPECT_FALSE(m_device->IsDeviceListenerRegistered(first.get()));
    g_log.clear();
    // A second walk shows that both removals last and were not just skipped during the first.
    m_device->NotifyDeviceLost();
    EXPECT_EQ(g_log, (std::vector<std::string>{"last:lost"}));
}

TEST_F(DeviceListenerTest, DuplicateRegistrationIsIgnored) {
    Recorder r("r", 1);
    // The constructor has already registered r, so this call and the next must leave a single
    // entry; null is ignored by both add and remove.
    m_device->AddDeviceListener(&r);
    r.Register(1);
    m_device->AddDeviceListener(nullptr);
    m_device->RemoveDeviceListener(nullptr);
    m_device->NotifyDeviceLost();
    EXPECT_EQ(g_log, (std::vector<std::string>{"r:lost"}));
}

TEST_F(DeviceListenerTest, UnregisterAfterTheDeviceIsGoneDoesNothing) {
    Recorder r("r", 1);
    m_device.reset();
    r.Unregister();
    // With no device to leave, Unregister returns early and the flag keeps its old value.
    EXPECT_TRUE(r.IsRegistered());
}

class Ticker : public IFrameListener {
public:
    explicit Ticker(int id) : m_id(id) { Register(); }
    void OnEndFrame() override { g_log.push_back("tick" + std::to_string(m_id)); }
    int m_id;
};

TEST_F(DeviceListenerTest, FrameListeners) {
    auto t1 = std::make_unique<Ticker>(1);
    Ticker t2(2), t3(3);
    // t2 is already in the list, so the count stays at 3.
    m_device->AddFrameListener(&t2);
    EXPECT_EQ(m_device->GetFrameListenerCount(), 3u);
    m_device->NotifyEndFrame();
    EXPECT_TRUE(g_log.empty()) << "no main context: nobody is told";
    // Destroying a listener takes it off the list.
    t1.reset();
    EXPECT_EQ(m_device->GetFrameListenerCount(), 2u);
}

}  // namespace
}  // namespace mrv
