// Support of the record type tests: the record files the record packer wrote from its tables,
// decoding one into a record, and one packer manifest that holds every fixture at a fixed id
// (locs in archive 16 group 0, the other four types in their groups of archive 2) and small
// model files in archive 47.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/config/DefinitionType.h"
#include "client/config/tests/DefinitionArchives.h"
#include "client/config/tests/RecordFixtures.h"

namespace mrv::test {

// Fixture names in id order, per type.
inline const std::vector<std::string>& LocFixtures()
{
    static const std::vector<std::string> names = {
        "loc_00",         "loc_op24_none",   "loc_op24_after_106", "loc_op24_single", "loc_op106_weights",
        "loc_op106_zero", "loc_op44_zero",   "loc_op44_top",       "loc_op44_1101",   "loc_op45_1101",
        "loc_op77",       "loc_op92",        "loc_op92_three",     "loc_op71",        "loc_op65",
        "loc_op201",      "loc_option_flag", "loc_option_gate",    "loc_shape10",     "loc_two_shapes",
        "loc_models",     "loc_full"};
    return names;
}
inline const std::vector<std::string>& ParamFixtures()
{
    static const std::vector<std::string> names = {
        "param_op101_long", "param_op101_short",       "param_op1_s",
        "param_op5_empty",  "param_op5_text",          "param_op4_then",
        "param_op2_minus",  "param_unregistered_code", "param_unregistered_index",
        "param_later_wins", "param_none"};
    return names;
}
inline const std::vector<std::string>& InventoryFixtures()
{
    static const std::vector<std::string> names = {"inv_stock_repeat", "inv_stock_empty", "inv_stock_three",
                                                   "inv_unknown"};
    return names;
}
inline const std::vector<std::string>& LightAnimFixtures()
{
    static const std::vector<std::string> names = {"light_wave", "light_floats", "light_op8"};
    return names;
}
inline const std::vector<std::string>& QuestFixtures()
{
    static const std::vector<std::string> names = {
        "quest_name_empty", "quest_name_marker1",   "quest_second_copy", "quest_second_own",
        "quest_position",   "quest_position_none",  "quest_progress",    "quest_progress_empty",
        "quest_stats",      "quest_aux_linked",     "quest_no_payload",  "quest_full"};
    return names;
}

inline int32_t FixtureId(const std::vector<std::string>& names, const std::string& name)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return int32_t(i);
    }
    ADD_FAILURE() << "no fixture " << name;
    return -1;
}

// Decodes the named fixture into record (made by the caller) and post-decodes it when the
// decode answers Ready; the decode's answer. at receives the read position.
template <typename T>
const ArchiveStatus* DecodeFixture(T& record, const std::string& name, uint64_t* at = nullptr)
{
    const std::vector<uint8_t> bytes = ReadFixture(name);
    PacketT packet = PacketOf(bytes);
    const ArchiveStatus* status = record.Decode(packet);
    if (at != nullptr) *at = packet.position;
    if (status == ArchiveStatus::Ready) record.PostDecode();
    return status;
}

// Model groups of archive 47 the loc fixtures name.
inline const std::vector<uint32_t>& ModelGroups()
{
    static const std::vector<uint32_t> groups = {300, 301, 302, 303};
    return groups;
}

inline std::string FixtureFiles(const std::vector<std::string>& names)
{
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i != 0) out += ", ";
        out += "{\"id\": " + std::to_string(i) + ", \"path\": \"" + std::string(MRV_RECORD_FIXTURES) + "/" +
               names[i] + ".dat\"}";
    }
    return out + "]";
}

inline std::string FixtureGroup(uint32_t id, const std::vector<std::string>& names)
{
    return "{\"id\": " + std::to_string(id) + ", \"files\": " + FixtureFiles(names) + "}";
}

// Archive 2: inventories in group 5, parameters in 11, light animations in 31, quests in 35.
// Archive 16: locs in group 0. Archive 47: one model file per group.
inline std::string RecordManifest()
{
    const std::string archive2 =
        ArchiveJson(2, {FixtureGroup(5, InventoryFixtures()), FixtureGroup(11, ParamFixtures()),
                        FixtureGroup(31, LightAnimFixtures()), FixtureGroup(35, QuestFixtures())});
    const std::string archive16 = ArchiveJson(16, {FixtureGroup(0, LocFixtures())});
    std::vector<std::string> models;
    for (uint32_t g : ModelGroups()) {
        models.push_back("{\"id\": " + std::to_string(g) + ", \"files\": [{\"id\": 0, \"random\": {\"size\": 64, "
                         "\"seed\": " + std::to_string(g) + "}}]}");
    }
    const std::string archive47 = ArchiveJson(47, models);
    return "{\"archiveCount\": 61, \"archives\": [" + archive2 + ", " + archive16 + ", " + archive47 + "]}";
}

}  // namespace mrv::test
