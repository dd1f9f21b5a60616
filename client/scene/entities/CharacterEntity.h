// The common base of the characters (NPCs and players): a logical position on the tile grid
// with a render position that glides between ticks, a movement queue, forced moves and
// teleports, a facing driven by a turn controller, the embedded model component with the
// action request and the movement animations of the character's movement set, an overhead
// text, a ground tilt, a timed tint, a variable store and timed entries. World units are 1/512
// of a tile; a tick is one 20 ms logic tick. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/scene/entities/CharacterModelComponent.h"
#include "client/scene/entities/CharacterMover.h"
#include "client/scene/entities/CharacterVarDomain.h"
#include "client/scene/entities/EffectEntity.h"
#include "client/scene/entities/OverheadChat.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/state/SimpleVarDomain.h"
#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class AnimSequenceType;
class AssetWorkerPool;
class DefinitionManager;
class EntityWorld;
class Model;
class MoveAnimSetType;
class Texture2D;

// The world view as characters see it: the current world scene (the map-square set), empty
// while there is none.
struct CharacterWorldView {
    std::shared_ptr<EntityWorld> currentScene;
};

// The per-character store of timed overhead entries (markers and bars); TimedEntrySlots
// implements it.
class TimedEntries {
public:
    virtual ~TimedEntries() = default;
    virtual void Init(DefinitionManager* definitions) = 0;
    virtual void AddEntry(DefinitionManager* definitions, int32_t type, int32_t value, int32_t type2, int32_t value2,
                          int32_t tick, int32_t delay) = 0;
    virtual void AddBarEntry(DefinitionManager* definitions, int32_t barType, int32_t startTick, int32_t startValue,
                             int32_t targetValue, int32_t transitionTicks) = 0;
    virtual void RemoveBarType(int32_t barType) = 0;
    // Whether the first bar list holds an entry that started at or before tick.
    virtual bool FirstBarStarted(int32_t tick) const = 0;

    // Makes the store of a character; when empty, characters make TimedEntrySlots.
    static inline std::function<std::unique_ptr<TimedEntries>()> s_factory;
};

// The models the entity updates of this tick placed, in the order they were updated: the world
// tick empties the list at its start, the world view animates them (their fade and pose) before
// it draws.
std::vector<std::shared_ptr<Model>>& FrameCharacterModels();

// What a subclass hands the character at creation.
struct CharacterCreation {
    AssetWorkerPool* frameSource = nullptr;
    DefinitionManager* definitions = nullptr;
    CharacterWorldView* worldView = nullptr;
    void* renderContext = nullptr;
    uint32_t index = 0;
    // Nanoseconds of the client's clock; the animation clock when empty.
    std::function<uint64_t()> clock;
};

// A step forced to exact ticks: ticks -1 when none.
struct ForcedMove {
    int32_t startLevel = 0;
    float startX = 0.0f, startY = 0.0f, startZ = 0.0f;
    int32_t endLevel = 0;
    float endX = 0.0f, endY = 0.0f, endZ = 0.0f;
    int32_t startTick = -1;
    int32_t endTick = -1;
    float angle = 0.0f;
};

// A point of the render glide: time in nanoseconds and position.
struct GlidePoint {
    uint64_t time = 0;
    double x = 0.0, y = 0.0, z = 0.0;
};

// The movement animations of a movement set: a group per speed of forward, back, side A, side
// B and the two turn ids (-1 none).
struct MoveAnimGroup {
    int32_t forward = -1, back = -1, sideA = -1, sideB = -1;
    int32_t turn[2] = {-1, -1};
};

// The fields of a movement set the characters read, named.
struct MoveAnimSetView {
    int32_t turnInPlace[2] = {-1, -1};
    MoveAnimGroup walk, run, crawl;
    int32_t height = -1;
    int32_t tiltWidth = 0, tiltLength = 0;  // world units
    int32_t maxPitch = 0, maxRoll = 0;      // 16384ths of a turn

    static MoveAnimSetView Of(const MoveAnimSetType& set);
};

class CharacterEntity : public SceneEntity, public IDeviceListener {
public:
    static constexpr int32_t kTickMs = 20;
    static constexpr uint64_t kTickNs = 20000000;
    static constexpr float kHeightAboveGround = 5.0f;
    static constexpr float kSnapDistance = 256.0f;
    static constexpr float kTeleportWalkDistance = 4096.0f;
    static constexpr int32_t kFadeInMs = 300;
    static constexpr int32_t kHeadIcons = 8;
    static constexpr int32_t kDefaultHeight = 200;
    static constexpr int32_t kEffectSlots = 5;

    CharacterEntity(const CharacterCreation& creation, SceneNode* sceneNode, std::shared_ptr<EntityWorld> sharedResource,
                    int32_t kind, int32_t level);
    ~CharacterEntity() override;

    // SceneEntity.
    bool IsPickable() const override { return true; }
    bool IntersectsRay(const Vector3& from, const Vector3& to) override;
    float GetLoadProgress() const override;
    void SetPosition(float x, float y, float z) override;
    const Vector3* GetPosition() const override { return &position; }
    void SetHeight(float y) override { position.y = y; }
    Vector3 GetInterpolatedPosition() const override;
    void Update(uint64_t clock, int32_t tick, const Matrix4x4& worldTransform) override;
    void SetHighlight(bool on) override { modelComponent.SetHighlight(on); }
    bool HasHighlight() const override { return modelComponent.HasHighlight(); }
    void Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4& worldTransform,
                RenderViewDesc& view, EffectBlockSet& effects) override;
    // A drawn character's bounds as its screen rectangle and circle; on the view's level it
    // joins the view's pickable list.
    void UpdateScreenBounds(RenderView* view, const Matrix4x4& worldTransform) override;
    int32_t GetHeight() const override;
    void OnRemove() override;
    int32_t GetPickPriority() const override { return pickPriority; }
    int32_t GetIndex() const override { return int32_t(index); }
    bool IsVisible() const override;

    // What the overhead overlay reads: the overlay priority (-1: no overlays), the height its
    // texts stand above the position, whether its chat text is hidden and the bar sprite set (0
    // for NPCs, 1 for players); GetHeadIcons below.
    int16_t GetOverlayPriority() const { return pickPriority; }
    int32_t GetOverheadHeight() const { return GetHeight(); }
    bool IsOverheadTextHidden() const { return IsOverheadTextSuppressed(); }
    int32_t GetBarSetIndex() const { return IsPlayerCharacter() ? 1 : 0; }

    // Character operations.
    virtual bool TickUpdate(int32_t tick, bool flag, uint64_t flags);
    // The emitter's sound update when the sound manager exists; false without one.
    virtual bool UpdateCharacterSounds();
    virtual bool IsHiddenFromView() const { return false; }
    virtual bool IsHiddenFromViewSoft() const { return false; }
    virtual int16_t ComputePickPriority(int32_t /*tick*/, uint64_t /*flags*/) { return -1; }
    virtual void RefreshHeadIcons(void* spriteCache) = 0;
    virtual bool IsOverheadTextSuppressed() const { return false; }
    virtual void SetOverheadText(const std::string& text, int32_t colour, int32_t effect) = 0;
    virtual bool UsesSmoothMovement() const { return false; }
    virtual void Teleport(const MoveStepEntry& destination, bool force);
    virtual void JumpToStep(int32_t tick, const MoveStepEntry& step, bool force);
    virtual bool ShouldFace() const { return IsVisible(); }
    virtual bool MoveStep(int32_t tick);
    virtual bool IsPlayerCharacter() const { return false; }
    virtual bool GetStateFlagA() const { return false; }
    virtual bool GetStateFlagB() const { return false; }
    virtual void ResetModel();
    // Ready, Pending or Missing; the request holds the model or its build.
    virtual const ArchiveStatus* GetBodyModel(AssetRequestHandle& request) = 0;
    virtual const ArchiveStatus* GetHeadModel(AssetRequestHandle& request) = 0;
    virtual void ApplySlotOverrides(const AnimSequenceType& sequence) = 0;
    virtual void ClearSlotOverrides() = 0;
    virtual bool IsAwaitingDefinition() const = 0;
    virtual int32_t GetMoveAnimSetId() const { return moveAnimSetId; }
    virtual bool CanAnimateNow() const { return true; }
    // ids: stationary, crawl, walk, run; delay in ticks.
    virtual void SetActionAnimation(const std::array<int32_t, 4>& ids, int32_t delay, bool keepQueue,
                                    int32_t startTick, int32_t syncTick);
    virtual int32_t NeedsAnimationReload() const { return 0; }
    virtual void ApplyModelBounds() = 0;
    virtual void AttachToScene(SceneNode* sceneNode, const std::shared_ptr<EntityWorld>& worldScene);
    virtual bool UpdateHighlightColour(int32_t /*tick*/) { return false; }
    virtual void UpdateHighlightMarks() {}

    // IDeviceListener.
    void OnDeviceLost() override { ResetModel(); }
    void OnDeviceReset(int32_t phase) override
    {
        if (phase == 0) ResetModel();
    }

    void Tick(int32_t tick);
    void QueueStep(const MoveStepEntry& destination, const MoveSpeed* speed, bool keepEffects);
    // Slots 0..4; other indexes are ignored (a given effect then goes back to its pool). The
    // old effect goes back to its pool.
    void SetEffectSlot(PooledUnique<EffectEntity> effect, int32_t slot);
    void ClearEffectSlot(int32_t slot);
    void ClearEffects();
    // The effect in a slot, null when empty or out of range.
    EffectEntity* GetEffectSlot(int32_t slot) const;
    void SetForcedMove(int32_t startDx, int32_t startDz, int32_t endDx, int32_t endDz, int32_t startLevelDelta,
                       float angle, int32_t endLevelDelta, int32_t startDelay, int32_t endDelay, int32_t now);
    void SetOverheadTextUntil(const std::string& text, int32_t colour, int32_t effect, uint64_t expiryMs);
    // The text, or null when suppressed or without an expiry.
    const std::string* GetOverheadText() const;
    int32_t SetTint(uint32_t startTick, uint32_t endTick, uint32_t packedColour, int32_t strength);
    void SetSize(int32_t newSize);
    void SetMoveAnimSetId(int32_t id);
    void SetFacingNow(float angle);
    // Level and tile of position, minus half the size unless exact.
    MoveStepEntry GetStepTile(bool exact) const;
    MoveStepEntry GetDestinationTile() const;
    MoveStepEntry GetDestination() const;
    const MoveSpeed* GetDestinationSpeed() const;
    // The last step of the movement queue, or the shared default entry while it is empty.
    const MoveStepEntry& GetCurrentQueueEntry() const;
    static const MoveStepEntry& DefaultQueueEntry();
    bool IsOffTileCentre() const;
    const Matrix4x4& GetTiltedTransform();
    void RefreshRenderTransform();
    void InitTimedEntries();
    void AddTimedEntry(int32_t type, int32_t value, int32_t type2, int32_t value2, int32_t tick, int32_t delay);
    void StartTimedEntry(int32_t barType, int32_t startTick, int32_t startValue, int32_t targetValue,
                         int32_t transitionTicks);
    void RemoveTimedEntry(int32_t barType);
    // The name as chat and menus show it: name (usePlainName) or listName, put in place of the
    // "<name>" marker of titleTemplate; the bare name without a title or a marker.
    std::string GetTitledName(bool usePlainName) const;
    // Picks and requests the movement-layer animation for a step's kind and angle.
    void ChooseMovementAnimation(const MoveSpeed* kind, float angle);
    // The model component's stop callback (see the .cpp).
    void OnActionSequenceStopped(int32_t sequenceId);
    // The glided render position at a time (nanoseconds).
    Vector3 GlidedPosition(uint64_t now) const;
    uint64_t Now() const { return clock(); }
    bool ForcedMoveActive(int32_t tick) const;
    const MoveAnimSetType* MoveAnimSet();

    std::weak_ptr<CharacterEntity> self;
    void* renderContext = nullptr;
    AssetWorkerPool* frameSource = nullptr;
    DefinitionManager* definitions = nullptr;
    CharacterWorldView* worldView = nullptr;
    uint32_t index = 0;
    std::string name;
    std::string listName;
    std::string titleTemplate;
    int64_t titleNamePos = 0;
    SimpleVarDomain variables;
    // The face scripts and other readers get over variables.
    CharacterVarDomain variableDomain{variables};
    // Model builds the character still waits for; counted down by the model's callback.
    int32_t pendingBuilds = 0;
    // One build fewer, not below 0; the count left.
    int32_t CountDownPendingBuilds()
    {
        if (pendingBuilds > 0) --pendingBuilds;
        return pendingBuilds;
    }
    // Hands the model component the count-down bound to this character (the constructor and
    // each appearance update do).
    void RegisterBuildCountDown();
    int64_t lastUpdate = 0;
    int32_t currentTick = 0;
    int32_t size = 1;
    int32_t fadeDuration = 300;
    uint8_t fadeInPending = 0;
    struct Tint {
        float red = 0.0f, green = 0.0f, blue = 0.0f, strength = 0.0f;
        uint32_t startTick = 0, endTick = 0;
    } tint;
    CharacterTurnState turnState;
    std::unique_ptr<CharacterMover> mover;
    Vector3 position;
    GlidePoint renderStart, renderEnd;
    int32_t movesPending = 0;
    std::vector<int32_t> actionAnimation;
    CharacterModelComponent modelComponent;
    Matrix4x4 tiltTransform;
    uint8_t tiltDirty = 0;
    Matrix4x4 tiltedWorldTransform;
    uint8_t tiltedValid = 0;
    int16_t pickPriority = -1;
    uint8_t suppressed = 1;
    uint8_t stackedOnTop = 0;
    ForcedMove forcedMove;
    struct HeadIcon {
        Texture2D* texture = nullptr;
        std::shared_ptr<void> handle;
    };
    std::array<HeadIcon, kHeadIcons> headIcons;
    const std::array<HeadIcon, kHeadIcons>& GetHeadIcons() const { return headIcons; }
    std::unique_ptr<TimedEntries> timedEntries;
    OverheadChatMessage overheadText;
    int32_t moveAnimSetId = -1;
    std::shared_ptr<MoveAnimSetType> moveAnimSet;
    uint8_t modelDirty = 1;
    uint8_t resumeAction = 0;
    uint8_t positionChanged = 1;
    uint8_t tiltActive = 0;
    std::array<PooledUnique<EffectEntity>, kEffectSlots> effectSlots;

protected:
    friend class CharacterModelComponent;
    // The records the character reads, from the definitions; tests hand in decoded ones.
    virtual std::shared_ptr<AnimSequenceType> FetchSequence(int32_t id) const;
    virtual std::shared_ptr<MoveAnimSetType> FetchMoveAnimSet(int32_t id) const;

private:
    EntityWorld* CurrentScene() const;
    float GroundHeightAt(int32_t onLevel, float x, float z) const;
    // Ground + 5 on a level, one level higher over a bridge tile below level 3; 0 without ground.
    float ForcedHeight(int32_t onLevel, float x, float z) const;
    // The movement mode of the action layer's current or pending sequence for movesPending; -1
    // without a sequence.
    int32_t ActionMovementMode() const;
    void RefreshTilt();
    void StepFacing(bool moving);
    void WriteRotation(const Quaternion& rotation);
    // A pending cancel-on-move action is dropped and a stationary-mode-1 action stopped; true
    // when either happened.
    bool CancelActionOnMove();
    int32_t SequencePriority(int32_t id) const;
    void RequestActionEntry(const MoveSpeed* kind);
    void ApplyModelEnvironment(Model& model);
    // TickUpdate's pass over the effect slots: ticks, hides and drops them.
    void TickEffectSlots(int32_t tick);

    std::function<uint64_t()> clock;
    std::shared_ptr<Model> lastDisplayed;
};

}  // namespace mrv
