/*
 * Stores and finds irradiance terms by square and environment, hashing and comparing the
 * environment by value. Entries hold it by shared pointer, so it must not change while stored, or
 * its entry would sit under an outdated hash.
 */
#include "client/scene/world/IrradianceCache.h"

namespace mrv {

uint64_t IrradianceCache::Key(const EnvironmentParameters* parameters, uint8_t x, uint8_t z) {
    uint64_t seed = 0;
    if (parameters != nullptr) seed = parameters->Hash() + kHashMix;
    seed ^= uint64_t(x) + kHashMix + (seed << 6) + (seed >> 2);
    seed ^= uint64_t(z) + kHashMix + (seed << 6) + (seed >> 2);
    return seed;
}

bool IrradianceCache::EntryEqual::operator()(const Entry& a, const Entry& b) const {
    if (a.x != b.x || a.z != b.z) return false;
    // Settles null before the dereference below.
    if (a.parameters == nullptr || b.parameters == nullptr) return a.parameters == b.parameters;
    return *a.parameters == *b.parameters;
}

const SHIrradianceTerms* IrradianceCache::Find(const std::shared_ptr<const EnvironmentParameters>& parameters,
                                               uint8_t x, uint8_t z) const {
    const auto it = m_entries.find(Entry{x, z, parameters});
    return it != m_entries.end() ? &it->second : nullptr;
}

void IrradianceCache::Insert(std::shared_ptr<const EnvironmentParameters> parameters, uint8_t x, uint8_t z,
                             const SHIrradianceTerms& terms) {
    Entry key{x, z, std::move(parameters)};
    // The old entry goes first, since emplace would keep it and drop the new terms.
    m_entries.erase(key);
    m_entries.emplace(std::move(key), terms);
}

}  // namespace mrv
