// The phrase message instructions: a pending phrase over phrase files written as the phrase
// decoder reads them, its values filled by the value instruction, sent after a byte or a text
// to the loopback game server and compared byte for byte; the failures of a run without a
// pending phrase and of a message too long for its length byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/config/DefinitionLists.h"
#include "client/config/records/PhraseType.h"
#include "client/script/instructions/tests/SocialRun.h"

namespace mrv {
namespace {

using namespace test;

PacketT PhraseFile(const std::vector<uint8_t>& bytes)
{
    PacketT file(bytes.size());
    file.WriteBytes(bytes.data(), bytes.size());
    file.position = 0;
    return file;
}

class PhraseMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        first.groups.resize(2);
        first.groups[1].resize(7);
        // Phrase 5: "a<b" with pieces of kinds 2 and 4 (one parameter); phrase 6: a kind 6 piece
        // (two parameters) and a kind 1 piece.
        first.groups[1][5] = PhraseFile({1, 'a', '<', 'b', 0, 3, 2, 0, 2, 0, 4, 0, 9, 0});
        first.groups[1][6] = PhraseFile({1, 'x', '<', 'y', 0, 3, 2, 0, 6, 0, 1, 0, 2, 0, 1, 0});
        list = std::make_unique<PhraseTypeList>(first, second);
        run.host.phrases = [this](int32_t id) { return list->Get(uint32_t(id)); };
    }

    PhraseDataSet first;
    PhraseDataSet second;
    std::unique_ptr<PhraseTypeList> list;
    SocialRun run;
};

TEST_F(PhraseMessageTest, ValuesGoAtTheirPiecesWidthsAfterAByteOrAText)
{
    ASSERT_EQ(list->Get(5)->slotKinds, (std::vector<int32_t>{2, 4}));
    ASSERT_TRUE(run.ConnectWorld());
    const std::string script =
        P(5) + Op(1757) + P(0) + P(70000) + Op(476) + P(1) + P(300) + Op(1094) + P(7) + Op(179) + P(256) + Op(179) +
        S("hi") + Op(881) + P(5) + Op(1757) + P(1) + P(-2) + Op(476) + P(1) + Op(179) + P(6) + Op(1757) + P(1) +
        P(0x1234) + Op(476) + P(0) + Op(179) + "return\n";
    ExpectEnded(run.Run(script), "phrases");
    run.Settle();
    // The second start discards the first values; the kind 6 piece adds nothing.
    EXPECT_EQ(run.Sent(), (std::vector<std::string>{"9 8 070005000111702C", "9 8 000005000111702C",
                                                    "25 10 6869000005000111702C", "9 8 01000500000000FE",
                                                    "9 5 0000061234"}));
}

TEST_F(PhraseMessageTest, WithoutAPendingPhraseOrWithTooManyBytesTheScriptFails)
{
    ASSERT_TRUE(run.ConnectWorld());
    for (const std::string& script : {P(1) + Op(179), S("x") + Op(881), P(0) + P(1) + Op(476)}) {
        SocialRun fresh;
        fresh.host.phrases = run.host.phrases;
        ExpectFailed(fresh.Run(script + "return\n"), script);
    }
    // 253 characters, their 0, the phrase id and the values: 261 bytes.
    const InstructionResult r = run.Run(P(5) + Op(1757) + S(std::string(253, 'a')) + Op(881) + "return\n");
    ExpectFailed(r, "too long");
    // 247 characters give 255 bytes: sent.
    ExpectEnded(run.Run(P(5) + Op(1757) + S(std::string(247, 'a')) + Op(881) + "return\n"), "just fits");
    run.Settle();
    const std::vector<std::string> sent = run.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].substr(0, 7), "25 255 ");
    // Without a connection nothing is sent and nothing fails.
    SocialRun unconnected;
    unconnected.host.phrases = run.host.phrases;
    ExpectEnded(unconnected.Run(P(5) + Op(1757) + P(1) + Op(179) + S("t") + Op(881) + "return\n"), "no connection");
}

}  // namespace
}  // namespace mrv
