// Support of the NPC and object tests: lists without archives (language, launch mode and
// option flag only) for the decoder tests, and the record packer's list fixtures at the ids
// the list tests serve them under.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/config/DefinitionLists.h"
#include "client/config/LaunchModeDescriptor.h"
#include "client/config/NpcTypeList.h"
#include "client/config/records/tests/RecordTestSupport.h"

namespace mrv::test {

// Lists of mode None over no archive: what the records read of their list and nothing else.
struct BareLists {
    int32_t language = 0;
    const LaunchModeDescriptor* launchMode = GameTable::Thornvale;

    std::unique_ptr<NpcTypeList> Npcs(bool optionFlag = true)
    {
        return std::make_unique<NpcTypeList>(TypeListContext{launchMode, &language, nullptr, nullptr},
                                             CachingMode::None, optionFlag);
    }
    std::unique_ptr<ObjTypeList> Objects(bool optionFlag = true)
    {
        return std::make_unique<ObjTypeList>(TypeListContext{launchMode, &language, nullptr, nullptr},
                                             CachingMode::None, nullptr, optionFlag);
    }
};

// The object list fixtures of group 0 of archive 19, at their ids; 0 to 9 are empty records.
inline const std::vector<std::string>& ObjListFixtures()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n(10, "obj_00");
        for (const char* name :
             {"obj_list_template", "obj_list_link167", "obj_list_pair0", "obj_list_link", "obj_list_pair0_plain",
              "obj_list_link_coins", "obj_list_pair3", "obj_list_link_rune", "obj_list_pair1",
              "obj_list_pair3_unit0", "obj_list_self", "obj_list_cycle_a", "obj_list_cycle_b", "obj_list_no_link",
              "obj_list_members", "obj_list_members_removable", "obj_list_free", "obj_list_members_unknown",
              "obj_list_later", "obj_list_absent", "obj_list_stacks"}) {
            n.push_back(name);
        }
        return n;
    }();
    return names;
}

// Option texts of an object as plain strings, and integer lists as vectors.
inline std::vector<std::string> Texts(const ByteString* first, size_t count)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) out.emplace_back(first[i].View());
    return out;
}
inline std::vector<std::string> Ground(const ObjType& o) { return Texts(o.groundOptions.data(), o.groundOptions.size()); }
inline std::vector<std::string> Inventory(const ObjType& o)
{
    return Texts(o.inventoryOptions.data(), o.inventoryOptions.size());
}
template <typename T>
std::vector<int32_t> Ints(const Array<T>& a)
{
    return std::vector<int32_t>(a.begin(), a.end());
}
template <size_t N>
std::vector<int32_t> Ints(const InlineIntVector<N>& a)
{
    return std::vector<int32_t>(a.begin(), a.end());
}

// Every NPC and object file of the decoder tests that ends with its 0 opcode.
inline const std::vector<std::string>& NpcFixtures()
{
    static const std::vector<std::string> names = {
        "npc_00",         "npc_op106",       "npc_op118",        "npc_op44_zero",   "npc_op44_top",
        "npc_op44_1011",  "npc_op45_1011",   "npc_op102",        "npc_op102_icons", "npc_options_150",
        "npc_options",    "npc_options_de",  "npc_attack_twice", "npc_op179",       "npc_op179_values",
        "npc_op97",       "npc_op98",        "npc_op121",        "npc_op121_first", "npc_op128",
        "npc_op128_high", "npc_repeat_list", "npc_body3",        "npc_mode158",     "npc_mode159",
        "npc_full",       "npc_op101"};
    return names;
}
inline const std::vector<std::string>& ObjFixtures()
{
    static const std::vector<std::string> names = {
        "obj_00",          "obj_op44_zero", "obj_op44_8001",  "obj_op45_000b", "obj_op103_101",
        "obj_op111",       "obj_op125",     "obj_op126",      "obj_op7",       "obj_op4",
        "obj_op143",       "obj_op150_154", "obj_op96",       "obj_op15",      "obj_empty_take",
        "obj_repeat_list", "obj_full",      "obj_list_pair3", "obj_list_link_rune", "obj_list_members"};
    return names;
}

// Group 0 of archive 18.
inline const std::vector<std::string>& NpcListFixtures()
{
    static const std::vector<std::string> names = {"npc_00", "npc_options", "npc_body3", "npc_options_150",
                                                   "npc_full"};
    return names;
}

}  // namespace mrv::test
