// Random sequences of the component instructions on random stacks, run by the interpreter over
// interfaces the record packer wrote for the instruction tests (read at start), decoded by a
// real interface list: the input picks each instruction (a component row or an int push),
// its operand and the pushed values. No input crashes the client; every fault ends the run
// with one script error and frees the run's state slot.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/config/DefinitionLists.h"
#include "client/script/Script.h"
#include "client/script/ScriptCacheAccess.h"
#include "client/script/ScriptOps.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptSystem.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/InterfaceManager.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/ValueRegistries.h"

namespace {

using namespace mrv;

// The opcodes of the component rows (by-id and active forms, then the standalone handlers), the
// hook rows, the parameter, attribute, drag, key and option rows.
const uint16_t kComponentOps[] = {
    139,  461,  327,  1327, 348,  1565, 485,  1435, 1027, 77,   616,  239,  1238, 628,  1146, 1129, 1249, 540,
    1735, 1234, 1270, 1357, 1579, 1119, 1278, 1317, 392,  1160, 1489, 1141, 1103, 111,  1600, 1703, 1074, 841,
    545,  1398, 1760, 31,   263,  1229, 629,  368,  1043, 764,  145,  1750, 1291, 1563, 1620, 1287, 14,   331,
    1527, 775,  800,  1616, 1158, 820,  237,  1128, 845,  371,  544,  41,   1640, 1187, 726,  750,  811,  823,
    405,  1566, 1793, 1789, 1794, 1790, 1795, 1791, 1796, 1792, 850,  803,  1536, 498,  866,  679,  1305, 1490,
    654,  1079, 1153, 439,  570,  599,  1261, 1743, 799,  1410, 680,  470,  1576, 1592, 1004, 1169, 314,  609,
    450,  181,  1154, 1632, 1658,
    42,   192,  1478, 1699, 816,  856,  288,  1472, 462,  1309, 794,  902,  1502, 586,  818,  406,  1459, 603,
    729,  1701, 555,  1534, 1671, 1649, 1105, 1256, 1556, 1110, 1054, 1754, 455,  82,   1621, 1358, 414,  697,
    704,  1510, 72,   622,  1670, 740,  1764, 158,  1722, 864,  112,  948,  268,  876,  487,  9,    174,  731,
    635,  168,  703,  1496, 1605, 606,  645,  1293, 905,  1360, 1712, 732,  1545, 547,  230,  1573, 675,  385,
    1350, 108,  355,  375,  1619, 1543, 160,  398,  891,  384,  1447, 1745, 1041, 1702, 1244, 19,   1558, 408,
    1303, 1203, 204,  1711, 1520, 359,  1648, 418,  633,  1280, 1693, 815,  171,  873,  931,  1689, 1775,
    50,   52,   173,  219,  241,  252,  279,  306,  452,  491,  528,  532,  574,  591,  720,  755,  766,  779,
    797,  807,  865,  907,  920,  961,  1031, 1056, 1106, 1115, 1193, 1205, 1253, 1286, 1331, 1591, 1603,
    1709,
    10,   33,   57,   156,  175,  317,  442,  494,  546,  578,  890,  924,  978,  1008, 1308, 1405, 1442, 1446,
    1564, 1656, 1696, 1770,
    27,   34,   164,  245,  294,  347,  378,  438,  473,  569,  632,  900,  916,  979,  1061, 1090, 1165, 1319,
    1382, 1516, 1537, 1548, 1629, 1706, 321, 790,
    // The sprite, text, field, focus, scroll-bar, button and drop-down rows.
    597, 863, 1101, 235, 1226, 554, 587, 860, 749, 1580, 985, 716, 1152, 1771, 981, 74, 908, 862, 44, 1366,
    1433, 1599, 883, 1615, 1542, 870, 808, 1379, 170, 466, 209, 571, 909, 129, 51, 1525, 460, 913, 363, 1756,
    959, 735, 1050, 1723, 851, 967, 1587, 734, 887, 224, 1439, 513, 786, 484, 1298, 1218, 449, 1728, 1654, 1133,
    125, 1213, 377, 1210, 552, 1304, 184, 983, 431, 1718, 1602, 284, 443, 904, 1492, 1682, 777, 1245, 1352,
    1194, 61, 634, 468, 1538, 1032, 1680, 893, 216, 1207, 495, 66, 559, 659, 1415, 867, 1224, 260, 661, 456,
    1197, 1180, 940, 1243, 1476, 1120, 1479, 153, 214, 782, 508, 614, 1177, 1541, 146, 1258, 1498, 1067, 155,
    984, 358, 1686, 1246, 523, 1531, 688, 1546, 1787, 1785, 1788, 1786, 1782, 1781, 1783, 1784, 989, 974, 20,
    565, 471, 1685, 1727, 1515, 767, 1233, 1022, 1247, 543, 1292, 1581, 744, 1634, 712, 423, 381, 479, 696, 627,
    1577, 1643, 1149, 1552, 996, 1318, 1768, 1059, 662, 1540, 1206, 1700, 1343, 650, 612, 159, 1418, 257, 1076,
    32, 1567, 380, 1192, 889, 640, 1147, 1572, 788, 1137, 615, 745, 56, 762, 65, 1660, 272, 1684, 244, 802, 963,
    651, 95, 1523,
    // The model component rows: sources, view and lighting, NPC customisation, objects.
    403, 1698, 304, 826, 1627, 100, 607, 610, 178, 238, 584, 1441, 1262, 1045, 59, 927, 1019, 1465,
    906, 1494, 16, 285, 986, 1010, 1271, 1330, 1535, 855, 200, 1428, 698, 593, 1594, 781, 1290, 718,
    536, 223, 226, 135, 859, 941, 1423, 1164, 1437, 1127, 1283, 1162, 1683, 1195, 1117, 26, 938, 275,
    1007, 1663, 312, 1222, 225, 1284, 1460, 126, 320, 249, 1051, 869, 1721, 1096, 1610, 390, 325, 1456,
    548, 1134, 1695, 771,
};

PacketT ReadRecord(const std::string& name)
{
    std::ifstream in(std::string(MRV_COMPONENT_FIXTURES) + "/" + name + ".dat", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        std::fprintf(stderr, "component_ops: no record %s\n", name.c_str());
        std::abort();
    }
    PacketT packet(bytes.size());
    std::memcpy(packet.Data(), bytes.data(), bytes.size());
    return packet;
}

class World final : public ScriptClient, public IScriptCache {
public:
    World()
    {
        fuzz::RegisterValueRegistries();
        // Interfaces 1, 2 and 3: the tests' group 0 (file 5 empty), group 1 and group 2; 4 the
        // model interface.
        groups.groups.resize(5);
        for (int32_t f = 0; f < 7; ++f)
            groups.groups[1].push_back(f == 5 ? PacketT(size_t(0)) : ReadRecord("cgroup0_" + std::to_string(f)));
        for (int32_t f = 0; f < 5; ++f) groups.groups[2].push_back(ReadRecord("cgroup1_" + std::to_string(f)));
        for (int32_t f = 0; f < 7; ++f) groups.groups[3].push_back(ReadRecord("cgroup2_" + std::to_string(f)));
        for (int32_t f = 0; f < 6; ++f) groups.groups[4].push_back(ReadRecord("mgroup_" + std::to_string(f)));
        manager.CreateInterfaceList(&groups, nullptr);
        system = std::make_unique<ScriptSystem>(this, this);
    }

    void ReportScriptError(const char* text, const CallStackRecord*, int32_t) override
    {
        MRV_FUZZ_CHECK(std::strncmp(text, "S ", 2) == 0);
        ++reports;
    }
    InterfaceList* Interfaces() override { return manager.Interfaces(); }
    InterfaceManager* InterfaceRuntime() override { return &manager; }
    KeyedValueStore* KeyedValues() override { return &keyed; }
    IScriptCache* Scripts() override { return this; }
    // No script is called.
    const ArchiveStatus* GetScript(int32_t, std::shared_ptr<Script>&) override { return ArchiveStatus::Missing; }
    const ArchiveStatus* GetByTriggerKey(int32_t, std::shared_ptr<Script>&) override { return ArchiveStatus::Missing; }
    void AgeScripts(uint64_t) override {}

    GroupTable groups;
    InterfaceManager manager;
    KeyedValueStore keyed{nullptr};
    std::unique_ptr<ScriptSystem> system;
    int reports = 0;
};

void Put(std::vector<uint8_t>& out, uint16_t opcode, int32_t operand)
{
    out.push_back(uint8_t(opcode >> 8));
    out.push_back(uint8_t(opcode));
    if (ScriptOpFlag(opcode) != 0) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(uint32_t(operand) >> shift));
    } else {
        out.push_back(uint8_t(operand));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    // Ids the pushes choose from, so that most instructions reach a component.
    const int32_t ids[] = {1 << 16, 1 << 16 | 1, 1 << 16 | 2, 1 << 16 | 3, 1 << 16 | 4, 1 << 16 | 5, 1 << 16 | 6,
                           2 << 16, 2 << 16 | 3, -1, 9 << 16, 0, 1, 2, 3, 4095, 4096, 64255, 64256,
                           3 << 16 | 1, 3 << 16 | 2, 3 << 16 | 3, 3 << 16 | 4, 3 << 16 | 5, 3 << 16 | 6,
                           4 << 16 | 1, 4 << 16 | 2, 4 << 16 | 3, 4 << 16 | 4, 4 << 16 | 5, 255, 256};
    std::vector<uint8_t> group = {'f', 0};
    uint32_t count = 0;
    // Six bytes an instruction: kind (1), value (4), operand (1).
    for (size_t at = 0; at + 6 <= size && count < 2000; at += 6, ++count) {
        int32_t value = 0;
        std::memcpy(&value, data + at + 1, 4);
        const uint8_t kind = data[at];
        if (kind < 0x60) {
            Put(group, Script::kPushInt, (kind & 1) != 0 ? value : ids[uint32_t(value) % std::size(ids)]);
        } else if (kind < 0x68) {
            // A text constant: the opcode, the form byte 2 and the text.
            group.insert(group.end(), {uint8_t(Script::kPushConstant >> 8), uint8_t(Script::kPushConstant), 2, 't', 0});
        } else {
            Put(group, kComponentOps[uint32_t(value) % std::size(kComponentOps)], data[at + 5] % 3);
        }
    }
    Put(group, 1586, 0);  // return
    ++count;
    for (int shift = 24; shift >= 0; shift -= 8) group.push_back(uint8_t(count >> shift));
    for (int i = 0; i < 6; ++i) group.insert(group.end(), {0, 0});
    group.insert(group.end(), {0, 0, 1});  // no switch tables: the block is the count byte alone
    PacketT packet(group.size());
    std::memcpy(packet.Data(), group.data(), group.size());
    auto script = std::make_shared<Script>(1);
    if (Script::Decode(*script, packet, nullptr) != ArchiveStatus::Ready) return 0;
    PooledScriptState* state = world.system->AcquireState(script);
    MRV_FUZZ_CHECK(state != nullptr);
    const int before = world.reports;
    world.system->StartRun(script, ScriptSystem::kRunBudget, *state);
    MRV_FUZZ_CHECK(world.reports - before <= 1);
    MRV_FUZZ_CHECK(world.system->WaitingRuns().empty());
    return 0;
}
