// The four packet tables: positions, the size kinds the protocol singles out, the option
// lists, lookups, the handler store without allocation, and the enumeration constants.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "client/protocol/PacketTables.h"
#include "client/protocol/ServerConnection.h"
#include "client/protocol/StaticConstants.h"
#include "heap/tests/AllocationCounter.h"

namespace mrv {
namespace {

// Holds the four packet tables and the small constant sets to their exact expected contents, so a
// changed opcode, size or order shows up here. Most tests only read the tables, by position,
// through the pointer lists or through the lookup functions. The handler test also writes to the
// shared server and zone tables and has to empty them again before it returns.
TEST(PacketTables, PositionsAreOpcodes)
{
    ASSERT_EQ(ClientPacketTable.size(), 126u);
    ASSERT_EQ(ServerPacketTable.size(), 195u);
    ASSERT_EQ(ZonePacketTable.size(), 15u);
    ASSERT_EQ(HandshakePacketTable.size(), 12u);
    for (size_t n = 0; n < ClientPacketTable.size(); ++n) EXPECT_EQ(ClientPacketTable[n].m_opcode, int32_t(n));
    for (size_t n = 0; n < ServerPacketTable.size(); ++n) EXPECT_EQ(ServerPacketTable[n].m_opcode, int32_t(n));
    for (size_t n = 0; n < ZonePacketTable.size(); ++n) EXPECT_EQ(ZonePacketTable[n].m_opcode, int32_t(n));
    const std::vector<int32_t> handshakeOrder = {14, 15, 16, 19, 23, 24, 26, 27, 28, 29, 30, 31};
    for (size_t i = 0; i < handshakeOrder.size(); ++i) EXPECT_EQ(HandshakePacketTable[i].m_opcode, handshakeOrder[i]);
}

// Every zero-size entry of a table, in opcode order.
template <typename Table>
std::vector<int32_t> ZeroSized(const Table& table)
{
    std::vector<int32_t> out;
    for (const auto& d : table) {
        // Only an exact zero counts. VarShort and VarByte entries have no fixed length yet stay
        // out of the list: server opcodes 0 (VarByte) and 6 (VarShort) are absent from the
        // expected server result.
        if (d.m_size == 0) out.push_back(d.m_opcode);
    }
    return out;
}

TEST(PacketTables, SizeKindsTheProtocolSinglesOut)
{
    EXPECT_EQ(ZeroSized(ClientPacketTable), (std::vector<int32_t>{5, 13, 77, 79, 96, 118}));
    EXPECT_EQ(ZeroSized(HandshakePacketTable), (std::vector<int32_t>{14, 26, 27}));
    EXPECT_EQ(ZeroSized(ServerPacketTable),
              (std::vector<int32_t>{17, 38, 43, 52, 62, 76, 95, 103, 118, 130, 133, 157, 174, 191}));
    EXPECT_TRUE(ZeroSized(ZonePacketTable).empty());

    int32_t largestClient = 0;
    std::set<int32_t> largestClientOps;
    for (const auto& d : ClientPacketTable) {
        // A new maximum throws away the opcodes collected for the smaller size, and the equality
        // check below then adds the current one. Opcode 99 raises the maximum to 18 and leaves
        // {99}; opcode 115 ties with it and joins the set.
        if (d.m_size > largestClient) {
            largestClient = d.m_size;
            largestClientOps.clear();
        }
        if (d.m_size == largestClient) largestClientOps.insert(d.m_opcode);
    }
    EXPECT_EQ(largestClient, 18);
    EXPECT_EQ(largestClientOps, (std::set<int32_t>{99, 115}));
    int32_t largestServer = 0;
    for (const auto& d : ServerPacketTable) largestServer = std::max(largestServer, d.m_size);
    EXPECT_EQ(largestServer, 32);
    EXPECT_EQ(ServerPacketTable[126].m_size, 32);

    // One opcode number, two packets.
    EXPECT_EQ(ClientPacketTable[14].m_size, 8);
    // Opcode 14 has size 8 in the client table and 0 in the handshake table, so a size is only
    // defined by table and opcode together.
    EXPECT_EQ(FindHandshakePacket(14)->m_size, 0);
    EXPECT_EQ(KeepAlivePacket.m_opcode, 96);
    EXPECT_EQ(KeepAlivePacket.m_size, 0);
    EXPECT_EQ(ServerPacketTable[6].m_size, VarShort);
    EXPECT_EQ(ServerPacketTable[6].m_group, HandlerGroup::ZoneBatch);
    EXPECT_EQ(ServerPacketTable[58].m_group, HandlerGroup::NoHandler);
}

TEST(PacketTables, OptionListsReachTheirDescriptors)
{
    // The index is the option's place in the list and the value is the opcode sent for it. The
    // opcodes follow no order, so swapping two entries would send the wrong option without
    // changing any size.
    const int32_t menu[10] = {48, 26, 41, 88, 40, 44, 39, 29, 72, 98};
    const int32_t component[10] = {14, 43, 124, 62, 87, 83, 16, 58, 0, 54};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(OptionMenuPackets[size_t(i)]->m_opcode, menu[i]);
        EXPECT_EQ(OptionMenuPackets[size_t(i)]->m_size, 3);
        EXPECT_EQ(ComponentOptionPackets[size_t(i)]->m_opcode, component[i]);
        EXPECT_EQ(ComponentOptionPackets[size_t(i)]->m_size, 8);
    }
}

TEST(PacketTables, LookUpsAnswerOnlyForEntriesThatExist)
{
    struct Case {
        PacketTableId table;
        int32_t opcode;
        bool found;
        int32_t size;
    };
    // The cases sit on the edges: 125 is the last client opcode and 126 the first past it.
    // Handshake opcode 17 lies inside the table's range but in the gap between 16 and 19, so a
    // range check alone would wrongly find it.
    const Case cases[] = {
        {PacketTableId::Client, 0, true, 8},       {PacketTableId::Client, 125, true, VarShort},
        {PacketTableId::Client, 126, false, 0},    {PacketTableId::Client, -1, false, 0},
        {PacketTableId::Handshake, 15, true, VarByte}, {PacketTableId::Handshake, 31, true, 4},
        {PacketTableId::Handshake, 17, false, 0},  {PacketTableId::Server, 194, true, VarByte},
        {PacketTableId::Server, 195, false, 0},    {PacketTableId::Server, 0, true, VarByte},
        {PacketTableId::Zone, 14, true, 2},        {PacketTableId::Zone, 15, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(PacketTableName(c.table)) + " " + std::to_string(c.opcode));
        // No case expects 12345, so finding it still there after a failed lookup proves that the
        // output argument was left untouched.
        int32_t size = 12345;
        EXPECT_EQ(LookUpPacketSize(c.table, c.opcode, size), c.found);
        if (c.found) EXPECT_EQ(size, c.size);
        else EXPECT_EQ(size, 12345);
    }
    EXPECT_STREQ(SizeKindName(ServerPacketTable[1].m_size), "VarShort");
    EXPECT_STREQ(SizeKindName(ServerPacketTable[0].m_size), "VarByte");
    EXPECT_STREQ(SizeKindName(ServerPacketTable[5].m_size), "fixed");
    EXPECT_EQ(FindServerPacket(195), nullptr);
    EXPECT_EQ(FindZonePacket(-1), nullptr);
}

TEST(PacketTables, StoringHandlersAndLookingUpAllocatesNothing)
{
    if (!test::AllocationCounter::Available()) {
        GTEST_SKIP() << "no allocator stack in this build";
    }
    test::AllocationCounter counter;
    counter.Start();
    int calls = 0;
    // The lambdas capture this one pointer and nothing else. The handler member has to keep it in
    // place, without a heap block, for the count to stay zero.
    int* capture = &calls;
    for (auto& d : ServerPacketTable) {
        d.m_handler = [capture](PacketT&, int, IsaacRandom*) -> const PacketHandlerResult& {
            ++*capture;
            return PacketHandlerResult::Handled;
        };
    }
    for (auto& d : ZonePacketTable) {
        d.m_handler = [capture](PacketT&, int, IsaacRandom*) -> const PacketHandlerResult& {
            ++*capture;
            return PacketHandlerResult::Handled;
        };
    }
    int32_t total = 0;
    // The range runs past both ends of the tables, so failed lookups are counted as well as
    // successful ones. The sum has no meaning of its own; it only has to differ from zero to show
    // that lookups found entries.
    for (int32_t op = -2; op < 200; ++op) {
        int32_t size = 0;
        if (LookUpPacketSize(PacketTableId::Server, op, size)) total += size;
        if (LookUpPacketSize(PacketTableId::Client, op, size)) total += size;
        if (FindHandshakePacket(op) != nullptr) ++total;
    }
    // The count is stopped before the packet below is built, so anything the packet allocates is
    // not charged to the tables.
    EXPECT_EQ(counter.Stop(), 0);
    EXPECT_NE(total, 0);
    PacketT packet(4);
    // Comparing addresses checks that the handler returns the shared Handled object itself and not
    // an equal copy. The call count of 1 below also shows that none of the lookups ran a handler.
    EXPECT_EQ(&ServerPacketTable[7].m_handler(packet, 10, nullptr), &PacketHandlerResult::Handled);
    EXPECT_EQ(calls, 1);
    // The tables outlive this test while the handlers point at the local counter, so leaving them
    // in place would give later callers a dangling pointer. An ASSERT added above would return
    // early and skip this step.
    for (auto& d : ServerPacketTable) d.m_handler = nullptr;
    for (auto& d : ZonePacketTable) d.m_handler = nullptr;
}

TEST(StaticConstants, EnumerationSetsAndTheirCheckedLookups)
{
    // Position p holds the constant p - 1, so positions 0 to 4 cover -1 to 3. The checked lookup
    // takes a position, not a constant, and answers null outside that range.
    EXPECT_EQ(EnumConstantsMinus1To3[0], -1);
    EXPECT_EQ(EnumConstantsMinus1To3[4], 3);
    // A decoder's byte b names position b + 1: byte 0 is the constant 0, not -1.
    ASSERT_NE(EnumConstantsMinus1To3At(0 + 1), nullptr);
    EXPECT_EQ(*EnumConstantsMinus1To3At(0 + 1), 0);
    // The lookup returns the address of the array element, so callers may compare constants by
    // pointer.
    EXPECT_EQ(EnumConstantsMinus1To3At(0), &EnumConstantsMinus1To3[0]);
    EXPECT_EQ(EnumConstantsMinus1To3At(4), &EnumConstantsMinus1To3[4]);
    EXPECT_EQ(EnumConstantsMinus1To3At(5), nullptr);
    EXPECT_EQ(EnumConstantsMinus1To3At(-1), nullptr);
    EXPECT_EQ(EnumConstants0To2At(2), &EnumConstants0To2[2]);
    EXPECT_EQ(*EnumConstants0To2At(1), 1);
    EXPECT_EQ(EnumConstants0To2At(3), nullptr);
    EXPECT_EQ(NoWorldMapArea, nullptr);
    EXPECT_EQ(NoConnection, nullptr);
    EXPECT_EQ(PacketHandlerResult::Handled.m_code, 0);
    EXPECT_EQ(PacketHandlerResult::Retry.m_code, 1);
    EXPECT_EQ(PacketHandlerResult::Reserved.m_code, 2);
    EXPECT_EQ(PacketHandlerResult::Failed.m_code, 3);
}

}  // namespace
}  // namespace mrv
