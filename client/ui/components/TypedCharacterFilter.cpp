// Input-mode character rules.
#include "client/ui/components/TypedCharacterFilter.h"

#include "client/text/TextMarkup.h"

namespace mrv {

// Applies the general typeable test first and then narrows by mode, so no mode admits an
// untypeable character; accented letters fail mode 1 because just ASCII ranges count.
bool TypedCharacterFilter::Accept(int32_t inputMode, uint32_t code)
{
    if (!IsTypeableCharacter(code)) {
        return false;
    }
    const bool digit = code >= '0' && code <= '9';
    const bool letter = (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
    switch (inputMode) {
        case 1: return letter || digit;
        case 2:
        case 3: return digit;
        default: return true;
    }
}

}  // namespace mrv
