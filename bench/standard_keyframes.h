// The standard description's 2,000-tick, 64-bone keyframe set (archive 56 group 5 over skeleton
// 22), decoded from the records its writer (tools/contentpack/standard/build.py) makes, for the
// benchmarks that sample or bake it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/animation/KeyframeSet.h"

namespace mrv::bench {

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Null (the reason printed) when the records cannot be written or decoded.
inline std::shared_ptr<KeyframeSet> LoadStandardKeyframeSet()
{
    char dir[] = "/tmp/mrv_bench_keyframes_XXXXXX";
    if (mkdtemp(dir) == nullptr) return nullptr;
    const std::string out = std::string(dir) + "/desc";
    const std::string command = std::string(MRV_PYTHON) + " " MRV_STANDARD_DESCRIPTION "/build.py " + out + " >/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "%s failed\n", command.c_str());
        return nullptr;
    }
    const std::vector<uint8_t> skeletonBytes = ReadFile(out + "/records/a1_g22_f0.dat");
    const std::vector<uint8_t> keyBytes = ReadFile(out + "/records/a56_g5_f0.dat");
    if (std::system(("rm -rf " + std::string(dir)).c_str()) != 0) std::fprintf(stderr, "%s stays\n", dir);
    PacketT skeletonFile(skeletonBytes.size());
    PacketT keyFile(keyBytes.size());
    std::copy(skeletonBytes.begin(), skeletonBytes.end(), skeletonFile.Data());
    std::copy(keyBytes.begin(), keyBytes.end(), keyFile.Data());
    std::string error;
    auto set = std::make_shared<KeyframeSet>();
    set->groupId = 5;
    set->skeleton = MakeSkeleton(22, skeletonFile, error);
    if (set->skeleton == nullptr || !set->DecodeCurves(keyFile, &error)) {
        std::fprintf(stderr, "standard keyframe set 5: %s\n", error.c_str());
        return nullptr;
    }
    return set;
}

}  // namespace mrv::bench
