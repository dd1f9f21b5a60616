// Seam bone labels: every mesh-part vertex takes the bone label of the first vertex found at
// exactly its position, through a position set whose nodes come from the thread's own pool.
#include "client/renderer/models/ModelSeamLabels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelMergeSupport.h"
#include "heap/SmallBlockPool.h"

namespace mrv {

namespace {

// Marks a position whose first vertex follows no bone. It shares the 16-bit range of real labels,
// so no bone label may have the value 65535.
constexpr uint16_t kNoLabel = 0xFFFF;
// Highest local bone id a merge may hand out; a part whose next free id is past it gets no new
// labels.
constexpr uint8_t kLastBoneId = 55;

// The first two counters count a thread's whole node store, not the pools inside it: a thread that
// grew to three pools still counts once.
std::atomic<size_t> g_poolsAlive{0};
std::atomic<size_t> g_poolsMade{0};
std::atomic<size_t> g_mergeCalls{0};

// Three floats, the label, two bytes of padding and the pointer come to 24 bytes, exactly one pool
// block. A new field would break the size check below.
struct SeamNode {
    float x, y, z;
    uint16_t label;
    SeamNode* next;
};
static_assert(sizeof(SeamNode) == kSeamNodeBytes);

// The thread's node store: pools of 4352 blocks, the first made on the thread's first merge and
// more only while a merge needs more nodes at once; all go when the thread ends.
class SeamNodePool {
public:
    SeamNodePool()
    {
        AddPool();
        g_poolsAlive.fetch_add(1);
        g_poolsMade.fetch_add(1);
    }
    ~SeamNodePool()
    {
        for (std::unique_ptr<SmallBlockPool>& pool : m_pools) pool->Destroy();
        g_poolsAlive.fetch_sub(1);
    }
    SeamNodePool(const SeamNodePool&) = delete;
    SeamNodePool& operator=(const SeamNodePool&) = delete;

    // Pools before m_current are full, so the search only goes forward. It has to be a loop
    // because, after Give has moved m_current back, the pools behind that one may still be full.
    SeamNode* Take()
    {
        while (m_pools[m_current]->Live() >= kSeamNodeBlocks) {
            if (++m_current == m_pools.size()) AddPool();
        }
        return static_cast<SeamNode*>(m_pools[m_current]->AllocBlock().pointer);
    }
    // Finds the owning pool by address and moves m_current back to it if it lies earlier;
    // otherwise Take would pass over the freed block and add pools needlessly. A node from none of
    // the pools is ignored.
    void Give(SeamNode* node)
    {
        for (size_t n = 0; n < m_pools.size(); ++n) {
            SmallBlockPool& pool = *m_pools[n];
            if (!pool.InBuffer(node)) continue;
            pool.FreeBlock(pool.HandleFor(node));
            m_current = std::min(m_current, n);
            return;
        }
    }

private:
    void AddPool()
    {
        m_pools.push_back(std::make_unique<SmallBlockPool>());
        m_pools.back()->Init(kSeamNodeBlocks, kSeamNodeBytes, kPoolPrivate, 16);
        m_current = m_pools.size() - 1;
    }

    std::vector<std::unique_ptr<SmallBlockPool>> m_pools;
    size_t m_current = 0;
};

// Made on first use, so threads that never merge hold no pool. The store has no lock: nodes must
// be taken and given back on the thread that owns it.
SeamNodePool& ThreadNodePool()
{
    thread_local std::unique_ptr<SeamNodePool> pool;
    if (pool == nullptr) pool = std::make_unique<SeamNodePool>();
    return *pool;
}

// Converting a NaN or an out-of-range float to an integer is undefined in C++, so those cases are
// settled before the cast. The limits are plus and minus 2^63.
int64_t SaturatingTrunc(float value)
{
    if (!(value == value)) return 0;
    if (value >= 9.2233720368547758e18f) return INT64_MAX;
    if (value <= -9.2233720368547758e18f) return INT64_MIN;
    return int64_t(value);
}

// Primes, each at least twice the one before.
constexpr uint64_t kBucketCounts[] = {53,      97,      193,      389,      769,      1543,     3079,     6151,
                                      12289,   24593,   49157,    98317,    196613,   393241,   786433,   1572869,
                                      3145739, 6291469, 12582917, 25165843, 50331653, 100663319, 201326611};

// Nodes keyed by exact position; at most one node a bucket on average.
class PositionSet {
public:
    explicit PositionSet(SeamNodePool& pool) : m_pool(pool), m_buckets(kBucketCounts[0], nullptr) {}
    // Gives each node back so that the thread's next merge reuses the blocks. The link is read
    // before Give, since a freed block's contents can no longer be relied on.
    ~PositionSet()
    {
        for (SeamNode* head : m_buckets) {
            while (head != nullptr) {
                SeamNode* next = head->next;
                m_pool.Give(head);
                head = next;
            }
        }
    }
    PositionSet(const PositionSet&) = delete;
    PositionSet& operator=(const PositionSet&) = delete;

    // The node at exactly (x, y, z) in the hash's bucket, or null.
    const SeamNode* Find(uint64_t hash, float x, float y, float z) const
    {
        for (const SeamNode* n = m_buckets[hash % m_buckets.size()]; n != nullptr; n = n->next) {
            if (n->x == x && n->y == y && n->z == z) return n;
        }
        return nullptr;
    }
    // Does not check for a node already at this position, so callers use Find first. The hash must
    // be SeamPositionHash of the same coordinates, because Grow recomputes it from them and Find
    // would otherwise miss the node.
    void Add(uint64_t hash, float x, float y, float z, uint16_t label)
    {
        // Growth comes before the bucket is chosen, as the index depends on the bucket count. The
        // 54th node is the first to cause it, taking 53 buckets to 97.
        if (m_size + 1 > m_buckets.size()) Grow();
        SeamNode* node = m_pool.Take();
        SeamNode*& head = m_buckets[hash % m_buckets.size()];
        *node = SeamNode{x, y, z, label, head};
        head = node;
        ++m_size;
    }

private:
    // Relinks the existing nodes into the new buckets without copying them, so node addresses stay
    // the same and no pool blocks are needed.
    void Grow()
    {
        // The first prime strictly above the present count; past the end of the table the count
        // doubles plus one.
        const uint64_t* next = std::upper_bound(std::begin(kBucketCounts), std::end(kBucketCounts), m_buckets.size());
        const size_t count = next != std::end(kBucketCounts) ? size_t(*next) : m_buckets.size() * 2 + 1;
        std::vector<SeamNode*> buckets(count, nullptr);
        for (SeamNode* head : m_buckets) {
            while (head != nullptr) {
                SeamNode* following = head->next;
                SeamNode*& slot = buckets[SeamPositionHash(head->x, head->y, head->z) % count];
                head->next = slot;
                slot = head;
                head = following;
            }
        }
        m_buckets = std::move(buckets);
    }

    SeamNodePool& m_pool;
    std::vector<SeamNode*> m_buckets;
    size_t m_size = 0;
};

}  // namespace

size_t SeamNodePoolsAlive() { return g_poolsAlive.load(); }
size_t SeamNodePoolsMade() { return g_poolsMade.load(); }
size_t SeamMergeCalls() { return g_mergeCalls.load(); }

// Equal coordinates give equal hashes, including 0 and -0, which Find also treats as equal. For
// example (1, 0, 0) hashes to 73856096, which is bucket 13 of 53.
uint64_t SeamPositionHash(float x, float y, float z)
{
    return uint64_t(SaturatingTrunc(x * 73856096.0f) ^ SaturatingTrunc(y * 19349652.0f) ^
                    SaturatingTrunc(z * 83492792.0f));
}

// One set spans all parts, so part order decides which vertex comes first and gives its label.
// Labels are compared rather than local ids because an id has meaning only within its own part's
// map.
void Model::MergeCoincidentVertices()
{
    g_mergeCalls.fetch_add(1, std::memory_order_relaxed);
    const bool skinned = std::any_of(parts.begin(), parts.end(),
                                     [](const PartHandle<ModelPart>& p) { return p->geometry->boneIdCount >= 2; });
    if (!skinned) return;
    PositionSet seen(ThreadNodePool());
    for (PartHandle<ModelPart>& part : parts) {
        ModelPartGeometry& g = *part->geometry;
        // Built once per part: each vertex's own id is read before it is rewritten, so ids
        // assigned during the loop never need looking up here.
        const std::vector<LabelMapEntry> reverse = merge::ReverseMap(g.boneLabelMap);
        for (ModelPartPosition& p : g.positions) {
            const uint64_t hash = SeamPositionHash(p.x, p.y, p.z);
            const SeamNode* twin = seen.Find(hash, p.x, p.y, p.z);
            if (twin == nullptr) {
                // A local id missing from the part's map counts as no bone label.
                uint16_t label = kNoLabel;
                if (p.boneId == 0 || !merge::LabelOfLocal(reverse, p.boneId, label)) label = kNoLabel;
                seen.Add(hash, p.x, p.y, p.z, label);
                continue;
            }
            if (twin->label == kNoLabel) {
                p.boneId = 0;
            } else if (const LabelMapEntry* entry = merge::FindLabel(g.boneLabelMap, twin->label)) {
                // The label usually has a different local id in this part than in the twin's,
                // hence the lookup in this part's own map.
                p.boneId = uint8_t(entry->localId);
            } else if (g.boneIdCount <= kLastBoneId) {
                // The part lacks the label, so it needs a local id for it. Once boneIdCount has
                // reached 56 this is skipped and the vertex keeps the bone id it had.
                p.boneId = merge::LocalIdFor(g.boneLabelMap, g.boneIdCount, twin->label);
            }
        }
    }
}

}  // namespace mrv
