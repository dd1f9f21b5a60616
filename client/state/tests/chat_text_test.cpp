// The escape of typed chat text, against texts worked by hand.
#include <gtest/gtest.h>

#include <string>

#include "client/state/ChatText.h"

namespace mrv {
namespace {

TEST(EscapeChatText, MarkupTypedByAPlayerShowsAsPlainCharacters)
{
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", "hello", "hello"},
        {"empty", "", ""},
        {"angles", "a<b>c", "a<lt>b<gt>c"},
        {"a colour tag", "<col=ffffff>red", "<lt>col=ffffff<gt>red"},
        {"only closers", ">>", "<gt><gt>"},
        // Two- and three-byte characters come through unchanged: e acute, the euro sign.
        {"two bytes", "caf\xC3\xA9<", "caf\xC3\xA9<lt>"},
        {"three bytes", "\xE2\x82\xAC>", "\xE2\x82\xAC<gt>"},
        // A lead byte cut by the end is dropped and the walk moves one byte; a stray
        // continuation byte keeps its low seven bits (0x82: 0x02, 0xBC: '<').
        {"cut two-byte lead", "ab\xC3", "ab"},
        {"cut three-byte lead", "a\xE2\x82", "a\x02"},
        {"stray continuation", "a\xBC", "a<lt>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeChatText(c.text), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace mrv
