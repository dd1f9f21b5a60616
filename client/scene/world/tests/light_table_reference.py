# Bucket counts of the light table after each of n insertions of distinct keys: the rule of a
# chained map with load factor 1.0 and growth 2.0 over the prime table of PrimeTable.cpp
# (its path is the first argument). Prints "n buckets" at every change.
import math
import re
import sys

text = open(sys.argv[1]).read()
body = text[text.index("kBucketPrimes[kBucketPrimeCount] = {"):]
primes = [int(v) for v in re.findall(r"\d+", body[body.index("{"):body.index("}")])]
assert len(primes) == 256

load, growth = 1.0, 2.0
buckets, threshold = 1, 0
for n in range(1, 20001):
    if n > threshold:
        b = 0 if buckets == 1 else buckets
        m = n / load
        if m > b:
            want = math.ceil(max(m, b * growth))
            new = next((p for p in primes if p >= want), primes[-1])
            threshold = math.ceil(load * new)
            if new != buckets:
                buckets = new
                print(n, buckets)
        else:
            threshold = math.ceil(b * load)
