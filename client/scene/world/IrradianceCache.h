// The measured irradiance terms of map squares, kept per environment: an entry holds the
// square's coordinates (8 bits each), the environment parameters that were current when the
// square was measured and the terms, so a return to a known environment needs no new capture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "client/renderer/lighting/SHIrradiance.h"
#include "client/scene/world/EnvironmentParameters.h"

namespace mrv {

class IrradianceCache {
public:
    static constexpr uint64_t kHashMix = 0x9E3779B9ull;

    // seed = hash(parameters) + 0x9E3779B9 (0 without parameters), then x and z mixed in with
    // seed ^= v + 0x9E3779B9 + (seed << 6) + (seed >> 2).
    static uint64_t Key(const EnvironmentParameters* parameters, uint8_t x, uint8_t z);

    // The terms of (parameters, x, z), or null. Parameters compare by value; null matches only
    // an entry stored without parameters.
    const SHIrradianceTerms* Find(const std::shared_ptr<const EnvironmentParameters>& parameters, uint8_t x,
                                  uint8_t z) const;
    // Replaces any entry of the same square and equal parameters.
    void Insert(std::shared_ptr<const EnvironmentParameters> parameters, uint8_t x, uint8_t z,
                const SHIrradianceTerms& terms);
    void Clear() { m_entries.clear(); }
    size_t Size() const { return m_entries.size(); }
    size_t BucketCount() const { return m_entries.bucket_count(); }

private:
    struct Entry {
        uint8_t x = 0;
        uint8_t z = 0;
        std::shared_ptr<const EnvironmentParameters> parameters;
    };
    struct EntryHash {
        size_t operator()(const Entry& e) const { return size_t(Key(e.parameters.get(), e.x, e.z)); }
    };
    struct EntryEqual {
        bool operator()(const Entry& a, const Entry& b) const;
    };

    // Prime bucket counts, load factor at most 1, doubling growth.
    std::unordered_map<Entry, SHIrradianceTerms, EntryHash, EntryEqual> m_entries;
};

}  // namespace mrv
