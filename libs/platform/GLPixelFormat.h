// What a GL drawable and context are asked for: the stand-in for a pixel format.
#pragma once

namespace mrv::platform {

struct GLPixelFormat {
    int colourBits = 32;  // red + green + blue + alpha
    int depthBits = 24;
    int stencilBits = 8;
    bool doubleBuffer = true;
    // Core profile of at least this version.
    int majorVersion = 3;
    int minorVersion = 2;
};

}  // namespace mrv::platform
