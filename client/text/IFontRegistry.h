// What the client loop asks of the font registry once per logic tick.
#pragma once

namespace mrv {

class IFontRegistry {
public:
    virtual void EvictUnused() = 0;

protected:
    ~IFontRegistry() = default;
};

}  // namespace mrv
