// A content worker for the store's tests: it answers the store's tasks from a packer output
// folder (master.bin, index/<a>.bin, group/<a>/<g>.bin) in the worker's message layouts,
// records every task it gets, and can hold, fail or replace answers on request.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/content/ArchiveStore.h"
#include "client/content/Container.h"
#include "client/content/ContentWorker.h"
#include "client/content/GroupResponse.h"
#include "client/content/tests/ContentTestSupport.h"
#include "core/container/SharedPacket.h"
#include "core/thread/WorkerRegistry.h"

namespace mrv::test {

// Replies to content tasks from files on disk, so a test decides what the store receives and when.
// A posted task reaches ProcessTask, which records it, notes the folder in use, then either parks
// it or passes it to Answer, which builds the reply and posts it to the main thread. Folder,
// holds, queued answers and failure codes are shared by the test thread and the worker thread
// under m_lock. Fence and release travel as private task kinds through the same queue, so a fence
// relies on tasks being handled in posting order.
class TestContentWorker : public ContentWorker {
public:
    // ProcessTask checks for these two kinds before it records anything. They must differ from the
    // ContentTask kinds, or a real task would be swallowed as a fence or a release.
    static constexpr uint8_t kFenceTask = 0xEE;
    static constexpr uint8_t kReleaseTask = 0xEF;

    explicit TestContentWorker(std::string folder) : ContentWorker(0), m_folder(std::move(folder)) {}

    // Test thread: every task recorded so far (fences excluded).
    std::vector<Bytes> Tasks()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_tasks;
    }
    std::vector<Bytes> TasksOfKind(uint8_t kind)
    {
        std::vector<Bytes> out;
        // Tasks() returns a copy, so moving elements out of it leaves the record intact. The first
        // byte of a task is its kind.
        for (Bytes& t : Tasks()) {
            if (!t.empty() && t[0] == kind) {
                out.push_back(std::move(t));
            }
        }
        return out;
    }
    void ClearTasks()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Clears just the record: held tasks, queued answers and failure codes stay in force.
        m_tasks.clear();
    }

    // Answer switches, set from the test thread between ticks.
    void SetFolder(std::string folder)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_folder = std::move(folder);
    }
    // The next master-index answers, in order (an empty one is the failed fetch); then master.bin.
    void QueueMasterAnswer(Bytes bytes)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // An empty body still counts as a queued answer, because AnswerMaster tests the queue and
        // not the body. It goes out with length 0 instead of falling back to master.bin.
        m_masterAnswers.push_back(std::move(bytes));
    }
    void QueueHttpMasterAnswer(Bytes bytes)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_httpAnswers.push_back(std::move(bytes));
    }
    // Tasks of this kind get no answer until ReleaseHeld.
    void HoldKind(uint8_t kind, bool hold)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Looked up when a task arrives. Setting hold to false lets later tasks through, but those
        // already held stay until ReleaseHeld.
        m_holdKind[kind] = hold;
    }
    // The group's next answers carry these codes (no data), one per answer.
    void FailGroup(uint32_t archive, uint32_t group, uint8_t code)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Codes are used first in, first out, when the answer is made: after calls with 3 and then
        // 5, the next two answers fail with 3 and 5 and the third reads the file.
        m_groupCodes[{archive, group}].push_back(code);
    }
    // Answers every held task (from the folder each was received under), on the worker thread.
    void ReleaseHeld()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Holds are lifted before the release task is posted, so tasks handled from here on
            // are answered at once.
            m_holdKind.clear();
        }
        auto task = CreateSharedPacket(1);
        task->WriteU8(kReleaseTask);
        PostTask(std::move(task));
    }
    size_t HeldCount()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_held.size();
    }

    // Test thread: waits until every task posted before now has been handled.
    void Fence()
    {
        uint64_t ticket;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ticket = ++m_fencesPosted;
        }
        auto task = CreateSharedPacket(1);
        task->WriteU8(kFenceTask);
        PostTask(std::move(task));
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate is checked under the lock before sleeping, so a fence handled before this
        // wait began is not missed. Ticket 3 is met by a done count of 3 or more.
        const bool done = m_fenceSignal.wait_for(lock, std::chrono::seconds(10), [&] { return m_fencesDone >= ticket; });
        EXPECT_TRUE(done) << "the test worker did not get through its tasks";
    }

    void ProcessTask(const std::shared_ptr<PacketT>& packet) override
    {
        // Works on a copy of the bytes, so a task can be recorded and held after its packet is
        // gone.
        const Bytes bytes = ToBytes(*packet);
        if (bytes.empty()) {
            return;
        }
        if (bytes[0] == kFenceTask) {
            std::lock_guard<std::mutex> lock(m_lock);
            ++m_fencesDone;
            m_fenceSignal.notify_all();
            return;
        }
        if (bytes[0] == kReleaseTask) {
            std::vector<std::pair<Bytes, std::string>> held;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                // The list is taken out under the lock and answered after it is dropped: Answer's
                // helpers lock m_lock themselves, and a std::mutex must not be locked twice by one
                // thread.
                held.swap(m_held);
            }
            for (auto& [task, folder] : held) {
                Answer(task, folder);
            }
            return;
        }
        std::string folder;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_tasks.push_back(bytes);
            // Copied on arrival, so a later SetFolder does not change the answer to a task already
            // received, even a held one.
            folder = m_folder;
            if (m_holdKind[bytes[0]]) {
                m_held.emplace_back(bytes, folder);
                return;
            }
        }
        Answer(bytes, folder);
    }

private:
    void Post(const Bytes& message) { PostToMainThread(std::make_shared<PacketT>(ToPacket(message))); }

    // High byte first: 0x1234 is written as 0x12, 0x34.
    static void PutU16(Bytes& out, uint16_t v)
    {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }

    void AnswerMaster(uint8_t kind, std::deque<Bytes>& queue, const std::string& folder)
    {
        Bytes body;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!queue.empty()) {
                body = std::move(queue.front());
                queue.pop_front();
            } else {
                body = ReadFileBytes(folder + "/master.bin");
            }
        }
        Bytes message{kind};
        // The length field has 16 bits, so a master index here must be at most 65535 bytes long.
        PutU16(message, uint16_t(body.size()));
        message.insert(message.end(), body.begin(), body.end());
        Post(message);
    }

    void Answer(const Bytes& task, const std::string& folder)
    {
        PacketT in = ToPacket(task);
        // Reading the kind leaves the packet at the first field of that task, where each branch
        // goes on. A kind without a branch stays recorded but gets no answer.
        const uint8_t kind = in.ReadU8();
        if (kind == ContentTask::FetchMasterIndex) {
            AnswerMaster(ContentMessage::MasterIndexMessage, m_masterAnswers, folder);
        } else if (kind == ContentTask::FetchMasterIndexHttp) {
            AnswerMaster(ContentMessage::HttpMasterIndexMessage, m_httpAnswers, folder);
        } else if (kind == ContentTask::FetchIndex) {
            const uint8_t archive = in.ReadU8();
            const Bytes container = ReadFileBytes(folder + "/index/" + std::to_string(archive) + ".bin");
            PacketT decoded;
            // Starts as failed, so an index file that reads as empty takes the failure reply
            // without a decode.
            int32_t failed = 1;
            if (!container.empty()) {
                DecodeContainer(decoded, container.data(), container.size(), failed);
            }
            Bytes message{ContentMessage::IndexResultMessage, archive};
            if (failed != 0) {
                // A failure reply ends after this status byte; a success has status 0, a 32-bit
                // length and the decoded index.
                message.push_back(3);
            } else {
                message.push_back(0);
                Put32(message, uint32_t(decoded.Size()));
                message.insert(message.end(), decoded.Data(), decoded.Data() + decoded.Size());
            }
            Post(message);
        } else if (kind == ContentTask::FetchGroup) {
            AnswerGroup(in, folder);
        }
    }

    // The worker's own steps: the expectation from the task, then the decode path over the
    // container as served (with its two spare trailer bytes).
    void AnswerGroup(PacketT& in, const std::string& folder)
    {
        const uint8_t archive = in.ReadU8();
        const uint32_t group = in.ReadU32();
        GroupExpectation expect;
        expect.fileCount = in.ReadU32();
        expect.contentKind = in.ReadU8();
        const uint8_t flags = in.ReadU8();
        expect.viaHttp = flags & kFetchViaHttp;
        expect.crc = in.ReadU32();
        // Version and class are not used, but must be read to bring the packet to the digest that
        // may follow.
        in.ReadU32();  // version
        in.ReadU8();   // class
        expect.checkFlags = uint8_t(((flags & kFetchDigest) ? GroupExpectation::kCheckDigest : 0) |
                                    ((flags & kFetchKeepContainer) ? GroupExpectation::kKeepContainer : 0));
        if (flags & kFetchDigest) {
            in.ReadBytes(expect.digest, 64);
        }
        const bool urgent = (flags & kFetchUrgent) != 0;
        std::optional<uint8_t> code;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto found = m_groupCodes.find({archive, group});
            if (found != m_groupCodes.end() && !found->second.empty()) {
                code = found->second.front();
                // Each code serves one answer, after which the group is read from the folder
                // again.
                found->second.pop_front();
            }
        }
        if (code) {
            PostToMainThread(MakeGroupFailure(archive, group, urgent, ResultCode(*code)));
            return;
        }
        Bytes served =
            ReadFileBytes(folder + "/group/" + std::to_string(archive) + "/" + std::to_string(group) + ".bin");
        served.push_back(0);
        served.push_back(0);
        PacketT expectation(GroupExpectation::kSizeWithDigest);
        expect.Write(expectation);
        // Rewound after writing, so that BuildGroupResult reads the expectation from its start.
        expectation.position = 0;
        Array<uint8_t> response;
        (void)response.Resize(served.size(), 0);
        std::memcpy(response.Data(), served.data(), served.size());
        auto message = BuildGroupResult(archive, group, response, expectation, urgent, nullptr);
        // A null result still becomes a reply, so the request is not left without an answer.
        if (message == nullptr) {
            message = MakeGroupFailure(archive, group, urgent, ResultCode::DecodeFailed);
        }
        PostToMainThread(std::move(message));
    }

    // Guards the fields below; m_fenceSignal is waited on with it.
    std::mutex m_lock;
    std::condition_variable m_fenceSignal;
    uint64_t m_fencesPosted = 0;
    uint64_t m_fencesDone = 0;
    std::string m_folder;
    std::vector<Bytes> m_tasks;
    std::deque<Bytes> m_masterAnswers;
    std::deque<Bytes> m_httpAnswers;
    std::map<uint8_t, bool> m_holdKind;
    std::vector<std::pair<Bytes, std::string>> m_held;
    // A used-up queue stays in the map, which is why AnswerGroup also tests for an empty one.
    std::map<std::pair<uint32_t, uint32_t>, std::deque<uint8_t>> m_groupCodes;
};

}  // namespace mrv::test
