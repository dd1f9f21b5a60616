// The 256 ascending primes, 2 to 4294967291, that every chained hash map takes its bucket
// count from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mrv {

inline constexpr size_t kBucketPrimeCount = 256;
extern const uint32_t kBucketPrimes[kBucketPrimeCount];

// The smallest table prime not below atLeast (the largest prime when none is).
uint32_t SmallestBucketPrime(uint64_t atLeast);
// The largest table prime not above atMost (2 when none is).
uint32_t LargestBucketPrimeAtMost(uint64_t atMost);

}  // namespace mrv
