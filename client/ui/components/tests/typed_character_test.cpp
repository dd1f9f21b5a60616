// The input-mode character filter.
#include <gtest/gtest.h>

#include "client/ui/components/TypedCharacterFilter.h"

namespace mrv {
namespace {

TEST(TypedCharacterFilter, ModesAndControlCharacters)
{
    struct Case {
        int32_t mode;
        uint32_t code;
        bool accepted;
    };
    // Mode 1 takes plain letters and digits only, so the accented 0xE9 fails there but passes in
    // mode 0. Modes 2 and 3 take the digits tried here and refuse the letters.
    const Case cases[] = {
        {1, 'a', true}, {1, 'Z', true}, {1, '7', true}, {1, '-', false}, {1, ' ', false}, {1, 0xE9, false},
        {2, 'a', false}, {2, '7', true}, {3, '0', true}, {3, 'x', false},
        {0, '-', true}, {0, ' ', true}, {0, '\t', true}, {0, '\n', true}, {1, '\t', false}, {0, 'a', true}, {0, 0xE9, true}, {5, '-', true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TypedCharacterFilter::Accept(c.mode, c.code), c.accepted) << c.mode << " " << c.code;
    }
    // Control characters but tab and newline fail in every mode.
    for (int32_t mode : {0, 1, 2, 3, 4}) {
        // Carriage return, 0x0D, is refused even in mode 0, where newline passes, so the two
        // line-end characters are not interchangeable.
        for (uint32_t code : {0x00u, 0x01u, 0x08u, 0x0Du, 0x1Bu, 0x1Fu}) {
            EXPECT_FALSE(TypedCharacterFilter::Accept(mode, code)) << mode << " " << code;
        }
    }
}

}  // namespace
}  // namespace mrv
