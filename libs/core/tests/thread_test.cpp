// Thread identity, internal names, the main-thread identity, thread-local slots, alternate
// signal stacks from the creation path, and the barrier and event primitives.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/thread/Thread.h"

namespace mrv {
namespace {

// Runs the thread layer from short-lived threads, because names, slots and signal stacks belong to
// one thread and their cleanup can be seen once it has been joined. Results come back through
// captured variables that are read after the join, or after an event that orders the two threads.
// The main-thread identity is shared by the whole process, so the test that moves it takes it back
// at its end. The thread-local tests share a log through a global pointer that their fixture sets
// and clears. Thread ids are compared with the raw kernel id read here.
uint64_t KernelThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

// Reads the calling thread's own entry under /proc, so it has to run on the thread in question.
// getline drops the newline the kernel puts after the name.
std::string OsThreadName()
{
    std::ifstream comm("/proc/self/task/" + std::to_string(KernelThreadId()) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TEST(ThreadIdentity, IdIsTheKernelThreadIdOfEachThread)
{
    EXPECT_EQ(GetCurrentThreadId(), KernelThreadId());
    uint64_t other = 0;
    uint64_t otherKernel = 0;
    std::thread([&] {
        other = GetCurrentThreadId();
        otherKernel = KernelThreadId();
    }).join();
    EXPECT_EQ(other, otherKernel);
    EXPECT_NE(other, GetCurrentThreadId());
}

TEST(ThreadNames, KeepAtMostFifteenCharactersAndNeverReachTheSystem)
{
    struct Case {
        const char* given;
        const char* stored;
    };
    // Order matters: the empty name and "Main" follow a full-length one, so leftover characters of
    // a longer name would show. "AssetWorkerThread" has 17 characters and loses its last two.
    const Case cases[] = {
        {"Exactly15Chars!", "Exactly15Chars!"},
        {"AssetWorkerThread", "AssetWorkerThre"},
        {"", ""},
        {"Main", "Main"},
    };
    // A fresh thread has no name yet, and naming it leaves the test runner's own name alone.
    std::thread([&] {
        EXPECT_STREQ(GetCurrentThreadName(), "") << "a thread never named";
        // Taken before the first SetCurrentThreadName, so each later reading is compared with an
        // untouched value.
        const std::string osName = OsThreadName();
        for (const Case& c : cases) {
            SetCurrentThreadName(c.given);
            EXPECT_STREQ(GetCurrentThreadName(), c.stored) << c.given;
            EXPECT_EQ(OsThreadName(), osName) << "the operating system's name is never set";
        }
    }).join();
}

TEST(MainThread, LoadingThreadIsMainUntilTheIdentityMoves)
{
    ASSERT_TRUE(IsMainThread()) << "the thread that loaded the program";
    EXPECT_EQ(GetMainThreadId(), GetCurrentThreadId());
    // Starts as true so that the check fails unless the thread really wrote false.
    bool mainOnOther = true;
    std::thread([&] { mainOnOther = IsMainThread(); }).join();
    EXPECT_FALSE(mainOnOther);

    // Any name but "Main" will do: it shows later that losing the identity does not rename the
    // former main thread.
    SetCurrentThreadName("OS Main");
    // taken tells that the display thread has the identity and has finished its checks; done keeps
    // that thread alive while the others look at the result.
    ManualResetEvent taken;
    ManualResetEvent done;
    std::thread display([&] {
        // The forced call does three things at once: it moves the identity, names the thread
        // "Main" and sees that it has an alternate signal stack.
        SetMainThread(true);
        EXPECT_TRUE(IsMainThread());
        EXPECT_STREQ(GetCurrentThreadName(), "Main");
        void* base = GetAltSignalStackBase();
        EXPECT_NE(base, nullptr);
        stack_t current{};
        // A null first argument makes this a pure query, so the kernel's view can be compared with
        // the recorded base.
        sigaltstack(nullptr, &current);
        EXPECT_EQ(current.ss_sp, base);
        taken.Set();
        done.Wait();
    });
    ASSERT_TRUE(taken.WaitFor(10000));
    EXPECT_FALSE(IsMainThread()) << "the former main thread lost the identity";
    EXPECT_STREQ(GetCurrentThreadName(), "OS Main");

    // Unforced after the identity was taken: nothing changes, not even the name.
    std::thread([&] {
        SetCurrentThreadName("Other");
        SetMainThread(false);
        EXPECT_FALSE(IsMainThread());
        EXPECT_STREQ(GetCurrentThreadName(), "Other");
    }).join();
    // Must come before the join, since the display thread is blocked on this event.
    done.Set();
    display.join();

    // Takes the identity back for the tests that run later in this process. The display thread has
    // ended by now, so the forced call is what moves it.
    SetMainThread(true);
    EXPECT_TRUE(IsMainThread());
    EXPECT_STREQ(GetCurrentThreadName(), "Main");
}

// Records destructor calls (value and the thread's name at the time) in order.
struct DestroyLog {
    // The two vectors run in step: entry i of each belongs to the same destructor call.
    std::vector<uintptr_t> values;
    std::vector<std::string> names;
};
// The destructor callback is a plain function that receives just the value, so the log has to be
// reached through a global. It needs no lock because the tests let one thread at a time record,
// with joins in between.
DestroyLog* g_log = nullptr;

void RecordDestroy(uintptr_t value)
{
    g_log->values.push_back(value);
    // Copies the text, since the name's storage may go away with the thread.
    g_log->names.emplace_back(GetCurrentThreadName());
}

// The log lives in the test object and the pointer is null between tests, so a thread that holds
// slots has to be joined before the test body ends.
class ThreadLocalMapTest : public testing::Test {
protected:
    void SetUp() override { g_log = &m_log; }
    void TearDown() override { g_log = nullptr; }
    DestroyLog m_log;
    // Keys are addresses of members, ordered by address.
    char m_keys[4] = {};
};

TEST_F(ThreadLocalMapTest, SetReplaceAndRemove)
{
    std::thread([&] {
        const void* key = &m_keys[0];
        // Storing 0 means removing, and Get gives 0 for a missing key, so 0 cannot be kept as a
        // value.
        ThreadLocalMap::Set(key, 0, &RecordDestroy);
        EXPECT_TRUE(m_log.values.empty()) << "removing a missing entry calls nothing";
        EXPECT_EQ(ThreadLocalMap::Get(key), 0u);

        ThreadLocalMap::Set(key, 0xA, &RecordDestroy);
        EXPECT_EQ(ThreadLocalMap::Get(key), 0xAu);
        ThreadLocalMap::Set(key, 0xB, &RecordDestroy);
        EXPECT_EQ(m_log.values, std::vector<uintptr_t>{0xA}) << "the replaced value is destroyed once";
        EXPECT_EQ(ThreadLocalMap::Get(key), 0xBu);

        ThreadLocalMap::Set(key, 0xB, &RecordDestroy);
        EXPECT_EQ(m_log.values.size(), 1u) << "storing the same value again destroys nothing";

        // 0xB was stored with RecordDestroy, yet nothing is logged: for a removal the destructor
        // passed in this call decides, not the one given earlier.
        ThreadLocalMap::Set(key, 0, nullptr);
        EXPECT_EQ(m_log.values.size(), 1u) << "a null destructor removes without a call";
        EXPECT_EQ(ThreadLocalMap::Get(key), 0u);

        ThreadLocalMap::Set(key, 0xC, &RecordDestroy);
        ThreadLocalMap::Set(key, 0, &RecordDestroy);
        // 0xB is absent because it was removed with a null destructor.
        EXPECT_EQ(m_log.values, (std::vector<uintptr_t>{0xA, 0xC}));
        EXPECT_EQ(ThreadLocalMap::Get(key), 0u);
    }).join();
    EXPECT_EQ(m_log.values.size(), 2u) << "nothing was left for the thread's end";
}

TEST_F(ThreadLocalMapTest, ThreadEndDestroysInAscendingKeyOrderWhileTheNameIsReadable)
{
    std::thread([&] {
        SetCurrentThreadName("SlotOwner");
        // Keys go in as 3, 1, 2, 0 and are destroyed as 0, 1, 3. The lowest key holds the largest
        // value, 10, so ordering by value or by insertion would give another log. Key 2 has no
        // destructor and leaves no trace.
        ThreadLocalMap::Set(&m_keys[3], 3, &RecordDestroy);
        ThreadLocalMap::Set(&m_keys[1], 1, &RecordDestroy);
        ThreadLocalMap::Set(&m_keys[2], 2, nullptr);
        ThreadLocalMap::Set(&m_keys[0], 10, &RecordDestroy);
    }).join();
    EXPECT_EQ(m_log.values, (std::vector<uintptr_t>{10, 1, 3}));
    EXPECT_EQ(m_log.names, (std::vector<std::string>{"SlotOwner", "SlotOwner", "SlotOwner"}));
}

TEST_F(ThreadLocalMapTest, SameKeyOnTwoThreadsIsTwoEntries)
{
    const void* key = &m_keys[0];
    // The events keep the first thread's entry alive while the second thread uses the same key.
    ManualResetEvent firstSet;
    ManualResetEvent secondDone;
    std::thread first([&] {
        ThreadLocalMap::Set(key, 1, &RecordDestroy);
        firstSet.Set();
        secondDone.Wait();
        EXPECT_EQ(ThreadLocalMap::Get(key), 1u);
    });
    ASSERT_TRUE(firstSet.WaitFor(10000));
    std::thread([&] {
        EXPECT_EQ(ThreadLocalMap::Get(key), 0u);
        ThreadLocalMap::Set(key, 2, &RecordDestroy);
    }).join();
    // The first thread is still blocked on secondDone, so its value 1 cannot be in the log yet.
    EXPECT_EQ(m_log.values, std::vector<uintptr_t>{2}) << "ending one thread destroys only its value";
    secondDone.Set();
    first.join();
    EXPECT_EQ(m_log.values, (std::vector<uintptr_t>{2, 1}));
}

// Has the signature of a pthread start routine but is also called directly from a std::thread. out
// must point to a stack_t that outlives the thread and is read after the join. The non-null result
// lets the creator check that it is passed through.
void* ReportAltStack(void* out)
{
    stack_t current{};
    sigaltstack(nullptr, &current);
    auto* result = static_cast<stack_t*>(out);
    *result = current;
    EXPECT_EQ(current.ss_sp, GetAltSignalStackBase());
    return reinterpret_cast<void*>(static_cast<uintptr_t>(0x5EED));
}

TEST(ThreadCreation, ThreadsOfTheProgramStartWithAnAlternateStack)
{
    if (!MRV_RUNTIME_FLOOR) {
        GTEST_SKIP() << "needs the runtime floor's pthread_create";
    }
    stack_t seen{};
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, &ReportAltStack, &seen), 0);
    void* result = nullptr;
    ASSERT_EQ(pthread_join(thread, &result), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(result), 0x5EEDu) << "the routine's result comes back unchanged";
    EXPECT_NE(seen.ss_sp, nullptr);
    EXPECT_EQ(seen.ss_size, kAltSignalStackSize);
    // With SS_DISABLE set the thread would have no alternate stack in use, whatever the other
    // fields say.
    EXPECT_EQ(seen.ss_flags & SS_DISABLE, 0);

    // Taking the main identity on such a thread keeps its stack.
    void* before = nullptr;
    void* after = nullptr;
    std::thread([&] {
        before = GetAltSignalStackBase();
        // A second install must keep the first stack, so the base is read before and after.
        InstallAltSignalStack();
        after = GetAltSignalStackBase();
    }).join();
    EXPECT_NE(before, nullptr);
    EXPECT_EQ(after, before);

    // std::thread goes the same way.
    stack_t fromStd{};
    std::thread([&] { ReportAltStack(&fromStd); }).join();
    EXPECT_EQ(fromStd.ss_size, kAltSignalStackSize);

    // A refused creation returns the system's error unchanged.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 2^50 bytes is accepted as an attribute, but creation then has to map a stack of that size
    // and fails. No thread exists afterwards, so there is nothing to join.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, size_t{1} << 50), 0);
    const int refused = pthread_create(&thread, &attr, &ReportAltStack, &seen);
    pthread_attr_destroy(&attr);
    EXPECT_NE(refused, 0);
}

TEST(Barrier, OnePartyNeverBlocks)
{
    // With one party each arrival completes its own cycle; a fault would show as a hang, not as a
    // failed check.
    Barrier barrier(1);
    for (int i = 0; i < 3; ++i) {
        barrier.Wait();
    }
    SUCCEED();
}

TEST(Barrier, TwoPartiesMeetAndTheBarrierIsReusable)
{
    Barrier barrier(2);
    std::atomic<int> cycles{0};
    std::thread other([&] {
        // Both loops must run the same number of cycles, or one side would wait for a partner that
        // does not come.
        for (int i = 0; i < 50; ++i) {
            barrier.Wait();
            cycles.fetch_add(1);
        }
    });
    for (int i = 0; i < 50; ++i) {
        barrier.Wait();
    }
    other.join();
    EXPECT_EQ(cycles.load(), 50);

    // The first arrival waits for the second.
    std::atomic<bool> passed{false};
    std::thread first([&] {
        barrier.Wait();
        passed = true;
    });
    // Gives the other thread time to arrive. The check that follows cannot fail through slow
    // scheduling, because passed turns true after the second arrival below and not before.
    SleepMs(50);
    EXPECT_FALSE(passed.load());
    barrier.Wait();
    first.join();
    EXPECT_TRUE(passed.load());
}

TEST(Barrier, ReleaseAllFreesAWaiterWhoseArrivalStaysCounted)
{
    // Trace: the waiter arrives as 1 of 2, ReleaseAll lets it out without taking that arrival
    // back, and the Wait after the join counts as 2 of 2 and returns. If the count were reset,
    // that last Wait would hang.
    Barrier barrier(2);
    ManualResetEvent released;
    std::thread waiter([&] {
        barrier.Wait();
        released.Set();
    });
    // ReleaseAll only frees threads already waiting; repeat until the waiter is out.
    while (!released.WaitFor(10)) {
        barrier.ReleaseAll();
    }
    waiter.join();
    // One party arrived in this cycle, so a single further arrival completes it.
    barrier.Wait();
    SUCCEED();
}

TEST(ManualResetEvent, SetReleasesWaitersUntilReset)
{
    ManualResetEvent event;
    EXPECT_FALSE(event.WaitFor(10));
    std::thread waiter([&] { event.Wait(); });
    // The order of Set and Wait does not matter: the event stays set, so a waiter that arrives
    // late passes straight through.
    event.Set();
    waiter.join();
    // Still returns at once, as releasing the first waiter did not use up the signal.
    event.Wait();
    EXPECT_TRUE(event.WaitFor(0));
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.WaitFor(10));
}

}  // namespace
}  // namespace mrv
