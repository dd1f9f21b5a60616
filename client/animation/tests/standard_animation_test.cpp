// The standard content's skeletons, frames and keyframe sets, loaded through the archive store
// from the content server as the running client loads them: every frame and keyframe set the
// description gives decodes over the skeleton it names, with the description's transform and
// bone counts, ticks and bind pose.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "client/animation/FrameSet.h"
#include "client/animation/KeyframeSet.h"
#include "client/animation/tests/AnimationTestSupport.h"

namespace mrv {
namespace {

using namespace test;

class StandardAnimationTest : public ServedAnimationTest {
protected:
    static void SetUpTestSuite() { s_root = MRV_CONTENT_STANDARD_DIR; }

    // One line per described record: "skeleton GROUP TRANSFORMS BONES", "frame GROUP FILE
    // SKELETON" or "keys GROUP SKELETON START END POSE".
    static std::string Listing()
    {
        int status = 0;
        const std::string listing = RunCommand(
            "python3 -B -c 'import sys; sys.path.insert(0, \"" MRV_STANDARD_DESCRIPTION "\"); import content\n"
            "for a in content.ARCHIVES:\n"
            "  for g in a[\"groups\"]:\n"
            "    for i, f in content.files_of(g):\n"
            "      v = f.get(\"value\")\n"
            "      if a[\"id\"] == 1: print(\"skeleton\", g[\"id\"], len(v[\"transforms\"]), len(v[\"bones\"]))\n"
            "      if a[\"id\"] == 48: print(\"frame\", g[\"id\"], i, v[\"skeleton\"])\n"
            "      if a[\"id\"] == 56: print(\"keys\", g[\"id\"], *v[1:5])'",
            &status);
        EXPECT_EQ(status, 0) << listing;
        return listing;
    }
};

TEST_F(StandardAnimationTest, EveryDescribedFrameAndKeyframeSetDecodesOverItsSkeleton)
{
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> skeletons;  // transform and bone counts
    std::map<uint32_t, std::map<uint32_t, uint32_t>> frames;      // group, file: skeleton
    std::istringstream lines(Listing());
    size_t keySets = 0;
    for (std::string kind; lines >> kind;) {
        uint32_t group = 0, a = 0, b = 0;
        lines >> group >> a >> b;
        if (kind == "skeleton") {
            skeletons[group] = {a, b};
        } else if (kind == "frame") {
            frames[group][a] = b;
        } else {
            ASSERT_EQ(kind, "keys");
            uint32_t end = 0, pose = 0;
            lines >> end >> pose;
            SCOPED_TRACE("keyframe set " + std::to_string(group));
            KeyframeSet set(group, Store(), Archive(Skeleton::kArchive), Archive(KeyframeSet::kArchive));
            bool loaded = false;
            ASSERT_TRUE(TickUntil([&] { return (loaded = KeyframeSet::Load(set)) || set.failed != 0; }));
            ASSERT_TRUE(loaded);
            ASSERT_NE(set.skeleton, nullptr);
            EXPECT_EQ(set.skeleton->id, a);
            EXPECT_EQ(set.startTick, b);
            EXPECT_EQ(set.endTick, end);
            EXPECT_EQ(set.bindPose, pose);
            ++keySets;
        }
    }
    EXPECT_EQ(skeletons.size(), 6u);
    EXPECT_EQ(keySets, 7u);
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& [group, files] : frames) {
        SCOPED_TRACE("frame group " + std::to_string(group));
        FrameSet set(group, Store(), Archive(Skeleton::kArchive), Archive(Frame::kArchive));
        bool loaded = false;
        ASSERT_TRUE(TickUntil([&] {
            loaded = FrameSetCache::LoadOnMiss(set);
            return set.done != 0;
        }));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(set.failed, 0);
        EXPECT_EQ(set.frames.size(), files.rbegin()->first + 1);
        for (const auto& [file, skeleton] : files) {
            SCOPED_TRACE("file " + std::to_string(file));
            ASSERT_LT(file, set.frames.size());
            const std::shared_ptr<Frame>& frame = set.frames[file];
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->loaded, 1);
            ASSERT_NE(frame->skeleton, nullptr);
            EXPECT_EQ(frame->skeleton->id, skeleton);
            EXPECT_EQ(frame->skeleton->loaded, 1);
            ASSERT_EQ(skeletons.count(skeleton), 1u);
            EXPECT_EQ(frame->skeleton->transformCount, skeletons[skeleton].first);
            EXPECT_EQ(frame->skeleton->boneCount, skeletons[skeleton].second);
        }
    }
}

}  // namespace
}  // namespace mrv
