// A world view over the post-chain fixture on Mesa: the view's entity sources, a player its
// cameras can follow, a square output target and the cleared image a frame is compared with.
#pragma once

#include <memory>
#include <vector>

#include "client/renderer/post/tests/PostChainFixture.h"
#include "client/scene/EntityLists.h"
#include "client/scene/WorldViewModule.h"
#include "core/time/FrameClock.h"

namespace mrv::test {

// A player the cameras can follow.
class FollowedPlayer final : public PlayerEntity {
public:
    int32_t GetRefKind() const override { return WorldViewModule::kPlayerRefKind; }
    int32_t GetRefId() const override { return 2; }
    int32_t GetLevel() const override { return 0; }
    int32_t GetRenderLevel() const override { return 0; }
    Vector3 GetLocalPosition() const override { return {1000.0f, 20.0f, 3000.0f}; }
    Quaternion GetLocalRotation() const override { return {}; }
};

class WorldViewPostFixture : public PostChainTest {
public:
    // The output target's width and height.
    static constexpr int32_t kSide = 64;

protected:
    void SetUp() override
    {
        PostChainTest::SetUp();
        FrameClock::Reset();
        FrameClock::UpdateAt(5000000000ull);
        view.SetEntitySources(&players, &npcs, [this] { return localIndex; });
        m_output = MakeTarget(kSide, kSide);
    }
    void TearDown() override
    {
        m_output.reset();
        FrameClock::Reset();
        PostChainTest::TearDown();
    }

    // The followed player in slot 2 as the local player, and the cameras reset onto it.
    void Follow()
    {
        players.Set(2, std::make_shared<FollowedPlayer>());
        localIndex = 2;
        view.ResetCamera(false);
        ASSERT_TRUE(view.ViewCamera().HasTargets());
    }

    // inside over the GL rectangle (x, y up, w, h) of the output, clear elsewhere; rows bottom first.
    static std::vector<Pixel> Image(int32_t x, int32_t y, int32_t w, int32_t h, Pixel inside)
    {
        std::vector<Pixel> image(size_t(kSide * kSide), Pixel{0, 0, 0, 0});
        for (int32_t row = y; row < y + h; ++row) {
            for (int32_t col = x; col < x + w; ++col) image[size_t(row * kSide + col)] = inside;
        }
        return image;
    }

    PlayerUpdateDecoder players;
    NpcEntityList npcs;
    int32_t localIndex = -1;
    WorldViewModule view;
    RenderTargetHandle m_output;
};

}  // namespace mrv::test
