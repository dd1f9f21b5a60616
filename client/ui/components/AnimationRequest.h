// A model component's animation: the sequence record, its frames loaded for the model shown
// and the player stepping through them on the game ticks. Made for a fresh build
// (ModelBuildRequest::Create), resolved against the built model, then played by the draw.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace mrv {

class AssetWorkerPool;
class DefinitionManager;
class Model;
struct SequenceState;

struct AnimationRequest {
    explicit AnimationRequest(int32_t id) : sequenceId(id) {}

    // Fetches the record and loads its frames for the model of key (source gives the bone
    // centres); true once the record is there and the player is made, started at tick.
    static bool Resolve(AnimationRequest& request, DefinitionManager* definitions, AssetWorkerPool* workers,
                        int64_t key, const Model* source, int32_t tick);
    // Starts the player again the way a play without delay does (a pending random start steps
    // back from the last frame instead) and clears the progress counters.
    void Restart(int32_t tick);
    bool Playable() const;
    // The player's current frame (0 without a player).
    uint32_t Frame() const;

    int32_t sequenceId = -1;
    // Record, frame request and player.
    std::shared_ptr<SequenceState> state;
    // Set by the owner to start the sequence again on the next draw.
    bool restartPending = false;
    std::array<int32_t, 3> progress{};
    std::function<void()> readyCallback;
    // Told (sound id, play count, volume, rate) for each frame sound of the sequence; the
    // state made by Resolve plays its frame sounds through it.
    std::function<void(int32_t, int32_t, int32_t, int32_t)> soundCallback;
};

struct ModelBuildRequest {
    // The animation request for sequence animationId, told readyCallback once it is resolved;
    // its frame sounds go to soundCallback.
    static std::shared_ptr<AnimationRequest> Create(
        int32_t animationId, const std::function<void()>& readyCallback,
        const std::function<void(int32_t, int32_t, int32_t, int32_t)>& soundCallback);
};

}  // namespace mrv
