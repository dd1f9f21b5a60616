// The launcher connection against the fake launcher over real FIFOs: the hello and its reply,
// refusals, the messages the client sends, the launcher's requests, folder moves reported on
// the way, malformed messages, and the 20-second wait on an injected clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "client/app/tests/LauncherSupport.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "core/file/UserPaths.h"
#include "storage/FileMoveObserver.h"
#include "storage/FileSystemSQL.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

using test::HexOf;
using LauncherTest = test::LauncherFixture;

// Runs the launcher connection against a scripted peer and checks both what the peer receives and
// what changes in the application. Connect takes the script lines and reports whether the
// handshake succeeded; Next returns the peer's next record, such as a message number, its version
// and the payload in hex, so expectations must stand in sending order. To show that nothing was
// sent, a test sends a known message afterwards and expects it to come next. Where exact bytes or
// timing matter, tests skip the peer and pass packets to OnMessage themselves.
PacketT MessageOf(const std::string& bytes) {
    PacketT packet(bytes.size());
    packet.WriteBytes(bytes.data(), bytes.size());
    // Reading starts at `position`, so it has to point at the first byte again after the write.
    packet.position = 0;
    return packet;
}

TEST(LauncherChannelName, FromTheLauncherId) {
    EXPECT_EQ(LauncherChannelName(0x1A2B), "TN2LauncherConnection_1A2B");
    // The id is written in upper-case hexadecimal without padding, and an id wider than 32 bits
    // keeps all its digits.
    EXPECT_EQ(LauncherChannelName(0xABCDEF0123ull), "TN2LauncherConnection_ABCDEF0123");
}

TEST_F(LauncherTest, HelloAndAReplyOfOnlyTheRefusalValue) {
    // Both values are copied before the handshake, so the checks below compare against the state
    // the reply could have changed.
    const WindowInitParams before = app->m_windowParams;
    const Path cacheBefore = GetCacheFolder();
    ASSERT_TRUE(Connect({"hello"}));
    EXPECT_EQ(Connection().m_input.Path(), "/tmp/" + LauncherChannelName(m_id) + "_o");
    EXPECT_EQ(Connection().GetState(), LauncherConnection::kConnected);
    // A reply that ends after the refusal value counts as launcher version 1 and leaves title,
    // sizes, placement and folders alone.
    EXPECT_EQ(Connection().LauncherVersion(), 1);
    EXPECT_FALSE(Connection().PreferenceFlag());
    EXPECT_EQ(app->m_windowParams.title, before.title);
    EXPECT_FALSE(app->m_windowParams.flag2);
    EXPECT_EQ(app->m_windowParams.width, before.width);
    EXPECT_EQ(app->m_windowParams.placement.Size(), 0u);
    EXPECT_EQ(std::string(GetCacheFolder().c_str()), std::string(cacheBefore.c_str()));
    EXPECT_TRUE(app->IsRunning());
}

TEST_F(LauncherTest, HelloReplyWindowSettingsByLauncherVersion) {
    // Four 32-bit numbers make 16 bytes, the size the applied placement is checked for below.
    const std::string placement = test::BigEndian32({100, 200, 1280, 720});
    const std::string folders = test::CurrentFolders();
    // Window settings take effect from launcher version 4 on: the version 3 case sends a title and
    // sizes too, but expects the defaults. The preference comes from the extra byte, which the
    // cases send with version 2 of the reply message.
    struct Case {
        std::string hello;
        int32_t version;
        bool settings;
        bool preference;
    } cases[] = {
        {"hello " + folders + " launcher=4 title=\"Thornvale Test\" sizes=11,12,13,14,1024,768 placement=" +
             HexOf(placement),
         4, true, false},
        {"hello " + folders + " launcher=3 title=\"Thornvale Test\" sizes=11,12,13,14,1024,768", 3, false, false},
        {"hello version=2 " + folders + " launcher=5 extra=1 title=\"Thornvale Test\" sizes=11,12,13,14,1024,768 "
             "placement=" + HexOf(placement),
         5, true, true},
        {"hello version=2 " + folders + " launcher=2 extra=0", 2, false, false},
        {"hello " + folders, 1, false, false},
    };
    for (const Case& c : cases) {
        // The fixture holds one application and one peer, so each case replaces them; settings
        // applied by one case would otherwise still be there in the next. The last SetUp is
        // matched by the framework's own TearDown.
        TearDown();
        SetUp();
        ASSERT_TRUE(Connect({c.hello})) << c.hello;
        EXPECT_EQ(Connection().LauncherVersion(), c.version) << c.hello;
        EXPECT_EQ(Connection().PreferenceFlag(), c.preference) << c.hello;
        // What start-up hands to the preferences it makes.
        EXPECT_EQ(app->GetLauncherFlag(), c.preference) << c.hello;
        const WindowInitParams& params = app->m_windowParams;
        if (c.settings) {
            EXPECT_EQ(params.title, "Thornvale Test");
            EXPECT_TRUE(params.flag2);
            // The six sizes are taken in order: 11 to 14 fill `values`, then 1024 and 768 become
            // width and height.
            EXPECT_EQ(params.values[0], 11);
            EXPECT_EQ(params.values[3], 14);
            EXPECT_EQ(params.width, 1024u);
            EXPECT_EQ(params.height, 768u);
            ASSERT_EQ(params.placement.Size(), 16u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(params.placement.Data()), 16), placement);
            // The stored packet must be ready for reading from its start.
            EXPECT_EQ(params.placement.position, 0u);
        } else {
            EXPECT_EQ(params.title, ClientApp::kWindowTitle) << c.hello;
            EXPECT_FALSE(params.flag2);
            EXPECT_EQ(params.width, 0u);
            EXPECT_EQ(params.placement.Size(), 0u);
        }
    }
}

TEST_F(LauncherTest, NonZeroRefusalSendsFullProgressThenCloseAndStops) {
    EXPECT_FALSE(Connect({"hello refusal=5"}));
    EXPECT_EQ(Next(), "client 13 1 42c80000");  // 100.0
    // Message 12 has to go out before the pipe closes, and the full progress before that; the peer
    // records the three events in this order.
    EXPECT_EQ(Next(), "client 12 1");
    EXPECT_EQ(Next(), "closed");
    EXPECT_TRUE(Connection().IsRefused());
    EXPECT_EQ(Connection().GetState(), LauncherConnection::kNotConnected);
    EXPECT_TRUE(StopsWithin(5000));
    // Refused: quitting asks nobody.
    app->SetRunning(true);
    // The application was set running again, so the stop below has to come from this call and not
    // from the refusal.
    Connection().RequestQuit();
    EXPECT_TRUE(StopsWithin(5000));
}

TEST_F(LauncherTest, AnyOtherFirstMessageClosesWithoutTheRefusalFlag) {
    // Quit stops a client that is connected, but here it arrives where the hello reply is due. It
    // therefore counts as a wrong first message and the connection just closes.
    EXPECT_FALSE(Connect({"after 0 send quit"}));
    EXPECT_EQ(Next(), "closed");  // neither 13 nor 12
    EXPECT_FALSE(Connection().IsRefused());
    EXPECT_TRUE(StopsWithin(5000));
}

TEST_F(LauncherTest, ProgressAndShutdownStepsAreSentOnChangeOnly) {
    ASSERT_TRUE(Connect({"hello"}));
    LauncherConnection& c = Connection();
    c.SetProgress(7.0f);
    c.SetProgress(7.0f);
    // A lower value is sent as well: the test is for a difference from the last value, not for
    // growth.
    c.SetProgress(3.0f);
    c.SendShutdownStep(8);
    c.SendShutdownStep(8);
    c.SendShutdownStep(9);
    c.SendErrorReport(1);
    // The payload is a big-endian 32-bit float: 40e00000 is 7.0 and 40400000 is 3.0. A repeated
    // value would show up as an extra record between them.
    EXPECT_EQ(Next(), "client 13 1 40e00000");
    EXPECT_EQ(Next(), "client 13 1 40400000");
    EXPECT_EQ(Next(), "client 22 1 08");
    EXPECT_EQ(Next(), "client 22 1 09");
    EXPECT_EQ(Next(), "client 24 1 01");
    // Reporting an error object sends 24 with 0, while the direct call above passed 1.
    app->ReportErrorObject(std::runtime_error("report"));
    EXPECT_EQ(Next(), "client 24 1 00");
}

TEST_F(LauncherTest, DiskUsageRequestIsAnsweredWithBothTotals) {
    // Every byte of the first total differs, so a wrong byte order or swapped totals would show;
    // the second, 42, ends the payload as 2a. Both are set before connecting because the peer may
    // ask at once.
    FileSystemSQL::TotalCacheFolderBytes = 0x0102030405060708ull;
    FileSystemSQL::TotalUserFolderBytes = 42;
    ASSERT_TRUE(Connect({"hello", "after 0 send usage"}));
    EXPECT_EQ(Next(), "client 21 1 0102030405060708000000000000002a");
    // The totals are static and outlive the test, so they go back to zero for the tests that
    // follow.
    FileSystemSQL::TotalCacheFolderBytes = 0;
    FileSystemSQL::TotalUserFolderBytes = 0;
}

TEST_F(LauncherTest, QuitInTheConnectedStateStopsTheClient) {
    // The peer sends quit in answer to message 32, so the client stops on the launcher's word.
    ASSERT_TRUE(Connect({"hello", "after 32 send quit"}));
    app->RequestQuit();  // asks the launcher, which answers with 11
    EXPECT_EQ(Next(), "client 32 1");
    EXPECT_TRUE(StopsWithin(5000));
}

TEST_F(LauncherTest, CloseRequestAsksTheLauncherAndKeepsRunning) {
    ASSERT_TRUE(Connect({"hello"}));
    EXPECT_TRUE(app->OnCloseRequest());
    EXPECT_EQ(Next(), "client 32 1");
    // Running the queued tasks first gives a stop waiting for the main thread the chance to take
    // effect before the check.
    app->ProcessMainThreadTasks();
    EXPECT_TRUE(app->IsRunning());
    // Closing from the client's side sends 12 before the pipe ends, and the application stops as
    // it would on quit.
    Connection().Close();
    EXPECT_EQ(Next(), "client 12 1");
    EXPECT_EQ(Next(), "closed");
    EXPECT_TRUE(StopsWithin(5000));
}

TEST_F(LauncherTest, ALoginThatEndsOnTheLoginScreenShowsTheLaunchersMenuBar) {
    ASSERT_TRUE(Connect({"hello"}));
    app->SetMainState(MainState(20));
    LoginModule login(*app);
    login.Logout(false);
    // The logout has to land in state 10 for message 5 to be expected.
    EXPECT_EQ(int32_t(app->GetMainState()), 10);
    Connection().SendErrorReport(0);  // marks the end of what the logout sent
    EXPECT_EQ(Next(), "client 5 1");
    EXPECT_EQ(Next(), "client 24 1 00");
}

TEST_F(LauncherTest, MenuTextsThenSendMenuItemsOnce) {
    ASSERT_TRUE(Connect({"hello", "after 0 send menu Game \"Item A\" Quit \"Item B\" \"Item C\""}));
    // The menu message can arrive after Connect has returned, so the test polls for the title
    // instead of reading it at once.
    ASSERT_TRUE(WaitUntil([&] { return !Connection().MenuTexts()[LauncherConnection::kMenuTitle].empty(); }));
    const auto texts = Connection().MenuTexts();
    EXPECT_EQ(texts[LauncherConnection::kItemA], "Item A");
    // The quit text is third in the message, between items A and B, so a reader taking the texts
    // in another order would fail here.
    EXPECT_EQ(texts[LauncherConnection::kQuitItem], "Quit");
    EXPECT_EQ(texts[LauncherConnection::kItemB], "Item B");
    EXPECT_EQ(texts[LauncherConnection::kItemC], "Item C");
    Connection().SendMenuItems();
    // The second call must send nothing; a second 3 would appear before the 24 below.
    Connection().SendMenuItems();
    Connection().SendErrorReport(0);  // marks the end of what the two calls sent
    EXPECT_EQ(Next(), "client 3 1");
    EXPECT_EQ(Next(), "client 24 1 00");
}

TEST_F(LauncherTest, MalformedAndUnknownMessagesAreIgnoredWhole) {
    // Zero totals make the answer to the usage request predictable: 16 zero bytes, or 32 hex
    // digits.
    FileSystemSQL::TotalCacheFolderBytes = 0;
    FileSystemSQL::TotalUserFolderBytes = 0;
    // The menu message carries five texts and this one has four. The explicit length is needed
    // because the literal contains null bytes, and without it the string would end after "T".
    const std::string fourTexts = HexOf(std::string("T\0A\0Q\0B\0", 8));
    // The 18 bytes are a complete first folder, 5 bytes with its null, and 13 bytes of a second
    // one that lacks its terminator.
    const std::string cutFolder = HexOf(std::string("/tmp\0/unterminated", 18));
    ASSERT_TRUE(Connect({"hello", "after 0 send raw 28 " + fourTexts, "after 0 send raw 14 " + cutFolder,
                         "after 0 send raw 99 0102", "after 0 send keepalive", "after 0 send raw 1 -",
                         "after 0 send usage"}));
    // The reader handles messages in order: once 21 is out, the others have been seen.
    EXPECT_EQ(Next(), "client 21 1 00000000000000000000000000000000");
    EXPECT_TRUE(Connection().MenuTexts()[LauncherConnection::kMenuTitle].empty());
    EXPECT_EQ(Connection().GetState(), LauncherConnection::kConnected);
    Connection().SendErrorReport(1);
    EXPECT_EQ(Next(), "client 24 1 01");  // no 16 or 19 came before it
    app->ProcessMainThreadTasks();
    EXPECT_TRUE(app->IsRunning());
}


// Replies cut short, fed to a connection in the hello-sent state: each changes nothing, and a
// whole reply afterwards still connects.
TEST_F(LauncherTest, HelloRepliesCutShortAreIgnoredWhole) {
    // Two 16-bit big-endian values open the message: number 1, then version 1. The refusal value
    // follows as eight bytes, all zero when the launcher accepts, and a launcher version of 4 is
    // again 16 bits.
    const std::string head = std::string("\0\1\0\1", 4);
    const std::string zero8(8, '\0');
    const std::string v4 = std::string("\0\4", 2);
    // Each case ends inside a different field. After the launcher version come 16 bits of flags,
    // where 1 announces a title, 2 the sizes and 4 a placement. In "placement cut" the flags are 4
    // and the length is 0x10, so 16 bytes are due but four follow.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"header only", head},
        {"refusal cut", head + std::string(7, '\0')},
        {"folder text unterminated", head + zero8 + "/tmp/cache"},
        {"second folder missing", head + zero8 + std::string("/tmp/c\0", 7)},
        {"flags cut", head + zero8 + std::string("/c\0/u\0", 6) + v4 + "\x01"},
        {"title unterminated", head + zero8 + std::string("/c\0/u\0", 6) + v4 + std::string("\0\1", 2) + "Title"},
        {"sizes cut", head + zero8 + std::string("/c\0/u\0", 6) + v4 + std::string("\0\2\0\1\0\2", 6)},
        {"placement cut", head + zero8 + std::string("/c\0/u\0", 6) + v4 + std::string("\0\4\0\x10", 4) + "abcd"},
        {"extra byte missing", std::string("\0\1\0\2", 4) + zero8 + std::string("/c\0/u\0", 6) + v4},
    };
    for (const Case& c : cases) {
        // A new connection per case keeps the hello-sent state clean of the case before.
        LauncherConnection connection(app.get(), 0x5151);
        connection.OnConnected();  // no pipes: the hello goes nowhere
        PacketT message = MessageOf(c.bytes);
        connection.OnMessage(message);
        EXPECT_EQ(connection.GetState(), LauncherConnection::kHelloSent) << c.what;
        // The version is still -1 even where the cut reply already carried a 4, so values read
        // before the missing part must not be stored.
        EXPECT_EQ(connection.LauncherVersion(), -1) << c.what;
        // The shortest whole reply is the header and the refusal value, 12 bytes. It can only
        // connect if the cut reply left the state as it was.
        PacketT whole = MessageOf(head + zero8);
        connection.OnMessage(whole);
        EXPECT_EQ(connection.GetState(), LauncherConnection::kConnected) << c.what;
    }
    app->ProcessMainThreadTasks();
    EXPECT_TRUE(app->IsRunning());
    // None of the replies may have touched the application, including the one with the
    // unterminated title.
    EXPECT_EQ(app->m_windowParams.title, ClientApp::kWindowTitle);
}

TEST_F(LauncherTest, NoReplyFailsTheWaitAfterTwentySecondsOfClock) {
    StartLauncher({});
    // The clock starts at 5 so that the limit has to be counted from the start of the wait and not
    // from zero. Each sleep adds one millisecond without real waiting, which makes the number of
    // sleeps equal to kWaitMs.
    uint64_t now = 5;
    uint64_t sleeps = 0;
    LauncherConnection::WaitClock clock{[&] { return now; }, [&] { ++now, ++sleeps; }};
    EXPECT_FALSE(app->ConnectLauncher(clock));
    EXPECT_EQ(sleeps, LauncherConnection::kWaitMs);
}

// The reply lands while the clock reads the deadline: the wait still connects.
TEST_F(LauncherTest, AReplyAtTheDeadlineStillCounts) {
    // The first round delivers the reply inside the clock read that reaches the deadline, so the
    // wait has to look at the state once more after reading the time. The second round delivers
    // nothing and must fail at the same reading.
    for (const bool late : {true, false}) {
        LauncherConnection connection(app.get(), 0x5152);
        connection.OnConnected();
        uint64_t now = 0;
        bool delivered = false;
        LauncherConnection::WaitClock clock{[&] {
                                                // `delivered` keeps a further clock read from
                                                // feeding the reply a second time.
                                                if (late && now >= LauncherConnection::kWaitMs && !delivered) {
                                                    delivered = true;
                                                    PacketT reply = MessageOf(std::string("\0\1\0\1", 4) + std::string(8, '\0'));
                                                    connection.OnMessage(reply);
                                                }
                                                return now;
                                            },
                                            [&] { ++now; }};
        EXPECT_EQ(connection.WaitForConnection(clock), late);
        EXPECT_EQ(now, LauncherConnection::kWaitMs);
    }
}

TEST_F(LauncherTest, MissingPipesFailAtOnce) {
    Args args;
    args.Append("morvath");
    args.Append("launcher");
    args.Append("7FFFFFFFFFFFFFF1");  // nobody made these FIFOs
    app->GetLaunchParameters().Parse(args);
    // The number of sleeps serves as the time, but each sleep also takes a real millisecond. The
    // attempt to open the pipes thus gets time to fail before the count reaches the limit.
    uint64_t sleeps = 0;
    LauncherConnection::WaitClock clock{[&] { return sleeps; },
                                        [&] {
                                            ++sleeps;
                                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                        }};
    EXPECT_FALSE(app->ConnectLauncher(clock));
    EXPECT_LT(sleeps, LauncherConnection::kWaitMs);
    // A failed open ends in a state of its own, unlike the refusal, which goes back to
    // kNotConnected.
    EXPECT_EQ(Connection().GetState(), LauncherConnection::kFailed);
    EXPECT_TRUE(StopsWithin(5000));
}

TEST_F(LauncherTest, NoLauncherIdNeedsNoConnection) {
    // Without an id, connecting counts as success and creates no connection, so callers must
    // expect null from GetLauncherConnection.
    EXPECT_TRUE(app->ConnectLauncher());
    EXPECT_EQ(app->GetLauncherConnection(), nullptr);
}

TEST_F(LauncherTest, NewFoldersAreAppliedWithTheStoreFilesMovesReported) {
    InitUserPaths();
    const std::string sub = "launcher-moves";
    // One store lies in each folder, so both folder changes have a file to move.
    FileSystemSQL::Handle cache = FileSystemSQL::Open("ObjCache", FolderKind::CacheFolder, sub.c_str(), false);
    FileSystemSQL::Handle user = FileSystemSQL::Open("Settings", FolderKind::UserFolder, sub.c_str(), true);
    FileSystemSQL::PostKeyedRequest(cache, "icon", StoreBytes{'i'}, 0, nullptr, nullptr);
    FileSystemSQL::PostKeyedRequest(user, "Config/k", StoreBytes{'v'}, 0, nullptr, nullptr);
    // The writes are queued, so both stores are drained before the folders change.
    ASSERT_TRUE(testing::Drain(cache));
    ASSERT_TRUE(testing::Drain(user));
    // The old paths have to be taken now, because GetDatabasePath answers with the new ones after
    // the move.
    const std::string oldCache = cache->GetDatabasePath();
    const std::string oldUser = user->GetDatabasePath();
    const std::string cacheRoot = testing::MakeTempDir();
    const std::string userRoot = testing::MakeTempDir();
    testing::FoldersToRemoveAtExit().push_back(cacheRoot);
    testing::FoldersToRemoveAtExit().push_back(userRoot);
    const std::string newCache = cacheRoot + "/" + sub + "/ObjCache.kcache";
    const std::string newUser = userRoot + "/" + sub + "/Settings.kcache";

    ASSERT_TRUE(Connect({"hello", "after 0 send folders " + cacheRoot + " " + userRoot}));
    // Both move messages carry the old and the new path, each closed by a null byte.
    const auto paths = [](const std::string& a, const std::string& b) { return HexOf(a + '\0' + b + '\0'); };
    // Message 16 opens the folder change and 19 ends it. Between them each store sends 17 at its
    // start and 18 at its end, with 0000 as the result, the cache store before the user store.
    EXPECT_EQ(Next(), "client 16 1");
    EXPECT_EQ(Next(), "client 17 1 " + paths(oldCache, newCache));
    EXPECT_EQ(Next(), "client 18 1 0000" + paths(oldCache, newCache));
    EXPECT_EQ(Next(), "client 17 1 " + paths(oldUser, newUser));
    EXPECT_EQ(Next(), "client 18 1 0000" + paths(oldUser, newUser));
    EXPECT_EQ(Next(), "client 19 1");
    EXPECT_EQ(cache->GetDatabasePath(), newCache);
    EXPECT_EQ(user->GetDatabasePath(), newUser);
    EXPECT_EQ(Connection().MovesStarted(), 2);
    // The moves stay pending although both have ended: the end message does not clear the count.
    EXPECT_TRUE(Connection().MovesPending());
    // The handles are released before the stores are processed, so these stores do not stay in use
    // for later tests.
    cache.reset();
    user.reset();
    FileSystemSQL::ProcessAllStores();
}

TEST_F(LauncherTest, HelloFoldersMoveTheStoresWithoutTheFolderMessages) {
    InitUserPaths();
    const std::string sub = "launcher-hello-moves";
    FileSystemSQL::Handle cache = FileSystemSQL::Open("ObjCache", FolderKind::CacheFolder, sub.c_str(), false);
    FileSystemSQL::PostKeyedRequest(cache, "icon", StoreBytes{'i'}, 0, nullptr, nullptr);
    ASSERT_TRUE(testing::Drain(cache));
    const std::string oldCache = cache->GetDatabasePath();
    const std::string cacheRoot = testing::MakeTempDir();
    testing::FoldersToRemoveAtExit().push_back(cacheRoot);
    const std::string newCache = cacheRoot + "/" + sub + "/ObjCache.kcache";
    // The user folder is given as the one already in use, so the cache folder alone changes and
    // one move is counted.
    ASSERT_TRUE(Connect({std::string("hello cache=") + cacheRoot + " user=" + GetUserFolder().c_str()}));
    const std::string paths = HexOf(oldCache + '\0' + newCache + '\0');
    EXPECT_EQ(Next(), "client 17 1 " + paths);
    EXPECT_EQ(Next(), "client 18 1 0000" + paths);
    Connection().SendErrorReport(1);
    EXPECT_EQ(Next(), "client 24 1 01");  // neither 16 nor 19
    EXPECT_EQ(cache->GetDatabasePath(), newCache);
    EXPECT_EQ(Connection().MovesStarted(), 1);
    cache.reset();
    FileSystemSQL::ProcessAllStores();
}

TEST_F(LauncherTest, MoveMessagesOfTheReporter) {
    ASSERT_TRUE(Connect({"hello"}));
    ILauncherReporter& reporter = Connection();
    EXPECT_EQ(reporter.Connection(), &Connection());
    // The count starts from zero here, so the 1 expected below belongs to this test's single move.
    reporter.ResetMovesStarted();
    ASSERT_TRUE(reporter.Send(reporter.BeginFileMove("/a/x", "/b/x")));
    // The result comes first in the payload as 16 bits, so 2 appears as 0002 before the paths.
    ASSERT_TRUE(reporter.Send(reporter.EndFileMove(2, "/a/x", "/b/x")));
    EXPECT_EQ(Next(), "client 17 1 " + HexOf(std::string("/a/x\0/b/x\0", 10)));
    EXPECT_EQ(Next(), "client 18 1 0002" + HexOf(std::string("/a/x\0/b/x\0", 10)));
    EXPECT_EQ(reporter.MovesStarted(), 1);
    EXPECT_EQ(reporter.MovesSecondCount(), 0);
    EXPECT_TRUE(reporter.MovesPending());
    // Ending the move left it pending; the reset is what clears it.
    reporter.ResetMovesStarted();
    EXPECT_FALSE(reporter.MovesPending());
}

TEST_F(LauncherTest, ReporterIsWithdrawnBeforeTheConnectionGoes) {
    ASSERT_TRUE(Connect({"hello"}));
    EXPECT_NE(FileMoveObserver::Get(), nullptr);
    // A store thread reporting moves while the application takes the connection down.
    std::atomic<bool> stop{false}, gone{false};
    std::atomic<int> reported{0}, late{0};
    std::thread mover([&] {
        while (!stop.load()) {
            const bool afterReset = gone.load();  // read first: a report begun later is late
            // After 200 accepted reports the thread just sleeps until `gone` is set, then reports
            // again on every turn, so the late phase is still covered.
            if (reported.load() >= 200 && !afterReset) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // The call answers true when an observer took the report, so a late count above zero
            // means one was still registered.
            if (FileMoveObserver::ReportMoveStarted("/from", "/to")) {
                ++reported;
                late += afterReset ? 1 : 0;
            }
        }
    });
    // At least one report must have been taken, or the teardown would not run against a working
    // reporter.
    ASSERT_TRUE(WaitUntil([&] { return reported.load() > 0; }));
    // The observer has to be withdrawn before the connection is destroyed, otherwise the other
    // thread could call into a destroyed object.
    app.reset();
    gone = true;
    EXPECT_EQ(FileMoveObserver::Get(), nullptr);
    // These 20 milliseconds give the thread turns on which it has seen `gone` before it is told to
    // stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    mover.join();
    EXPECT_EQ(late.load(), 0);
}

}  // namespace
}  // namespace mrv
