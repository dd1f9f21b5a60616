// Support of the animation tests: the record packer's animation files packed by the content
// packer (archives 1, 48 and 56 as animation.json places them), served by the loopback content
// server to the real archive store and content worker, and the reference reader's values of
// the same files (animation_reference.py, written from the file layouts and formulas).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/animation/Frame.h"
#include "client/animation/Skeleton.h"
#include "client/content/ArchiveStore.h"
#include "client/content/tests/StoreWithWorker.h"
#include "core/log/Logger.h"
#include "core/tests/LogCapture.h"
#include "core/tests/TestTools.h"

namespace mrv::test {

// The reference reader's output: value lists by key.
class AnimationReference {
public:
    // Reads one key per line: the first whitespace-separated field is the key and the others are
    // its numbers. A key that comes again on a later line appends to its list, so one long list
    // may span lines. A number that does not parse becomes 0, because strtod gets no end pointer
    // to check. Text without any line gives false.
    bool Parse(const std::string& text)
    {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string key;
            fields >> key;
            // Looking the key up creates it, so a key printed without numbers counts as present:
            // Has gives true and Get returns an empty list without failing the test.
            std::vector<double>& values = m_values[key];
            for (std::string v; fields >> v;) values.push_back(std::strtod(v.c_str(), nullptr));
        }
        return !m_values.empty();
    }
    bool Has(const std::string& key) const { return m_values.count(key) != 0; }
    const std::vector<double>& Get(const std::string& key) const
    {
        // Static because Get returns a reference, which must stay valid after the call on the
        // missing-key path as well.
        static const std::vector<double> none;
        auto it = m_values.find(key);
        if (it == m_values.end()) {
            ADD_FAILURE() << "the reference has no " << key;
            return none;
        }
        return it->second;
    }
    // A missing or empty list gives -12345 so that the caller's comparison fails on a recognisable
    // number. Get has reported a missing key by then; an empty list is reported by nothing else.
    double One(const std::string& key) const
    {
        const std::vector<double>& v = Get(key);
        return v.empty() ? -12345.0 : v[0];
    }

private:
    std::map<std::string, std::vector<double>> m_values;
};

template <typename T>
std::vector<double> AsDoubles(const T* values, size_t count)
{
    std::vector<double> out;
    for (size_t i = 0; i < count; ++i) out.push_back(double(values[i]));
    return out;
}

// The size check leaves this helper alone, not the calling test, which runs on. It must come first
// because the loop indexes both lists by the actual size. A tolerance of 0 demands equal values,
// and a NaN fails at any tolerance.
inline void ExpectNearList(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance,
                           const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
    }
}

// The 16 values the reference prints for a frame entry.
inline std::vector<double> EntryValues(const FrameTransform& e)
{
    return {double(e.transformIndex), e.x, e.y, e.z, e.cosX, e.cosY, e.cosZ, e.pivotX, e.pivotY, e.pivotZ,
            e.rotation.x, e.rotation.y, e.rotation.z, e.rotation.w, double(e.mode), double(e.originReference)};
}

// Captures the process log (stderr) while it lives.
class ServedAnimationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string dir = MakeTempDirRemovedAtExit("mrv_animation");
        ASSERT_FALSE(dir.empty());
        int status = 0;
        const std::string log = RunCommand(std::string(MRV_CONTENTPACK) + " --manifest " MRV_ANIMATION_FIXTURES
                                           "/animation.json --key " MRV_CONTENT_KEYS_DIR "/master_index.pem --out " +
                                               dir + "/out 2>&1",
                                           &status);
        ASSERT_EQ(status, 0) << log;
        // Set after the packer has succeeded, since SetUp takes an empty root as the sign that
        // there is nothing to serve.
        s_root = dir + "/out";
        const std::string reference =
            RunCommand(std::string(MRV_PYTHON) + " " MRV_ANIMATION_REFERENCE " " MRV_ANIMATION_FIXTURES, &status);
        ASSERT_EQ(status, 0) << reference;
        s_reference = std::make_unique<AnimationReference>();
        ASSERT_TRUE(s_reference->Parse(reference));
    }
    static void TearDownTestSuite() { s_reference.reset(); }

    // The order matters: the server must run before the harness is built on it, and a test may ask
    // for archives only once the master index has arrived, so ticks are run until it is there.
    void SetUp() override
    {
        ASSERT_FALSE(s_root.empty());
        ASSERT_TRUE(m_server.Start({}, s_root));
        m_harness = std::make_unique<StoreWithWorker>(m_server);
        ASSERT_TRUE(TickUntil([&] { return m_harness->store->GetMasterIndex() != nullptr; }));
    }
    void TearDown() override { m_harness.reset(); }

    ArchiveStore& Store() { return *m_harness->store; }
    const ArchiveInfo& Archive(uint32_t number) { return *m_harness->archives->Get(number); }
    void Tick() { m_harness->Tick(); }
    bool TickUntil(const std::function<bool()>& done, int timeoutMs = 20000)
    {
        return m_harness->TickUntil(done, timeoutMs);
    }
    static const AnimationReference& Reference() { return *s_reference; }

    // File 0 of a group of archive 1, through the store.
    std::shared_ptr<PacketT> SkeletonFile(uint32_t group)
    {
        const ArchiveInfo& archive = Archive(Skeleton::kArchive);
        std::shared_ptr<PacketT> file;
        // Each round asks for the status again while the ticks move the download on. The checks do
        // not return early, because this function has a result, so after a failure the caller may
        // get a null file.
        EXPECT_TRUE(TickUntil([&] {
            return Store().GetFileStatus(archive, group, 0, archive.requestClass, true) == ArchiveStatus::Ready;
        })) << group;
        EXPECT_EQ(Store().GetFile(file, archive, group, 0, archive.requestClass, true, false, false),
                  ArchiveStatus::Ready);
        return file;
    }

    static inline std::string s_root;
    static inline std::unique_ptr<AnimationReference> s_reference;
    // Declared before the harness, so that it is destroyed after the harness that was built on it.
    ContentServerProcess m_server;
    std::unique_ptr<StoreWithWorker> m_harness;
};

}  // namespace mrv::test
