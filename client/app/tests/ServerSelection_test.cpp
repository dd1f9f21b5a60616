// Server addresses and their texts, world URLs, the address setters, the world order with its
// sort and walk, and world pings through the real resolver and ping service.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/LaunchParameters.h"
#include "client/app/ServerSelection.h"
#include "client/app/WorldUrl.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/handlers/SessionHandlers.h"
#include "client/handlers/WorldSwitchHandlers.h"
#include "net/ping/EchoSocket.h"

namespace mrv {
namespace {

// Builds launch parameters the way a command line does: a program name first, then the items as
// pairs of a parameter number and its value. An item left without its partner would shift the
// meaning of those after it.
LaunchParameters Parse(std::vector<std::string> items) {
    Args args;
    args.Append("morvath");
    for (const std::string& item : items) {
        args.Append(item.c_str());
    }
    LaunchParameters p;
    p.Parse(args);
    return p;
}

// Gives the least the address tests need: parameter 35 is the launch URL, 27 the world's node and
// 25 the environment. The secure flag changes the scheme of the launch URL, which is how the
// addresses learn of it. Extra pairs are appended after these.
LaunchParameters InEnvironment(int environment, bool secure = false, std::vector<std::string> extra = {}) {
    std::vector<std::string> items = {"35", secure ? "https://launch.test/" : "http://launch.test/", "27", "1",
                                      "25", std::to_string(environment)};
    items.insert(items.end(), extra.begin(), extra.end());
    return Parse(items);
}

// Environment 0 uses port 80 whatever the kind. In the other environments listed the port is
// worked out from the node: 12000 + 5 = 12005 for a lobby, 7000 + 5 = 7005 for a world or content
// server. The sum is cut to 16 bits, so node 60000 gives 67000 - 65536 = 1464. A secure launch
// uses the address's own second port, 4443, in place of all this.
TEST(ServerAddress, BuildUrlByEnvironmentKindAndSecureFlag) {
    struct Case {
        int environment;
        bool secure;
        int32_t kind, node;
        std::string url;
    } cases[] = {
        {0, false, ServerAddress::kWorld, 5, "http://h.test:80"},
        {0, false, ServerAddress::kLobby, 5, "http://h.test:80"},
        {0, false, ServerAddress::kContent, 5, "http://h.test:80"},
        {1, false, ServerAddress::kLobby, 5, "http://h.test:12005"},
        {1, false, ServerAddress::kWorld, 5, "http://h.test:7005"},
        {4, false, ServerAddress::kContent, 5, "http://h.test:7005"},
        {1, false, ServerAddress::kWorld, 60000, "http://h.test:1464"},  // low 16 bits of 67000
        {0, true, ServerAddress::kWorld, 5, "https://h.test:4443"},
        {1, true, ServerAddress::kLobby, 5, "https://h.test:4443"},
        {4, true, ServerAddress::kContent, 5, "https://h.test:4443"},
    };
    for (const Case& c : cases) {
        const LaunchParameters p = InEnvironment(c.environment, c.secure);
        // The first port, 8080, appears in none of the expected URLs: BuildUrl does not use it in
        // these cases.
        const ServerAddress address(p, c.node, c.kind, "h.test", 8080, 4443);
        EXPECT_EQ(address.BuildUrl(), c.url) << c.environment << " " << c.kind << " " << c.node;
    }
}

TEST(ServerAddress, HostPortTextsAndTheLaunchAddresses) {
    const LaunchParameters p = InEnvironment(1);
    const ServerAddress address(p, 7, ServerAddress::kContent, "127.0.0.1", 43594, 443);
    // Selector 1 names the second port and 0 the first. Asking for a text with 0 leaves the
    // address's own choice alone, so portSelector is still 1 below.
    EXPECT_EQ(address.FormatHostPort(1), "127.0.0.1:443");
    EXPECT_EQ(address.FormatHostPort(0), "127.0.0.1:43594");
    EXPECT_EQ(address.portSelector, 1);

    // UrlHost drops the scheme, user and password, port, path and query, and takes the brackets
    // off an IPv6 address. A URL without a scheme works as well, and an empty one gives an empty
    // host.
    struct Host {
        std::string url, host;
    } hosts[] = {{"http://launch.test/", "launch.test"},
                 {"https://launch.test:8443/l=0/x", "launch.test"},
                 {"http://127.0.0.1:5000", "127.0.0.1"},
                 {"http://user:pw@launch.test:1/", "launch.test"},
                 {"http://[::1]:8080/", "::1"},
                 {"launch.test/path", "launch.test"},
                 {"http://h.test?q=1", "h.test"},
                 {"", ""}};
    for (const Host& h : hosts) {
        EXPECT_EQ(UrlHost(h.url), h.host) << h.url;
    }

    // Nearly every port parameter has its own number as value, so a field filled from the wrong
    // parameter shows up at once. 45 and 46 are the world's ports, 47 and 48 the lobby's, 41 and
    // 42 the content server's, 43 and 44 those of the content HTTP address; 2 and 38 are the lobby
    // and content nodes. The host parameters are left out on purpose.
    const std::vector<std::string> numbers = {"45", "70000", "46", "46", "2", "3", "47", "47", "48", "48",
                                              "38", "9", "41", "41", "42", "42", "43", "43", "44", "44"};
    struct Case {
        int environment;
        // With no hosts given, environment 4 fills all three from the launch URL, while
        // environment 1 leaves them empty. The world's host comes from the launch URL in both.
        std::string lobbyHost, contentHost, httpHost;
    } cases[] = {{4, "launch.test", "launch.test", "launch.test"}, {1, "", "", ""}};
    for (const Case& c : cases) {
        const LaunchParameters q = InEnvironment(c.environment, false, numbers);
        const LaunchAddresses a = LaunchAddresses::FromParameters(q);
        EXPECT_EQ(a.world->host, "launch.test");
        EXPECT_EQ(a.world->kind, ServerAddress::kWorld);
        EXPECT_EQ(a.world->nodeId, 1);
        // Ports keep 16 bits: 70000 - 65536 = 4464.
        EXPECT_EQ(a.world->port, 70000 & 0xFFFF);
        EXPECT_EQ(a.world->securePort, 46);
        EXPECT_EQ(a.lobby->kind, ServerAddress::kLobby);
        EXPECT_EQ(a.lobby->nodeId, 3);
        EXPECT_EQ(a.lobby->host, c.lobbyHost);
        EXPECT_EQ(a.lobby->port, 47);
        EXPECT_EQ(a.lobby->securePort, 48);
        EXPECT_EQ(a.content->kind, ServerAddress::kContent);
        EXPECT_EQ(a.content->nodeId, 9);
        EXPECT_EQ(a.content->host, c.contentHost);
        EXPECT_EQ(a.content->port, 41);
        EXPECT_EQ(a.content->securePort, 42);
        // The content HTTP address has no node parameter of its own here and carries the content
        // server's node 9.
        EXPECT_EQ(a.contentHttp->nodeId, 9);
        EXPECT_EQ(a.contentHttp->host, c.httpHost);
        EXPECT_EQ(a.contentHttp->port, 43);
        EXPECT_EQ(a.contentHttp->securePort, 44);
    }
    // Given hosts stay as given in the local environment too.
    const LaunchParameters named = InEnvironment(4, false, {"3", "lobby.test", "37", "content.test", "49", "web.test"});
    const LaunchAddresses n = LaunchAddresses::FromParameters(named);
    // Parameters 3, 37 and 49 name the lobby, content and content HTTP hosts. A given name wins
    // over the launch URL's host that environment 4 would otherwise fill in.
    EXPECT_EQ(n.lobby->host, "lobby.test");
    EXPECT_EQ(n.content->host, "content.test");
    EXPECT_EQ(n.contentHttp->host, "web.test");
}

TEST(WorldUrl, LabelDomainAndPath) {
    EXPECT_STREQ(WorldUrl::DomainSuffix(), ".test");
    // Environment 4 puts "local" in place of the label, whatever it is. Environments 1, 2, 3 and 5
    // add their own suffix to the label, and 0 and 6 add none. Parameter 6 becomes l=, 7 becomes
    // a= and 10 becomes p=, which is left out when not given. The a= value is written as an
    // unsigned 32-bit number, so -1 reads 4294967295.
    struct Case {
        int environment;
        std::vector<std::string> extra;
        std::string label;
        bool secure;
        std::string url;
    } cases[] = {
        {4, {}, "w5", false, "http://local.thornvale.test/l=0/a=0/"},
        {4, {}, "anything", true, "https://local.thornvale.test/l=0/a=0/"},
        {1, {}, "w5", false, "http://w5-wtrc.thornvale.test/l=0/a=0/"},
        {2, {}, "w5", false, "http://w5-wtqa.thornvale.test/l=0/a=0/"},
        {3, {}, "w5", false, "http://w5-wtwip.thornvale.test/l=0/a=0/"},
        {5, {}, "w5", false, "http://w5-wti.thornvale.test/l=0/a=0/"},
        {0, {}, "w5", false, "http://w5.thornvale.test/l=0/a=0/"},
        {6, {}, "w5", false, "http://w5.thornvale.test/l=0/a=0/"},
        {0, {"10", "abc", "7", "12", "6", "2", "5", "3"}, "w1", false, "http://w1.gearwrights.test/l=2/a=12/p=abc/"},
        {0, {"7", "-1"}, "w1", false, "http://w1.thornvale.test/l=0/a=4294967295/"},
    };
    for (const Case& c : cases) {
        // The launch URL is plain http in every case, so the https in the second expected URL
        // comes from the argument given to Build and not from the parameters.
        const LaunchParameters p = InEnvironment(c.environment, false, c.extra);
        EXPECT_EQ(WorldUrl::Build(p, c.label, c.secure), c.url);
    }
}

// A loaded record of the key (relative to base key 0), the table's key range grown to it.
ServerKeyedRecord& AddRecord(ServerKeyedTable& table, int32_t key) {
    // The table is filled by hand here instead of from a server's data, so it has to be marked as
    // loaded as well.
    table.m_loaded = true;
    table.m_baseKey = 0;
    // The maximum is kept, not overwritten, so records may be added in any order: after 12, 3 and
    // 7 it is still 12.
    table.m_maxKey = std::max(table.m_maxKey, key);
    // The table takes a 16-bit key, so a key must lie between 0 and 65535 or the record would be
    // filed under another number.
    ServerKeyedRecord& record = table.Insert(uint16_t(key));
    record.m_key = key;
    return record;
}

class SelectionTest : public ::testing::Test {
protected:
    // The default of environment 1 applies to the TEST_F cases, which cannot pass an argument.
    // Parameters 45 and 46 give the launch world ports 43594 and 443.
    explicit SelectionTest(int environment = 1) : params(InEnvironment(environment, false, {"45", "43594", "46", "443"})) {}
    // Must stay declared before selection: members are initialised in declaration order, and the
    // initialiser of selection reads these parameters.
    LaunchParameters params;
    ServerSelection selection{nullptr, LaunchAddresses::FromParameters(params)};

    // Runs fill on the record already in the table. The world order does not follow by itself:
    // call RebuildWorldOrder once the records are added.
    void AddWorld(int32_t id, std::function<void(ServerKeyedRecord&)> fill) {
        fill(AddRecord(selection.WorldList(), id));
    }
    // Reads the ids in their current order straight from WorldOrder, so it leaves the position of
    // FirstWorld and NextWorld untouched.
    std::vector<int32_t> Order() const {
        std::vector<int32_t> ids;
        for (const ServerKeyedRecord* e : selection.WorldOrder()) {
            ids.push_back(e->m_key);
        }
        return ids;
    }
};

TEST(ServerAddress, TogglePortFlipsTheChoiceAndGetPortFollowsIt) {
    const LaunchParameters p = InEnvironment(1);
    ServerAddress address(p, 3, ServerAddress::kWorld, "h.test", 40003, 50003);
    EXPECT_EQ(address.GetPort(), 50003);  // a new record selects its second port
    const uint16_t expected[] = {40003, 50003, 40003, 50003};
    // The address starts on its second port, so the first toggle gives 40003 and later ones
    // alternate.
    for (uint16_t port : expected) {
        address.TogglePort();
        EXPECT_EQ(address.GetPort(), port);
    }
}

TEST_F(SelectionTest, DefaultWorldIsACopyThatRestoresIntoTheCurrentWorld) {
    const LaunchParameters p = InEnvironment(1);
    ServerAddress source(p, 12, ServerAddress::kWorld, "w12.test", 40012, 50012);
    // Set to the first port so that the check below can show that the stored copy starts with its
    // own choice of 1 and does not take this one over.
    source.portSelector = 0;
    selection.SetDefaultWorld(source);
    const ServerAddressPtr stored = selection.DefaultWorld();
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored.get(), &source);
    EXPECT_EQ(stored->portSelector, 1);
    // Changed after the copy was stored: the default world must not follow its source.
    source.host = "changed.test";
    EXPECT_EQ(stored->host, "w12.test");

    // Restoring copies the values into the current world. The two stay separate objects, as the
    // last check of this block shows, so a later world switch cannot alter the default.
    selection.RestoreDefaultWorld();
    EXPECT_EQ(selection.CurrentWorld()->nodeId, 12);
    EXPECT_EQ(selection.CurrentWorld()->host, "w12.test");
    EXPECT_EQ(selection.CurrentWorld()->port, 40012);
    EXPECT_EQ(selection.CurrentWorld()->securePort, 50012);
    EXPECT_NE(selection.CurrentWorld(), selection.DefaultWorld());

    // A default world without a node changes nothing.
    selection.SetWorldServer(5, "w5.test", 1, 2);
    // Node -1 stands for no node. It is stored as the default all the same, but restoring it
    // leaves world 5 with its host and port in place.
    ServerAddress none(p, -1, ServerAddress::kWorld, "none.test", 3, 4);
    selection.SetDefaultWorld(none);
    selection.RestoreDefaultWorld();
    EXPECT_EQ(selection.CurrentWorld()->nodeId, 5);
    EXPECT_EQ(selection.CurrentWorld()->host, "w5.test");
    EXPECT_EQ(selection.CurrentWorld()->port, 1);
}

TEST_F(SelectionTest, SetWorldServerOverwritesTheCurrentAddressInPlace) {
    // The pointer is taken before the change, so comparing it afterwards proves that the address
    // was overwritten and not replaced. Code that keeps this pointer sees the new server.
    const ServerAddressPtr current = selection.CurrentWorld();
    ASSERT_NE(current, nullptr);
    EXPECT_NE(current, selection.DefaultWorld());  // copies, not shared
    // The port choice is not among the values SetWorldServer writes, so this 0 must still be there
    // after the call.
    current->portSelector = 0;
    EXPECT_TRUE(selection.SetWorldServer(77, "w77.test", 40001, 50001));
    EXPECT_EQ(selection.CurrentWorld(), current);
    EXPECT_EQ(current->nodeId, 77);
    EXPECT_EQ(current->host, "w77.test");
    EXPECT_EQ(current->port, 40001);
    EXPECT_EQ(current->securePort, 50001);
    EXPECT_EQ(current->kind, ServerAddress::kWorld);
    EXPECT_EQ(current->portSelector, 0);
    // The default world keeps the launch values: the host of the launch URL, node 1 from parameter
    // 27 and port 43594 from parameter 45.
    EXPECT_EQ(selection.DefaultWorld()->host, "launch.test");
    EXPECT_EQ(selection.DefaultWorld()->nodeId, 1);
    EXPECT_EQ(selection.DefaultWorld()->port, 43594);

    // Mind the argument order: this setter takes the host before the node, while SetWorldServer
    // takes the node first.
    selection.SetLobbyServer("lobby9.test", 9, 1, 2);
    EXPECT_EQ(selection.CurrentLobby()->host, "lobby9.test");
    EXPECT_EQ(selection.CurrentLobby()->kind, ServerAddress::kLobby);
    // Environment 1 fills in no lobby host, so the default's is empty, and the call above did not
    // touch it.
    EXPECT_EQ(selection.DefaultLobby()->host, "");
}

TEST_F(SelectionTest, AWorldSwitchSavesTheCurrentWorldAsPreviousThenPointsTheCurrentOneAtTheNewServer) {
    const ServerAddressPtr current = selection.CurrentWorld();
    ASSERT_NE(current, nullptr);
    // Neither this choice nor the kind set next may reach the saved copy: the previous world is
    // checked below for selector 1 and kind kWorld.
    current->portSelector = 0;
    current->kind = ServerAddress::kLobby;  // the copy is a world address whatever this one is
    // There is no previous world until the first switch.
    EXPECT_EQ(selection.PreviousWorld(), nullptr);
    HandlerContext context;
    context.worldSelection = &selection;
    // Node 0x63, host "w99.test", ports 40099 and 50099, fallback 1.
    const uint8_t payload[] = {0x00, 0x63, 'w', '9', '9', '.', 't', 'e', 's', 't', 0x00, 0x9C, 0xA3, 0xC3, 0xB3, 0x01};
    // The payload's numbers have the high byte first: 0x9C, 0xA3 is 156 x 256 + 163 = 40099. The
    // host ends at its zero byte.
    PacketT in(sizeof payload);
    in.WriteBytes(payload, sizeof payload);
    // Writing the payload moved the position to its end. The handler reads from the current
    // position, so it has to go back to the start.
    in.position = 0;
    // Handlers return a reference to a shared status object, so the result is checked by its
    // address.
    ASSERT_EQ(&HandleWorldSwitch(context, in, int32_t(sizeof payload)), &HandlerStatus::Handled);
    const ServerAddressPtr previous = selection.PreviousWorld();
    ASSERT_NE(previous, nullptr);
    EXPECT_TRUE(selection.HasPreviousWorld());
    EXPECT_NE(previous, current);
    // The copy holds the values from before the packet: node 1 and the launch host, which shows
    // that it was saved before the current address was overwritten.
    EXPECT_EQ(previous->nodeId, 1);
    EXPECT_EQ(previous->host, "launch.test");
    EXPECT_EQ(previous->port, 43594);
    EXPECT_EQ(previous->kind, ServerAddress::kWorld);
    EXPECT_EQ(previous->portSelector, 1);
    EXPECT_EQ(previous->launchParameters, current->launchParameters);
    // The current world is still the same object, now with the new server's values.
    EXPECT_EQ(selection.CurrentWorld(), current);
    EXPECT_EQ(current->nodeId, 0x63);
    EXPECT_EQ(current->host, "w99.test");
    EXPECT_EQ(current->port, 40099);
    EXPECT_EQ(current->securePort, 50099);
    // This comes from the packet's last byte, which is 1 here and 0 in the second packet.
    EXPECT_TRUE(selection.FallbackToPreviousWorld());

    // The next switch replaces the previous world with the one switched to.
    const uint8_t again[] = {0x00, 0x07, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00};
    // These bytes are node 7, an empty host (the lone zero), ports 1 and 2, and fallback 0.
    PacketT next(sizeof again);
    next.WriteBytes(again, sizeof again);
    next.position = 0;
    ASSERT_EQ(&HandleWorldSwitch(context, next, int32_t(sizeof again)), &HandlerStatus::Handled);
    // The previous world is now the w99.test of the first switch, not the launch world: a single
    // step back is remembered.
    EXPECT_EQ(selection.PreviousWorld()->host, "w99.test");
    EXPECT_EQ(selection.PreviousWorld()->nodeId, 0x63);
    // An empty host in the packet is taken as it is. It neither keeps the old name nor falls back
    // to the launch host.
    EXPECT_EQ(current->host, "");
    EXPECT_EQ(current->nodeId, 7);
    EXPECT_FALSE(selection.FallbackToPreviousWorld());
}

TEST_F(SelectionTest, TheLobbyAddressPacketOverwritesTheLobbyInPlaceKeepingItsPortChoice) {
    const ServerAddressPtr lobby = selection.CurrentLobby();
    ASSERT_NE(lobby, nullptr);
    // Moved off the starting choice of 1, so the last check can show that the packet leaves it
    // alone.
    lobby->portSelector = 0;
    HandlerContext context;
    context.worldSelection = &selection;
    // Host "", node 7, ports 43594 and 443.
    const uint8_t payload[] = {0x00, 0x00, 0x07, 0xAA, 0x4A, 0x01, 0xBB};
    // In this packet the host comes first and the node after it, the reverse of the world switch.
    // The first zero byte is the empty host, then 0x0007 is the node, 0xAA4A is 43594 and 0x01BB
    // is 443.
    PacketT in(sizeof payload);
    in.WriteBytes(payload, sizeof payload);
    in.position = 0;
    ASSERT_EQ(&HandleSetLobbyServer(context, in, int32_t(sizeof payload)), &HandlerStatus::Handled);
    // The handler must consume the whole payload: 1 byte of host, 2 of node and 2 for each port
    // make 7.
    EXPECT_EQ(in.position, sizeof payload);
    EXPECT_EQ(selection.CurrentLobby(), lobby);
    EXPECT_EQ(lobby->host, "");
    EXPECT_EQ(lobby->nodeId, 7);
    EXPECT_EQ(lobby->port, 43594);
    EXPECT_EQ(lobby->securePort, 443);
    EXPECT_EQ(lobby->portSelector, 0);
}

TEST(ServerSelection, LobbyFromConsole) {
    // The node is the console id plus 1099: 25 gives 1124. In environments 1 and 4 the ports are
    // 40000 and 50000 plus the node, 41124 and 51124, while environment 0 uses 43594 and 443
    // whatever the node. Ports are cut to 16 bits: for node 31099, 71099 becomes 5563 and 81099
    // becomes 15563.
    struct Case {
        int environment;
        int32_t id, node;
        uint16_t port, securePort;
    } cases[] = {{1, 25, 1124, 41124, 51124},
                 {4, 25, 1124, 41124, 51124},
                 {0, 25, 1124, 43594, 443},
                 {1, 30000, 31099, uint16_t(71099), uint16_t(81099)}};
    for (const Case& c : cases) {
        const LaunchParameters p = InEnvironment(c.environment);
        ServerSelection selection(nullptr, LaunchAddresses::FromParameters(p));
        // Taken before the call, so the checks below also show that the lobby is changed in place.
        const ServerAddressPtr lobby = selection.CurrentLobby();
        selection.SetLobbyFromConsole("console.test", c.id);
        EXPECT_EQ(selection.CurrentLobby(), lobby);
        EXPECT_EQ(lobby->host, "console.test");
        EXPECT_EQ(lobby->nodeId, c.node) << c.environment;
        EXPECT_EQ(lobby->port, c.port) << c.environment;
        EXPECT_EQ(lobby->securePort, c.securePort) << c.environment;
    }
}

TEST_F(SelectionTest, WalkingTheWorldOrder) {
    EXPECT_EQ(selection.FirstWorld(), nullptr);  // empty order
    EXPECT_EQ(selection.NextWorld(), nullptr);
    // Added out of order on purpose: rebuilding puts them in order of id, 3, 7, 12.
    for (int32_t id : {12, 3, 7}) {
        AddWorld(id, [](ServerKeyedRecord&) {});
    }
    selection.RebuildWorldOrder();
    // A second selection on which FirstWorld has not been called yet, unlike the fixture's, so its
    // walk has no starting point.
    ServerSelection fresh(nullptr, LaunchAddresses::FromParameters(params));
    AddRecord(fresh.WorldList(), 1);
    fresh.RebuildWorldOrder();
    EXPECT_EQ(fresh.NextWorld(), nullptr);  // before FirstWorld, however many worlds
    EXPECT_EQ(fresh.FirstWorld()->m_key, 1);
    // With a single world, the walk ends right after the first.
    EXPECT_EQ(fresh.NextWorld(), nullptr);

    ASSERT_NE(selection.FirstWorld(), nullptr);
    EXPECT_EQ(selection.NextWorld()->m_key, 7);
    EXPECT_EQ(selection.NextWorld()->m_key, 12);
    EXPECT_EQ(selection.NextWorld(), nullptr);
    // Once past the end, NextWorld goes on answering null until FirstWorld starts the walk again
    // at 3.
    EXPECT_EQ(selection.NextWorld(), nullptr);
    EXPECT_EQ(selection.FirstWorld()->m_key, 3);

    // FindWorld looks up by id and does not depend on the position of the walk. Ids without a
    // record give null, inside the table's key range as well as outside it.
    EXPECT_EQ(selection.FindWorld(7)->m_key, 7);
    EXPECT_EQ(selection.FindWorld(5), nullptr);   // a gap
    EXPECT_EQ(selection.FindWorld(2), nullptr);   // below the lowest
    EXPECT_EQ(selection.FindWorld(13), nullptr);  // above the highest
    EXPECT_EQ(selection.WorldList().m_stamp, -1);
}

TEST_F(SelectionTest, SortWorldsByEachKey) {
    // The arguments are the sort key, whether it is descending, the second key that settles ties
    // (-1 for none) and whether that one is descending.
    selection.SortWorlds(1, false, -1, false);  // empty: nothing happens
    EXPECT_TRUE(Order().empty());
    // The values are picked to make ties and special cases: two counts of 10, two descriptions of
    // "-", an unknown count and ping of -1, and a ping of 1000 that sorts as capped. World 3 has a
    // location text of its own, which is sorted by in place of "gamma".
    struct World {
        int32_t id, flags, count, ping;
        std::string location, overrideText, description;
        int32_t overrideId;
    } worlds[] = {
        {1, 0b1000, 10, 50, "beta", "", "b", 0},
        {2, 0b0001, -1, -1, "Alpha", "", "-", 0},
        {3, 0b0110, 3, 1000, "gamma", "Aardvark", "A", 4},
        {4, 0b1001, 10, 20, "delta", "", "-", 0},
    };
    for (const World& w : worlds) {
        AddWorld(w.id, [&](ServerKeyedRecord& e) {
            // The four on/off properties share this one value, a bit for each. Sort keys 4 to 7
            // compare them one at a time.
            e.m_value = w.flags;
            e.m_count = w.count;
            e.m_ping = w.ping;
            e.m_groupText = w.location;
            e.m_ownGroupKey = w.overrideId;
            e.m_ownGroupText = w.overrideText;
            e.m_textB = w.description;
        });
    }
    selection.RebuildWorldOrder();
    EXPECT_EQ(Order(), (std::vector<int32_t>{1, 2, 3, 4}));
    // The keys are 0 id, 1 count, 2 location, 3 description, 4 to 7 the flag bits 3, 1, 2 and 0,
    // and 8 ping. Unknown counts, "-" descriptions and unknown or capped pings come last in both
    // directions. The second key has its own direction: a descending count still lists the tied
    // worlds 1 and 4 by ascending id.
    struct Case {
        int32_t key;
        bool descending;
        int32_t secondary;
        bool secondaryDescending;
        std::vector<int32_t> ids;
    } cases[] = {
        {0, true, -1, false, {4, 3, 2, 1}},
        {0, false, -1, false, {1, 2, 3, 4}},
        {99, true, -1, false, {4, 3, 2, 1}},      // unknown keys compare ids
        {1, false, 0, false, {3, 1, 4, 2}},       // 3, 10, 10, then the unknown count
        {1, true, 0, false, {1, 4, 3, 2}},        // 10, 10, 3, unknown still last
        {2, false, -1, false, {3, 2, 1, 4}},      // Aardvark (override), Alpha, beta, delta
        {2, true, -1, false, {4, 1, 2, 3}},
        {3, false, 0, false, {3, 1, 2, 4}},       // A, b, then both "-" by id
        {3, true, 0, true, {1, 3, 4, 2}},         // b, A, then both "-" by id descending
        {4, true, 0, false, {1, 4, 2, 3}},        // flag bit 3
        {5, true, 0, false, {3, 1, 2, 4}},        // flag bit 1
        {6, true, 0, false, {3, 1, 2, 4}},        // flag bit 2
        {7, false, 0, true, {3, 1, 4, 2}},        // flag bit 0, ties by id descending
        {8, false, 0, false, {4, 1, 2, 3}},       // 20, 50, then unknown and capped
        {8, true, 0, false, {1, 4, 2, 3}},        // 50, 20, then unknown and capped
    };
    for (const Case& c : cases) {
        // The cases run one after another on the same list, so each starts from the order the last
        // one left. That cannot sway the result: wherever worlds tie, the case names the id as
        // second key.
        selection.SortWorlds(c.key, c.descending, c.secondary, c.secondaryDescending);
        EXPECT_EQ(Order(), c.ids) << "key " << c.key << (c.descending ? " descending" : " ascending");
    }
}

TEST(ServerSelection, CountsAndDescriptionsAsTheirExamplesSay) {
    const LaunchParameters p = InEnvironment(1);
    ServerSelection selection(nullptr, LaunchAddresses::FromParameters(p));
    // All values differ, so no second key is needed and -1 can be passed throughout.
    const int32_t counts[] = {10, -1, 3};
    const char* descriptions[] = {"b", "-", "A"};
    for (int i = 0; i < 3; ++i) {
        ServerKeyedRecord& e = AddRecord(selection.WorldList(), i + 1);
        e.m_count = counts[i];
        e.m_textB = descriptions[i];
    }
    selection.RebuildWorldOrder();
    // Applies field to the records in their current order and collects the texts, so one helper
    // serves both counts and descriptions.
    const auto values = [&](auto field) {
        std::vector<std::string> out;
        for (const auto* e : selection.WorldOrder()) out.push_back(field(*e));
        return out;
    };
    const auto count = [](const ServerKeyedRecord& e) { return std::to_string(e.m_count); };
    const auto description = [](const ServerKeyedRecord& e) { return e.m_textB; };
    selection.SortWorlds(1, false, -1, false);
    // Compared as plain numbers, -1 would come first. It means an unknown count here, so it goes
    // last, and the descending sort below keeps it there.
    EXPECT_EQ(values(count), (std::vector<std::string>{"3", "10", "-1"}));
    selection.SortWorlds(1, true, -1, false);
    EXPECT_EQ(values(count), (std::vector<std::string>{"10", "3", "-1"}));
    selection.SortWorlds(3, false, -1, false);
    // As a character "-" comes before the letters, so a plain text comparison would put it first.
    // It stands for no description and goes last.
    EXPECT_EQ(values(description), (std::vector<std::string>{"A", "b", "-"}));
}

// Pings through the real resolver and ping service: "::1" cannot be pinged and an unresolvable
// name keeps what it had.
TEST_F(SelectionTest, PingsRecordFailuresAndUnresolvedNamesKeepTheirPing) {
    // The ping starts at 55, so the -1 waited for below must have been written by the failed ping.
    AddWorld(1, [](ServerKeyedRecord& e) {
        e.m_textC = "::1";
        e.m_ping = 55;
    });
    AddWorld(2, [](ServerKeyedRecord& e) {
        e.m_textC = "no-such-world.invalid";
        e.m_ping = 77;
    });
    selection.RebuildWorldOrder();
    selection.StartPings();
    EXPECT_FALSE(selection.HasPingService());  // disabled: nothing is made
    selection.SetPingingEnabled(true);
    // Results arrive some time after StartPings, so the loop asks again every 5 ms until the
    // failure is recorded. The 10 second limit keeps a lost result from hanging the test: the loop
    // ends and the check after it fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (selection.FindWorld(1)->m_ping != -1 && std::chrono::steady_clock::now() < deadline) {
        selection.StartPings();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(selection.HasPingService());
    EXPECT_EQ(selection.FindWorld(1)->m_ping, -1);
    // A name that does not resolve must leave the old value alone. The 77 also holds while the
    // lookup is still under way, so there is no need to wait for it.
    EXPECT_EQ(selection.FindWorld(2)->m_ping, 77);
    selection.SetPingingEnabled(false);
    // With pinging switched off, this call must not bring the service back.
    selection.StartPings();
    EXPECT_FALSE(selection.HasPingService());
}

TEST_F(SelectionTest, PingsMeasureTheLoopbackAddress) {
    // A socket opened just to learn whether the system lets this process send echo requests. The
    // selection under test does not use it.
    std::unique_ptr<IEchoSocket> probe = MakeIcmpEchoSocket();
    if (!probe->Open()) {
        GTEST_SKIP() << "no ICMP datagram socket (net.ipv4.ping_group_range excludes this group)";
    }
    AddWorld(5, [](ServerKeyedRecord& e) { e.m_textC = "127.0.0.1"; });
    selection.RebuildWorldOrder();
    selection.SetPingingEnabled(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A negative ping means that no measurement is in yet. As in the failure test, the loop keeps
    // asking, for up to 10 seconds.
    while (selection.FindWorld(5)->m_ping < 0 && std::chrono::steady_clock::now() < deadline) {
        selection.StartPings();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(selection.FindWorld(5)->m_ping, 0);
    // The time depends on the machine, so it is checked against its range, from 0 to the cap, and
    // not against a value.
    EXPECT_LE(selection.FindWorld(5)->m_ping, ServerSelection::kPingCap);
}

// Interface components fetch web images from the default world, the status query goes to the
// current one: after a switch to world 5 the images still come from the launch world (node 1,
// environment 1: port 7001).
TEST(ServerSelection, TheComponentsWebImagesComeFromTheDefaultWorldAfterASwitch) {
    ClientApp app(std::make_unique<test::NullDevice>());
    Args args;
    for (const char* item : {"morvath", "35", "http://launch.test/", "27", "1", "25", "1"}) args.Append(item);
    // The parameters are parsed before the selection is created, so that it starts out with the
    // launch world's address.
    app.GetLaunchParameters().Parse(args);
    ServerSelection* selection = app.CreateServerSelection();
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(app.ComponentWebBaseUrl(), "http://launch.test:7001");
    ASSERT_TRUE(selection->SetWorldServer(5, "w5.test", 40005, 50005));
    // In environment 1 the URL's port is worked out from the node, 7000 + 5, so the 40005 passed
    // above does not show in it.
    EXPECT_EQ(selection->CurrentWorld()->BuildUrl(), "http://w5.test:7005");
    EXPECT_EQ(app.ComponentWebBaseUrl(), "http://launch.test:7001");
}

TEST(ServerSelection, IsAModuleWhoseStateChangeStopsPinging) {
    ClientApp app(std::make_unique<test::NullDevice>());
    // Empty arguments are enough here: the test adds its own world and does not look at the launch
    // addresses.
    app.GetLaunchParameters().Parse(Args());
    ServerSelection* selection = app.CreateServerSelection();
    ASSERT_EQ(app.Modules().size(), 1u);
    // Creating the selection also adds it to the app's modules, which is how the state change
    // below reaches it.
    EXPECT_EQ(app.Modules()[0], selection);
    AddRecord(selection->WorldList(), 1).m_textC = "127.0.0.1";
    selection->RebuildWorldOrder();
    selection->SetPingingEnabled(true);
    selection->StartPings();
    // The service has to exist first, or the checks after the state change would prove nothing.
    ASSERT_TRUE(selection->HasPingService());
    // The change of main state both switches pinging off and drops the service.
    app.SetMainState(MainState::LoginScreen);
    EXPECT_FALSE(selection->IsPingingEnabled());
    EXPECT_FALSE(selection->HasPingService());
    // Pinging stays off after the change: starting pings makes no new service until it is enabled
    // again.
    selection->StartPings();
    EXPECT_FALSE(selection->HasPingService());
}

}  // namespace
}  // namespace mrv
