// The per-view drawing of a scenery batch: the hide list of the view's passes, the ground
// decoration switch and the merged model's draw with the list as filter.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cassert>

#include "client/audio/SoundManager.h"
#include "client/config/records/LocType.h"
#include "client/renderer/core/RenderPass.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/scene/entities/EntityHighlight.h"
#include "core/math/Colour.h"
#include "core/math/Noise.h"
#include "core/time/FrameClock.h"
#include "client/scene/world/LocBatchEntity.h"
#include "client/scene/world/SceneTileQueries.h"
#include "client/scene/world/WorldScene.h"

namespace mrv {

namespace {

// Splits a batch's work between the tick and the view. Each tick, Update runs the sounds, folds
// the instances' highlight states into list A and the model's highlight blocks, puts the model on
// the frame's list and refreshes the emitters. Each view, Render has PrepareViewHides bring one of
// three hide lists up to date, then draws the model with a copy of it as filter. List A links the
// halves: Update writes its highlight bits, views write hide bits, and its changed byte tells the
// next Update to rebuild the emitter filter. Render also supplies the particle manager, without
// which Update makes no emitters.
constexpr uint32_t Bit(int n) { return 1u << n; }

// World units per tile. Tile coordinates and sound ranges are held in tiles and scaled by this
// where they are used.
constexpr int32_t kTileUnits = 512;
// The sound bus and type of the loops and of the random sounds.
constexpr int32_t kLoopBus = 15, kLoopType = 1;
constexpr int32_t kRandomBus = 14, kRandomType = 2;
// No storey is cut away at this level limit.
constexpr int32_t kNoLevelCut = EntityWorld::kAllLevelsVisible;
// The top level: nothing stands above it, so a limit there cuts nothing either.
constexpr int32_t kTopLevel = 3;

// A value in [low, high) from one step of the game's generator (low when the range is empty).
int32_t RandomBetween(int32_t low, int32_t high)
{
    // The 64-bit product keeps a wide range from overflowing before the shift. From 100 to 200, a
    // step of 16384 gives 100 + (100 * 16384 >> 15) = 150. A step is drawn even when the range is
    // empty.
    return low + int32_t((int64_t(high - low) * GameRandom::Next()) >> 15);
}

uint64_t FrameNowMs()
{
    return LocBatchEntity::s_clockMs ? LocBatchEntity::s_clockMs() : uint64_t(FrameClock::NowMs());
}

std::vector<InstanceHideList::Entry>::iterator LowerBound(std::vector<InstanceHideList::Entry>& entries, int32_t key)
{
    // Needs the entries sorted by key. The result is also the place where a missing key has to be
    // inserted to keep that order.
    return std::lower_bound(entries.begin(), entries.end(), key,
                            [](const InstanceHideList::Entry& e, int32_t k) { return e.key < k; });
}

InstanceHideList::Entry* FindEntry(std::vector<InstanceHideList::Entry>& entries, int32_t key)
{
    // The pointer handed back holds only until the next insertion into or erasure from the vector.
    const auto at = LowerBound(entries, key);
    return at != entries.end() && at->key == key ? &*at : nullptr;
}

}  // namespace

bool LocBatchEntity::UpdateSounds()
{
    if (SoundManager::Instance() == nullptr) return false;
    UpdateVoicePositions();
    for (const LocBatchSoundSource& s : soundSources) {
        if (s.loopSoundId < 0) continue;
        // The lookup goes by sound id alone, not by source, so sources with the same loop id are
        // not told apart here.
        SoundVoice* voice = FindVoice(s.loopSoundId);
        if (voice == nullptr) {
            const int32_t rate = RandomBetween(s.rateMin, s.rateMax);
            PlaySound(s.loopSoundId, s.volume, 1, s.innerRange * kTileUnits, s.extraRange * kTileUnits, s.position,
                      -1, kLoopBus, kLoopType, s.worldFilter, rate);
            continue;
        }
        // A voice that is starting or fading may pass through zero loudness. Without this
        // exception a loop fading in from silence would be stopped on its first updates.
        const bool settling =
            voice->hasSource && (voice->state == SoundVoice::kStateStarting || voice->state == SoundVoice::kStateFading);
        if (voice->gain * voice->currentVolume <= 0.0f && !settling) voice->state = SoundVoice::kStateStopped;
    }
    return true;
}

void LocBatchEntity::UpdateRandomSounds(int32_t tick)
{
    // A last tick of 0 means there was no earlier update, so the first call takes nothing off the
    // timers. Afterwards a step from tick 100 to 103 takes off 3.
    const int32_t delta = lastTickTime != 0 ? tick - lastTickTime : 0;
    lastTickTime = tick;
    // The two arrays are filled separately; a source without a timer of its own plays no random
    // sounds.
    const size_t count = std::min(soundSources.size(), soundTimers.Count());
    for (size_t i = 0; i < count; ++i) {
        const LocBatchSoundSource& s = soundSources[i];
        if (s.randomSoundIds.Empty()) continue;
        int32_t& timer = soundTimers[i];
        timer -= delta;
        if (timer > 0) continue;
        // The pick spans count - 1 ids: with two or more the last one is never taken.
        const int32_t ids = int32_t(s.randomSoundIds.Count());
        // A single id makes the range (0, 0), which gives index 0. The empty check above keeps the
        // upper end from becoming -1.
        const int32_t id = s.randomSoundIds[size_t(RandomBetween(0, ids - 1))];
        const int32_t rate = RandomBetween(s.rateMin, s.rateMax);
        PlaySound(id, s.volume, s.randomMode, s.innerRange * kTileUnits, (s.innerRange + s.extraRange) * kTileUnits,
                  s.position, 0, kRandomBus, kRandomType, s.worldFilter, rate);
        // The new interval replaces the timer and drops any overshoot, so a source plays at most
        // one sound per update. A timer of 2 after 5 ticks stands at -3, plays once and restarts
        // at the full interval.
        timer = RandomBetween(s.intervalMin, s.intervalMax);
    }
}

// Reduces many instance states to two model blocks: the strongest steady highlight sets the first,
// and the flashing instance with the lowest fade sets the second. The model must not be null;
// Update checks that before calling.
void LocBatchEntity::UpdateInstanceHighlights(int32_t tick)
{
    const HighlightStyle& style = GetHighlightStyle(LocEntity::kDefaultHighlightStyle);
    float best = 100000.0f, bestStrength = 0.0f, pulse = 0.0f, maxStrength = 0.0f;
    const LocBatchInstance* bestInstance = nullptr;
    // Takes only highlight bits away, so an entry that still hides its instance survives. The
    // entry may be erased here, so no pointer to it may be kept across the call.
    const auto clearBits = [this](int32_t key, uint8_t bits) {
        if (InstanceHideList::Entry* e = listA.Find(key)) {
            e->highlightBits = uint8_t(e->highlightBits & ~bits);
            listA.EraseIfEmpty(key);
        }
    };
    if (scene != nullptr && scene->Highlight().Enabled()) {
        const WorldHighlightSettings& settings = scene->Highlight();
        for (LocBatchInstance& instance : instances) {
            LocBatchInstanceEntity* e = instance.entity.get();
            if (e == nullptr) {
                clearBits(instance.key, 0xFF);
                continue;
            }
            // An instance without a definition, or one that can only be examined, gets no steady
            // highlight from its own value. A flash still shows, and the distance mode does not
            // look at this.
            const bool dimmed = e->definition == nullptr || e->definition->examineOnly;
            // The stamp has to be set before the highlight's own update, which then works with the
            // current tick in this mode.
            if (style.mode == kHighlightKeptHovered) e->highlight.tick = tick;
            e->highlight.Update(settings, tick, LocEntity::kTickSeconds);
            const float fade = e->highlight.fade;
            const bool flashing = fade != kNoHighlightPulse;
            float strength;
            if (style.mode == kHighlightNone) {
                strength = 0.0f;
            } else if (style.mode == kHighlightFadesWithDistance && !flashing) {
                strength = HighlightDistanceFactor(settings, e->highlight.distanceSquared);
            } else {
                strength = (flashing ? 1.0f : (dimmed ? 0.0f : 1.0f)) * e->highlight.value;
            }
            if (strength <= 0.0f) {
                clearBits(instance.key, 0xFF);
            } else if (flashing) {
                const float v = std::max(0.0f, fade * 0.5f);
                if (v < best) {
                    // Just one instance holds the flash bit through this branch: the former best
                    // gives it up before the new one takes over. bestInstance points into
                    // instances, so insertions into the list do not disturb it.
                    if (bestInstance != nullptr) clearBits(bestInstance->key, kHighlightFlash);
                    listA.FindOrInsert(instance.key).highlightBits |= kHighlightFlash;
                    bestInstance = &instance;
                    best = v;
                    bestStrength = strength;
                    // A triangle over the fade: 0.4 gives 0.4, 1 gives the peak of 1, and 1.5
                    // gives 0.5 on the way back down.
                    pulse = fade < 1.0f ? std::max(0.0f, fade) : 2.0f - fade;
                } else {
                    listA.FindOrInsert(instance.key).highlightBits |= kHighlighted;
                }
            } else {
                clearBits(instance.key, kHighlightFlash);
                listA.FindOrInsert(instance.key).highlightBits |= kHighlighted;
                // All steady instances share one colour block, so the strongest of them decides
                // its opacity.
                maxStrength = std::max(maxStrength, strength);
            }
        }
    }
    static constexpr float kNone[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // With flashing instances alone, the first block takes the flash's strength instead of going
    // dark.
    const float strength = maxStrength != 0.0f ? maxStrength : bestStrength;
    // The opacity is strength * (k + 0.2): at full strength 0.83 with an outline width and 0.5
    // without one.
    const float k = style.width != 0.0f ? 0.63f : 0.3f;
    if (strength <= 0.0f) {
        // The blocks are cleared only while their opacity is still above 0, so an unlit batch does
        // not rewrite them each tick.
        if (model->highlightColour[3] > 0.0f) model->SetHighlight(kNone, 0.0f);
        if (model->secondHighlightColour[3] > 0.0f) model->SetSecondHighlight(kNone, 0.0f);
        return;
    }
    const float batch[4] = {style.colour[0], style.colour[1], style.colour[2], strength * (k + 0.2f)};
    model->SetHighlight(batch, style.width);
    if (bestInstance != nullptr) {
        const ColourF hsl = RgbToHsl(style.colour[0], style.colour[1], style.colour[2]);
        // The pulse moves the lightness towards 0.85: from 0.45, half a pulse gives 0.65 and a
        // full one 0.85. The width below grows alongside, up to double.
        const ColourF rgb = HslToRgb(hsl.a, hsl.b, hsl.c + (0.85f - hsl.c) * pulse);
        const float flash[4] = {rgb.a, rgb.b, rgb.c, (k + 0.2f) * bestStrength};
        model->SetSecondHighlight(flash, (pulse + 1.0f) * style.width);
    } else if (model->secondHighlightColour[3] > 0.0f) {
        model->SetSecondHighlight(kNone, 0.0f);
    }
}

void LocBatchEntity::Update(uint64_t, int32_t tick, const Matrix4x4& worldTransform)
{
    UpdateSounds();
    UpdateRandomSounds(tick);
    if (model != nullptr) {
        UpdateInstanceHighlights(tick);
        if (scene != nullptr && !instances.empty()) {
            // The centre of the first instance's footprint, in world units.
            const LocBatchInstance& first = instances.front();
            // Half a tile per unit of size leads to the middle: tile 10 with size 3 gives 5120 +
            // 768 = 5888, which is 11.5 tiles.
            const float x = float(first.tileX * kTileUnits + first.sizeX * (kTileUnits / 2));
            const float z = float(first.tileZ * kTileUnits + first.sizeZ * (kTileUnits / 2));
            SHIrradianceTerms terms;
            // Written to a local first, so a failed lookup leaves the model with its previous
            // irradiance.
            if (scene->GetEnvironmentAt(x, z, FrameNowMs(), terms)) model->irradiance = terms;
        }
        FrameCharacterModels().push_back(model);
        if (!model->emitterPoints.empty()) {
            // The byte starts at 1, so the first update with emitters builds the filter. Later
            // ones reuse it until a change to list A raises the byte again.
            if (listA.changed != 0) {
                listA.changed = 0;
                // Works on a copy, because instances with their emitters turned off are hidden
                // from the emitters only; marking them in list A would hide their geometry too.
                emitterFilter = listA.entries;
                for (const LocBatchInstance& instance : instances) {
                    if (instance.emittersEnabled != 0) continue;
                    InstanceHideList::Entry* e = FindEntry(emitterFilter, instance.key);
                    // Inserting at the lower bound keeps the copy sorted for the searches that
                    // follow, and the new pointer replaces one the insertion could have
                    // invalidated.
                    if (e == nullptr) e = &*emitterFilter.insert(LowerBound(emitterFilter, instance.key),
                                                                 InstanceHideList::Entry{instance.key, 0, 0});
                    e->hideBits = 1;
                }
            }
            thread_local RunVisibilityList runs;
            runs.clear();
            for (const InstanceHideList::Entry& e : emitterFilter) {
                runs.push_back(RunVisibilityEntry{e.key, uint8_t(e.hideBits != 0 ? 1 : 0), e.highlightBits});
            }
            // The manager is null until the first Render, so a batch that was never drawn makes no
            // emitters.
            if (particles != nullptr) model->UpdateEmitters(*particles, emitterRenderables, worldTransform, nullptr, &runs, false);
        }
    }
    if (node != nullptr) node->SetSizeCulled(emitterRenderables.Empty());
}

void LocBatchEntity::SetHighlight(bool on)
{
    if (model != nullptr) model->SetRenderableFlag8(on);
    SetEmitterHighlight(emitterRenderables, on);
}

bool LocBatchEntity::HasHighlight() const
{
    if (model != nullptr && model->HasRenderableFlag8()) return true;
    return HasEmitterHighlight(emitterRenderables);
}

float HighlightDistanceFactor(const WorldHighlightSettings& settings, float d2)
{
    // Both limits are compared as squares, so the root is taken only for distances that need it.
    if (d2 == 0.0f || d2 >= settings.maxDistanceSquared) return 0.0f;
    const float d = std::sqrt(d2);
    const float start = settings.nearDistance;
    // With a near distance of 1000, distance 500 gives 0.5 * 0.4 + 0.6 = 0.8. Past the fade start,
    // 1400 gives 1 - 0.4 = 0.6. The zero test guards the division.
    if (d2 <= settings.fadeStartDistanceSquared) return start != 0.0f ? d / start * 0.4f + 0.6f : 1.0f;
    return 1.0f - std::min((d - start) * 0.001f, 1.0f);
}

InstanceHideList* LocBatchEntity::ListForPasses(uint32_t f)
{
    // The order of the tests decides for mixed masks: passes 0, 1, 2 and 7 win over 5, and 5 wins
    // over 4 and 8.
    if ((f & (Bit(0) | Bit(1) | Bit(2) | Bit(7))) != 0) return &listB;
    if ((f & Bit(5)) != 0) return &listC;
    if ((f & (Bit(4) | Bit(8))) != 0) return &listA;
    return nullptr;
}

void LocBatchEntity::BuildFilter(const InstanceHideList& list, RunVisibilityList& out)
{
    out.clear();
    out.reserve(list.entries.size());
    for (const InstanceHideList::Entry& e : list.entries) {
        if (e.hideBits == 0 && e.highlightBits == 0) continue;
        out.push_back(RunVisibilityEntry{e.key, uint8_t(e.hideBits != 0 ? 1 : 0), e.highlightBits});
    }
}

void LocBatchEntity::Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4&, RenderViewDesc& view,
                            EffectBlockSet& effects)
{
    // The hide lists are not locked: views of one frame fill their queues one at a time.
    static std::atomic<const LocBatchEntity*> drawing{nullptr};
    [[maybe_unused]] const LocBatchEntity* previous = drawing.exchange(this);
    assert(previous != this && "two views draw one batch at once");
    struct Release {
        // Runs on every way out, the jumps to the emitters included, so the next view of this
        // batch does not trip the assertion.
        ~Release() { drawing.store(nullptr); }
    } release;

    const uint32_t f = view.passMask;
    if (model != nullptr && node != nullptr) {
        // Skips the model only; the emitters are still submitted after the jump.
        if ((f & (Bit(0) | Bit(1))) != 0 && (castsShadows == 0 || loadState > 2)) goto emitters;
        if ((f & Bit(2)) != 0) {
            if (skipPass2 != 0) goto emitters;
            // The search sets the shown flag and answers whether that is final; until then it
            // is asked again and the flag keeps its last value.
            if (nearCheckDone == 0) nearCheckDone = scene != nullptr && scene->FindNearbyFlaggedLoc(*this) ? 1 : 0;
            if (!nearFlaggedScenery) goto emitters;
        }
        int32_t overviewLevel = kNoLevelCut;
        if ((f & Bit(5)) != 0) {
            const RenderPass* overview = view.FindPass(5);
            if (overview != nullptr) overviewLevel = overview->LevelLimit();
        }
        const InstanceHideList* list = PrepareViewHides(f, overviewLevel);
        const RunVisibilityList* filter = nullptr;
        if (list != nullptr) {
            // The draws read it when their set records, after every batch of the view has filled.
            RunVisibilityList& runs = DrawFilterFor(slots);
            // A copy is needed because another view may change the same hide list while this
            // view's draws are still queued.
            BuildFilter(*list, runs);
            filter = &runs;
        }
        model->SetWorldTransform(node->GetWorldTransform());
        model->Render(slots, renderer, view, effects, filter);
    }
emitters:
    // The systems' manager is the renderer's; the next update makes and moves the emitters.
    particles = &renderer.Particles();
    for (size_t i = 0; i < emitterRenderables.Size(); ++i) emitterRenderables[i]->Submit(slots, renderer, view, effects);
}

RunVisibilityList& LocBatchEntity::DrawFilterFor(const RenderPassSlot* slots)
{
    for (DrawFilter& f : drawFilters) {
        if (f.set == slots) return *f.runs;
    }
    // Each filter sits in its own allocation, so queued draws keep valid pointers when the vector
    // grows. A set met again gets its old storage back.
    drawFilters.push_back(DrawFilter{slots, std::make_unique<RunVisibilityList>()});
    return *drawFilters.back().runs;
}

const InstanceHideList* LocBatchEntity::PrepareViewHides(uint32_t f, int32_t overviewLevel)
{
    InstanceHideList* list = ListForPasses(f);
    if (list == nullptr) return nullptr;
    const bool entityEffects = (f & (Bit(4) | Bit(8))) != 0 && list == &listA;
    bool changed = false;
    // The roof area replaces the level cut while it is active. Both drive the same bit 0x02 and
    // judge each instance anew, so going from one to the other leaves no stale bits.
    if ((f & (Bit(4) | Bit(8))) != 0 && scene != nullptr && scene->hiddenArea.active) {
        // The roof area: what this frame's tile stamps cover is left out.
        const TileVisibilityGrid* window = scene->hiddenArea.tiles;
        const bool inUse = (window != nullptr && window->count > 0) || scene->hiddenArea.markedTiles > 0;
        // Once the stamps are gone, a list that is still dirty gets one more pass to clear its
        // bits; after that the loop is skipped.
        if (inUse || list->dirty != 0) {
            list->dirty = 0;
            for (LocBatchInstance& instance : instances) {
                const bool stamped = IsRoofHidden(instance);
                if (stamped) list->dirty = 1;
                // The call stands left of the || on purpose: the other way round, the first change
                // would short-circuit it for all later instances.
                changed = SetTileHidden(*list, instance, stamped, entityEffects) || changed;
            }
        }
    } else if ((f & (Bit(0) | Bit(1))) == 0) {
        int32_t limit = kNoLevelCut;
        if (list == &listA) {
            // The level the scene's render shows.
            limit = scene != nullptr && scene->visibleLevelLimit < kTopLevel ? scene->visibleLevelLimit : kNoLevelCut;
        } else if ((f & Bit(5)) != 0) {
            limit = overviewLevel;
        }
        // Nothing to hide and nothing hidden: no per-instance work.
        if (limit != kNoLevelCut || list->dirty != 0) {
            for (LocBatchInstance& instance : instances) {
                const bool cut = IsLevelCut(instance, limit);
                if (cut) list->dirty = 1;
                changed = SetTileHidden(*list, instance, cut, entityEffects) || changed;
            }
            // Dirty is dropped only after a pass without a limit, which has cleared bit 0x02 from
            // every instance.
            if (limit == kNoLevelCut) list->dirty = 0;
        }
    }
    if (changed) list->changed = 1;

    // The cast gives null for a null scene or one of another kind, and the switch then counts as
    // off.
    const auto* world = dynamic_cast<const WorldScene*>(scene.get());
    const bool hideDecor = (world != nullptr && world->hideGroundDecor) || (f & Bit(5)) != 0;
    // Each list remembers the switch state it was last brought to, so the instances are walked
    // only when that flips.
    if (uint8_t(hideDecor) != list->switchState) {
        for (LocBatchInstance& instance : instances) {
            if (instance.groundDecor == 0) continue;
            if (hideDecor) {
                InstanceHideList::Entry& e = list->FindOrInsert(instance.key);
                const uint8_t before = e.hideBits;
                e.hideBits |= kHideGroundDecor;
                if ((before & kHideGroundDecor) == 0 && list == &listA) {
                    list->changed = 1;
                    if (LocBatchInstanceEntity* entity = instance.entity.get()) {
                        SyncEntityHideBytes(*entity, e.hideBits);
                        // Offsets are withdrawn only when this is the first hide bit; an instance
                        // already hidden for another reason has given them up.
                        if (before == 0) MoveEntityHeightOffsets(*entity, -1);
                    }
                }
            } else {
                ClearHideBits(*list, instance, kHideGroundDecor);
            }
        }
        list->switchState = uint8_t(hideDecor);
    }
    // A set dirty byte stands for tile-hidden entries and the switch for ground decoration, so the
    // scan below looks only for removed and highlighted ones.
    bool needsFilter = hideDecor || list->dirty != 0;
    for (const InstanceHideList::Entry& e : list->entries) {
        if ((e.hideBits & kHideRemoved) != 0 || e.highlightBits != 0) needsFilter = true;
    }
    return needsFilter ? list : nullptr;
}

bool LocBatchEntity::SetTileHidden(InstanceHideList& list, LocBatchInstance& instance, bool hidden,
                                   bool entityEffects)
{
    if (hidden) {
        InstanceHideList::Entry& e = list.FindOrInsert(instance.key);
        const uint8_t before = e.hideBits;
        if ((before & kHideTileHidden) != 0) return false;
        e.hideBits = uint8_t(before | kHideTileHidden);
        if (entityEffects) {
            if (LocBatchInstanceEntity* entity = instance.entity.get()) {
                SyncEntityHideBytes(*entity, e.hideBits);
                // The offsets go once, with the first hide bit.
                if ((before & kAllHideBits) == 0) MoveEntityHeightOffsets(*entity, -1);
            }
        }
        return true;
    }
    InstanceHideList::Entry* e = list.Find(instance.key);
    if (e == nullptr || (e->hideBits & kHideTileHidden) == 0) return false;
    e->hideBits = uint8_t(e->hideBits & ~kHideTileHidden);
    // Read before EraseIfEmpty, which may destroy the entry that e points to.
    const uint8_t after = e->hideBits;
    list.EraseIfEmpty(instance.key);
    if (entityEffects) {
        if (LocBatchInstanceEntity* entity = instance.entity.get()) {
            SyncEntityHideBytes(*entity, after);
            // Offsets return only with the last hide bit: 0x02 going to 0 restores them, while
            // 0x03 going to 0x01 leaves them withdrawn.
            if ((after & kAllHideBits) == 0) MoveEntityHeightOffsets(*entity, 1);
        }
    }
    return true;
}

bool LocBatchEntity::IsRoofHidden(const LocBatchInstance& instance) const
{
    if (instance.level == -1 || scene == nullptr) return false;
    const TileVisibilityGrid* window = scene->hiddenArea.tiles;
    const auto stamped = [&](int32_t x, int32_t z) {
        // The window's grid, when there is one, is asked instead of the scene's own stamps.
        return window != nullptr ? window->IsTileHidden(instance.level, x, z)
                                 : scene->IsTileHidden(instance.level, x, z);
    };
    // For everything but shapes 10 and 11 wider than one tile, this first tile settles the answer.
    if (stamped(instance.tileX, instance.tileZ)) return true;
    const bool wall = instance.shape == 10 || instance.shape == 11;
    const bool wide = (instance.sizeX >= 2 && instance.sizeZ >= 1) || (instance.sizeX == 1 && instance.sizeZ >= 2);
    if (!wall || !wide) return false;
    for (int32_t dz = 0; dz < instance.sizeZ; ++dz) {
        for (int32_t dx = 0; dx < instance.sizeX; ++dx) {
            if (stamped(instance.tileX + dx, instance.tileZ + dz)) return true;
        }
    }
    return false;
}

bool LocBatchEntity::IsLevelCut(const LocBatchInstance& instance, int32_t limit) const
{
    // A cut needs a level above the limit and a cutLevel at or above it. At limit 1, level 2 with
    // cutLevel 2 goes on to the flags; level 1, or a cutLevel of 0, is kept.
    if (instance.cutLevel == -1 || instance.level <= limit || instance.cutLevel < limit || scene == nullptr) {
        return false;
    }
    const auto flagsAt = [this, &instance](int32_t x, int32_t z) {
        // Squares are 64 tiles wide: tile 3205 lies in square 50 at local tile 5. Negative
        // coordinates have no square.
        const SquareGround* square = x >= 0 && z >= 0 ? scene->SquareAtGrid(x >> 6, z >> 6) : nullptr;
        const int32_t flags = square != nullptr ? square->GetTileFlags(instance.level, x & 63, z & 63) : 0;
        // As a bit pattern -1 has every bit set and would pass for flag 0x08, so it is turned into
        // no flags, like a missing square.
        return flags == -1 ? 0 : flags;
    };
    int32_t flags = flagsAt(instance.tileX, instance.tileZ);
    if ((instance.shape == 10 || instance.shape == 11) && instance.sizeX > 0) {
        for (int32_t dz = 0; dz < std::max(instance.sizeZ, 1); ++dz) {
            // The flags are combined with AND, so one footprint tile without 0x08 is enough to cut
            // the whole instance: 0x08 & 0x00 leaves 0.
            for (int32_t dx = 0; dx < instance.sizeX; ++dx) flags &= flagsAt(instance.tileX + dx, instance.tileZ + dz);
        }
    }
    return (flags & 0x08) == 0;
}

}  // namespace mrv
