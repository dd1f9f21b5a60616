// The world view's character tile stacking: two passes per level over the players and NPCs.
#include <cstdint>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/WorldViewCharacters.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/CharacterEntity.h"

namespace mrv {

namespace {

// Levels 0 to 3 are visited; a character on another level keeps its suppressed flag as it was.
constexpr int32_t kStackLevels = 4;

// The world position of the character's scene node; false for a character without a node, which
// stands on no grid.
bool NodePosition(const CharacterEntity& character, Vector3& out)
{
    if (character.node == nullptr) return false;
    out = character.node->GetWorldPosition();
    return true;
}

// The footprint's first tile in window coordinates, whether the whole footprint lies inside.
struct WindowFootprint {
    int64_t x = 0;
    int64_t z = 0;
    bool inside = false;
};

// The player's tile lands at kWindowRadius on both axes. The differences are taken in 64 bits so
// that far-apart tiles cannot overflow, and the footprint's last tile is tested as well as its
// first because both passes index the window with every tile of it.
WindowFootprint ToWindow(const Vector3& at, int32_t size, StackTile playerTile)
{
    const StackTile corner = stacking::FootprintCorner(at.x, at.z, size);
    WindowFootprint f;
    f.x = int64_t(corner.x) - playerTile.x + stacking::kWindowRadius;
    f.z = int64_t(corner.z) - playerTile.z + stacking::kWindowRadius;
    const int64_t last = stacking::kWindowSide - 1;
    f.inside = f.x >= 0 && f.z >= 0 && f.x + size - 1 <= last && f.z + size - 1 <= last;
    return f;
}

// The narrowing to 32 bits loses nothing as long as the caller has already dropped footprints
// whose inside is false.
int32_t KeyOf(const WindowFootprint& f, int32_t dx, int32_t dz)
{
    return stacking::WindowKey(int32_t(f.x) + dx, int32_t(f.z) + dz);
}

}  // namespace

std::shared_ptr<PlayerEntity> WorldViewModule::LocalPlayerEntity() const
{
    if (m_players == nullptr || !m_localPlayerIndex) return nullptr;
    return m_players->Get(m_localPlayerIndex());
}

// First pass: each covered tile keeps the highest priority met and how many characters share it. A
// higher priority restarts the count at 1, so 3, 5, 5 on one tile end as priority 5, count 2.
void WorldViewModule::CollectTileStacks(CharacterEntity& character, int32_t level, StackTile playerTile)
{
    const int16_t p = character.pickPriority;
    if (character.level != level || p == -1 || character.stackedOnTop != 0) return;
    Vector3 at;
    if (!NodePosition(character, at) || !stacking::IsOnStackGrid(at.x, at.z, character.size)) return;
    const int32_t size = character.size;
    const WindowFootprint f = ToWindow(at, size, playerTile);
    if (!f.inside) {
        // Until the character update computes it again.
        character.pickPriority = -1;
        return;
    }
    for (int32_t dz = 0; dz < size; ++dz) {
        for (int32_t dx = 0; dx < size; ++dx) {
            const int32_t key = KeyOf(f, dx, dz);
            int16_t& top = m_stackTopPriority.At(key);
            if (top < p) {
                top = p;
                m_stackTopCount.At(key) = 1;
            } else if (top == p) {
                m_stackTopCount.At(key) += 1;
            }
        }
    }
}

// Second pass: suppresses characters until one holder of the top priority is left on a tile. With
// three equal single-tile characters the count runs 3, 2, 1: the first two visited are suppressed
// and the third stays visible.
void WorldViewModule::ResolveTileStacks(CharacterEntity& character, int32_t level, StackTile playerTile)
{
    if (character.level != level) return;
    const int16_t p = character.pickPriority;
    Vector3 at;
    // The position must be fetched first, since the grid test reads what it filled in.
    const bool onGrid = NodePosition(character, at) && stacking::IsOnStackGrid(at.x, at.z, character.size);
    // The queue entry is tested in this pass only. A character with another entry was still
    // counted and does not lower the count here, so an equal on its tile meets a count of 2 and is
    // suppressed beneath it.
    if (p == -1 || !onGrid || character.stackedOnTop != 0 ||
        &character.GetCurrentQueueEntry() != &CharacterEntity::DefaultQueueEntry()) {
        character.suppressed = 0;
        return;
    }
    const int32_t size = character.size;
    const WindowFootprint f = ToWindow(at, size, playerTile);
    if (!f.inside) {
        // Not counted by the first pass, which takes such a character's priority to -1.
        character.suppressed = 0;
        return;
    }
    if (size == 1) {
        const int32_t key = KeyOf(f, 0, 0);
        if (p != m_stackTopPriority.At(key)) {
            character.suppressed = 1;
            return;
        }
        int16_t& count = m_stackTopCount.At(key);
        if (count < 2) {
            character.suppressed = 0;
        } else {
            count -= 1;
            character.suppressed = 1;
        }
        return;
    }
    // One tile where this character alone still holds the top priority is enough to keep a larger
    // footprint visible.
    for (int32_t dz = 0; dz < size; ++dz) {
        for (int32_t dx = 0; dx < size; ++dx) {
            const int32_t key = KeyOf(f, dx, dz);
            if (m_stackTopPriority.At(key) == p && m_stackTopCount.At(key) < 2) {
                character.suppressed = 0;
                return;
            }
        }
    }
    // Hidden on every tile, so its share is withdrawn before the next character is resolved, and
    // only from tiles whose count included it.
    for (int32_t dz = 0; dz < size; ++dz) {
        for (int32_t dx = 0; dx < size; ++dx) {
            const int32_t key = KeyOf(f, dx, dz);
            if (m_stackTopPriority.At(key) == p) m_stackTopCount.At(key) -= 1;
        }
    }
    character.suppressed = 1;
}

// Returns false, with no flag changed, when there is no local player or its node is missing,
// because the window is centred on that player.
bool WorldViewModule::UpdateTileStacks()
{
    const std::shared_ptr<PlayerEntity> local = LocalPlayerEntity();
    if (!local) return false;
    Vector3 at;
    if (!NodePosition(*local, at)) return false;
    const StackTile playerTile = stacking::FootprintCorner(at.x, at.z, local->size);
    for (int32_t level = 0; level < kStackLevels; ++level) {
        m_stackTopPriority.Clear();
        m_stackTopCount.Clear();
        auto collect = [this, level, playerTile](const auto& character, int32_t) {
            CollectTileStacks(*character, level, playerTile);
        };
        auto resolve = [this, level, playerTile](const auto& character, int32_t) {
            ResolveTileStacks(*character, level, playerTile);
        };
        // Both collections must finish before anything is resolved, or the counts would be
        // incomplete. Since the last equal visited stays visible, an NPC outlasts a player of the
        // same priority on a single tile.
        ForEachActivePlayer(collect);
        ForEachActiveNpc(collect);
        ForEachActivePlayer(resolve);
        ForEachActiveNpc(resolve);
    }
    return true;
}

}  // namespace mrv
