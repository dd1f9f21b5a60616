// The plain definition records and the column-index files as the record packer wrote them,
// packed by the content packer into the definition set the manager loads and served by the
// loopback content server: tables (archive 2 group 40), rows (41), movement animation sets
// (32), ground textures (1) and colours (4), enumerations (archive 17 group 0) and index files
// (archive 49, one group per table: file 0 the table, file c + 1 column c).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/config/DefinitionManager.h"
#include "client/config/DefinitionTable.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/config/tests/RecordFixtures.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/values/Variant.h"

namespace mrv::test {

// Fixture names in id order, per record type.
inline const std::vector<std::string>& DbTableFixtures()
{
    static const std::vector<std::string> names = {"dbtable_no_defaults", "dbtable_typeless",    "dbtable_defaults",
                                                   "dbtable_col_beyond",  "dbtable_unregistered", "dbtable_types",
                                                   "dbtable_relisted"};
    return names;
}
inline const std::vector<std::string>& DbRowFixtures()
{
    static const std::vector<std::string> names = {"dbrow_own",          "dbrow_empty_col",    "dbrow_no_table",
                                                   "dbrow_col_beyond",   "dbrow_unregistered", "dbrow_big_table",
                                                   "dbrow_vector",       "dbrow_vector_wide"};
    return names;
}
inline const std::vector<std::string>& EnumFixtures()
{
    static const std::vector<std::string> names = {
        "enum_dense_int",    "enum_sparse_repeat", "enum_op5_empty",    "enum_op7_empty",
        "enum_no_defaults",  "enum_dense_keys",    "enum_sparse_order", "enum_strings",
        "enum_no_entries",   "enum_unregistered",  "enum_dense_beyond", "enum_second_dense"};
    return names;
}
inline const std::vector<std::string>& MoveAnimFixtures()
{
    static const std::vector<std::string> names = {"moveanim_primary", "moveanim_weights", "moveanim_successors",
                                                   "moveanim_zero",    "moveanim_fields",  "moveanim_likely"};
    return names;
}
inline const std::vector<std::string>& GroundColourFixtures()
{
    static const std::vector<std::string> names = {"groundcolour_magenta",      "groundcolour_white",
                                                   "groundcolour_no_texture",   "groundcolour_byte_texture",
                                                   "groundcolour_fields",       "groundcolour_plain"};
    return names;
}
inline const std::vector<std::string>& GroundTextureFixtures()
{
    static const std::vector<std::string> names = {"groundtexture_no_texture", "groundtexture_op1",
                                                   "groundtexture_fields", "groundtexture_plain"};
    return names;
}
// The index files of table 2, by file: 0 the table, then columns 0 to 6 (column 3 has none).
inline const std::vector<std::string>& DbIndexFixtures()
{
    static const std::vector<std::string> names = {"dbindex_table",  "dbindex_ints",    "dbindex_strings",
                                                   "dbindex_vector", "",                "dbindex_long",
                                                   "dbindex_no_keys", "dbindex_bad_kind"};
    return names;
}
// Table 3 has this many indexed columns (every file the integer index) for the cache tests;
// tables 4 to 4 + kIndexTables - 1 each only a table index.
constexpr uint32_t kIndexedColumns = 66;
constexpr uint32_t kIndexTables = 34;

inline Variant Int(int32_t v)
{
    Variant out;
    out.SetInt(v);
    return out;
}

inline int32_t IdOf(const std::vector<std::string>& names, const std::string& name)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return int32_t(i);
    }
    ADD_FAILURE() << "no fixture " << name;
    return -1;
}

inline std::string FixturePath(const std::string& name)
{
    return std::string(MRV_RECORD_FIXTURES) + "/" + name + ".dat";
}

// A group of the named fixtures in id order; an empty name is an empty file.
inline std::string FixtureGroupJson(uint32_t id, const std::vector<std::string>& names)
{
    std::string out = "{\"id\": " + std::to_string(id) + ", \"files\": [";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i != 0) out += ", ";
        out += "{\"id\": " + std::to_string(i) + ", " +
               (names[i].empty() ? std::string("\"hex\": \"\"") : "\"path\": \"" + FixturePath(names[i]) + "\"") +
               "}";
    }
    return out + "]}";
}

// The definition set with the groups of these records and index files in place of its own.
inline std::string PlainRecordsManifest()
{
    std::string manifest = DefinitionSetManifest(MRV_DEJAVU_SANS);
    const std::string grounds = GroupJson(1, EmptyRecords(5));
    const std::string archive17 = ArchiveJson(17, {GroupJson(0, EmptyRecords(1))});
    const std::string archive49 = ArchiveJson(49, {GroupJson(0, {{0, "aa"}, {1, "bbcc"}})});
    const size_t groundsAt = manifest.find(grounds);
    const size_t enumsAt = manifest.find(archive17);
    const size_t indexAt = manifest.find(archive49);
    if (groundsAt == std::string::npos || enumsAt == std::string::npos || indexAt == std::string::npos) {
        return std::string();
    }
    std::vector<std::string> indexGroups = {FixtureGroupJson(2, DbIndexFixtures())};
    indexGroups.push_back(FixtureGroupJson(3, std::vector<std::string>(kIndexedColumns + 1, "dbindex_ints")));
    for (uint32_t t = 0; t < kIndexTables; ++t) indexGroups.push_back(FixtureGroupJson(4 + t, {"dbindex_table"}));
    // Replaced back to front, so the earlier positions stay valid.
    manifest.replace(indexAt, archive49.size(), ArchiveJson(49, indexGroups));
    manifest.replace(enumsAt, archive17.size(), ArchiveJson(17, {FixtureGroupJson(0, EnumFixtures())}));
    manifest.replace(groundsAt, grounds.size(),
                     FixtureGroupJson(1, GroundTextureFixtures()) + ", " +
                         FixtureGroupJson(4, GroundColourFixtures()) + ", " +
                         FixtureGroupJson(32, MoveAnimFixtures()) + ", " + FixtureGroupJson(40, DbTableFixtures()) +
                         ", " + FixtureGroupJson(41, DbRowFixtures()));
    return manifest;
}

// The served set, loaded once per test program.
class PlainRecordsServed {
public:
    static ServedDefinitions* Get()
    {
        static std::unique_ptr<ServedDefinitions> served = Start();
        return served.get();
    }

    template <typename T>
    static TypeListImpl<T>* List()
    {
        ServedDefinitions* d = Get();
        return d != nullptr ? static_cast<TypeListImpl<T>*>(d->manager->GetList(T::kOrdinal)) : nullptr;
    }
    // The record of id, or none when it is not there or was refused (status tells which).
    template <typename T>
    static std::shared_ptr<T> Record(int32_t id, const ArchiveStatus** status = nullptr)
    {
        TypeListImpl<T>* list = List<T>();
        if (list == nullptr) return nullptr;
        return *list->Get(id, status);
    }

private:
    static std::unique_ptr<ServedDefinitions> Start()
    {
        const std::string manifest = PlainRecordsManifest();
        EXPECT_FALSE(manifest.empty()) << "the definition set no longer holds the groups replaced here";
        if (manifest.empty()) return nullptr;
        std::string log;
        const std::string root = PackDefinitionSet(manifest, &log);
        EXPECT_FALSE(root.empty()) << log;
        if (root.empty()) return nullptr;
        auto served = ServeAndLoad(root);
        EXPECT_NE(served, nullptr) << "the definitions were not served or did not load";
        return served;
    }
};

}  // namespace mrv::test
