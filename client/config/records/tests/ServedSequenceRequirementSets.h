// The definition manager over the archive store, its content worker and the loopback content
// server, serving the manager's definition set with the record packer's label masks (archive
// 2 group 77), animation sequences (archive 20) and searched requirement lists (archive 57).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "client/config/TypeListSearch.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/config/records/tests/SequenceRequirementFixtures.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/handlers/tests/ServedDefinitions.h"

namespace mrv::test {

// The manager's set with the three record groups in place of its empty ones; empty when the
// set no longer has the groups this replaces.
inline std::string SequenceRequirementManifest()
{
    std::string manifest = DefinitionSetManifest(MRV_DEJAVU_SANS);
    const auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = manifest.find(from);
        if (at == std::string::npos) return false;
        manifest.replace(at, from.size(), to);
        return true;
    };
    const std::string group80 = GroupJson(80, EmptyRecords(1));
    const bool ok =
        replace(group80, FixtureGroup(77, LabelMaskFixtures()) + ", " + group80) &&
        replace(ArchiveJson(20, {GroupJson(0, EmptyRecords(1))}), ArchiveJson(20, {FixtureGroup(0, SequenceFixtures())})) &&
        replace(ArchiveJson(57, {GroupJson(0, EmptyRecords(2))}),
                ArchiveJson(57, {FixtureGroup(0, SearchedRequirementFixtures())}));
    return ok ? manifest : std::string();
}

class ServedSetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string manifest = SequenceRequirementManifest();
        ASSERT_FALSE(manifest.empty()) << "the definition set no longer holds the groups replaced";
        std::string log;
        s_root = PackDefinitionSet(manifest, &log);
        ASSERT_FALSE(s_root.empty()) << log;
    }

    void Start(const std::vector<std::string>& switches = {})
    {
        TypeListSearch::ClearCaches();
        ASSERT_FALSE(s_root.empty());
        ASSERT_TRUE(served.Start(s_root, switches));
    }
    // Ticks the store and the manager until done() holds.
    bool LoadUntil(const std::function<bool()>& done, int timeoutMs = 30000)
    {
        return served.store->TickUntil([&] {
            served.manager->Update();
            return done();
        }, timeoutMs);
    }
    bool LoadAll()
    {
        return LoadUntil([&] { return served.manager->IsLoadingComplete(); });
    }
    // Answers the requests the content server holds back.
    void ReleaseHeld() { ASSERT_EQ(::kill(served.content.Pid(), SIGUSR1), 0); }

    template <typename L>
    L* ListAt(int32_t ordinal) const
    {
        return served.manager ? dynamic_cast<L*>(served.manager->GetList(ordinal)) : nullptr;
    }

    static inline std::string s_root;
    ServedDefinitions served;
};

}  // namespace mrv::test
