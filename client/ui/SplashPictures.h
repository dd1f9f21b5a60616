// The loading screen's pictures, embedded by the build (tools/splashart/make_splash.py).
#pragma once

#include <cstdint>

namespace mrv {

struct SplashPicture {
    const unsigned char* bytes;
    uint32_t size;
};

// 1920 x 1080 RGB, stored bottom row first.
extern const SplashPicture kSplashBackground;
// 1363 x 112 RGBA, top row first.
extern const SplashPicture kSplashFrame;
// The language notices (0 English, 1 German, 2 French, 3 Portuguese), RGBA, top row first;
// eight sizes, the last four 0.
extern const unsigned char* const kSplashNoticeBytes[4];
extern const uint32_t kSplashNoticeSizes[8];

}  // namespace mrv
