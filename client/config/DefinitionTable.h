// The definition lists the manager creates, in creation order: one row per list with its
// record class, list class, type location (ordinal), archive, entry budget for caching mode 1
// (0: no limit) and what else the list is given. Creation, the list members, the list-table
// slots and the tests' expectations all come from this one table.
#pragma once

#include <cstdint>

#include "client/config/DefinitionLists.h"
#include "client/config/NpcTypeList.h"

namespace mrv {

using ParamTypeList = RowTypeList<ParamType>;
using DbRowTypeList = RowTypeList<DbRowType>;
using DbTableTypeList = RowTypeList<DbTableType>;
using InventoryTypeList = RowTypeList<InventoryType>;
using MoveAnimSetTypeList = RowTypeList<MoveAnimSetType>;
using GroundTextureTypeList = RowTypeList<GroundTextureType>;
using GroundColourTypeList = RowTypeList<GroundColourType>;
using OverheadMarkerTypeList = CachingTypeList<OverheadMarkerType, 32>;
using OverheadBarTypeList = CachingTypeList<OverheadBarType, 32>;
using BodyKitTypeList = RowTypeList<BodyKitType>;
using QuestTypeList = RowTypeList<QuestType>;
using LabelMaskTypeList = RowTypeList<LabelMaskType>;
using LightAnimTypeList = RowTypeList<LightAnimType>;
using EnvironmentTypeList = RowTypeList<EnvironmentType>;
using CursorTypeList = RowTypeList<CursorType>;
using EnumTypeList = RowTypeList<EnumType>;
using EffectAnimTypeList = CachingTypeList<EffectAnimType, 64>;
using ParamSetTypeList = RowTypeList<ParamSetType>;
using RequirementListTypeList = RowTypeList<RequirementListType>;

// What a row's list is given besides the common arguments.
enum class ListExtra : int32_t {
    None,
    Manager,               // the list keeps a reference to the manager
    VarTypes,              // the list finds variable types through the manager
    Domain,                // a variable-type list with its domain's descriptor
    ObjectList,            // the manager and the option flag
    OptionFlag,            // the option flag
    AfterLabelMasks,       // created only once the label-mask list exists
    PhraseSet,             // built over the preloaded phrase archives, outside the list table
};

// X(row, record class, list class, ordinal, archive, budget, extra, domain)
#define MRV_DEFINITION_LIST_TABLE(X)                                                         \
    X(1, ParamType, ParamTypeList, 11, 2, 640, None, -1)                                     \
    X(2, DbRowType, DbRowTypeList, 41, 2, 128, None, -1)                                     \
    X(3, DbTableType, DbTableTypeList, 40, 2, 4, None, -1)                                   \
    X(4, InventoryType, InventoryTypeList, 5, 2, 32, None, -1)                               \
    X(5, VarBitType, VarBitTypeList, 69, 2, 512, VarTypes, -1)                               \
    X(6, VarType, VarTypeList, 66, 2, 128, Domain, 6)                                        \
    X(7, VarType, VarTypeList, 67, 2, 128, Domain, 7)                                        \
    X(8, VarType, VarTypeList, 62, 2, 128, Domain, 2)                                        \
    X(9, VarType, VarTypeList, 65, 2, 128, Domain, 5)                                        \
    X(10, VarType, VarTypeList, 61, 2, 128, Domain, 1)                                       \
    X(11, VarType, VarTypeList, 60, 2, 128, Domain, 0)                                       \
    X(12, VarType, VarTypeList, 80, 2, 128, Domain, 9)                                       \
    X(13, MoveAnimSetType, MoveAnimSetTypeList, 32, 2, 64, None, -1)                         \
    X(14, GroundTextureType, GroundTextureTypeList, 1, 2, 128, None, -1)                     \
    X(15, GroundColourType, GroundColourTypeList, 4, 2, 128, None, -1)                       \
    X(16, OverheadMarkerType, OverheadMarkerTypeList, 46, 2, 32, None, -1)                   \
    X(17, OverheadBarType, OverheadBarTypeList, 72, 2, 32, None, -1)                         \
    X(18, BodyKitType, BodyKitTypeList, 3, 2, 32, None, -1)                                  \
    X(19, MapElementType, MapElementTypeList, 36, 2, 0, None, -1)                            \
    X(20, MapSpriteType, MapSpriteTypeList, 34, 2, 256, None, -1)                            \
    X(21, QuestType, QuestTypeList, 35, 2, 32, Manager, -1)                                  \
    X(22, LabelMaskType, LabelMaskTypeList, 77, 2, 64, None, -1)                             \
    X(23, LightAnimType, LightAnimTypeList, 31, 2, 32, None, -1)                             \
    X(24, SkyBoxType, SkyBoxTypeList, 29, 2, 4, None, -1)                                    \
    X(25, EnvironmentType, EnvironmentTypeList, 76, 2, 16, None, -1)                         \
    X(26, CursorType, CursorTypeList, 33, 2, 64, None, -1)                                   \
    X(27, EnvironmentPlacementType, EnvironmentPlacementTypeList, 83, 2, 0, None, -1)        \
    X(28, EnumType, EnumTypeList, 8, 17, 128, None, -1)                                      \
    X(29, ObjType, ObjTypeList, 10, 19, 0, ObjectList, -1)                                   \
    X(30, PhraseMenuType, PhraseMenuTypeList, -1, 24, 0, PhraseSet, -1)                      \
    X(31, PhraseType, PhraseTypeList, -1, 25, 0, PhraseSet, -1)                              \
    X(32, EffectAnimType, EffectAnimTypeList, 13, 21, 256, None, -1)                         \
    X(33, LocType, LocTypeList, 6, 16, 256, OptionFlag, -1)                                  \
    X(34, NpcType, NpcTypeList, 9, 18, 0, OptionFlag, -1)                                    \
    X(35, AnimSequenceType, AnimSequenceTypeList, 12, 20, 0, AfterLabelMasks, -1)            \
    X(36, ParamSetType, ParamSetTypeList, 26, 22, 128, None, -1)                             \
    X(37, RequirementListType, RequirementListTypeList, 85, 57, 256, Manager, -1)

struct DefinitionListRow {
    int32_t row;
    const char* recordType;
    int32_t ordinal;  // -1: not in the list table
    uint32_t archive;
    int32_t budget;
    ListExtra extra;
    int32_t domain;
};

constexpr int32_t kDefinitionListRows = 37;
// The last row read from archive 2.
constexpr int32_t kLastArchive2Row = 27;
// The label-mask row the sequence list waits for.
constexpr int32_t kLabelMaskRow = 22;

inline constexpr DefinitionListRow kDefinitionListTable[kDefinitionListRows] = {
#define MRV_LIST_ROW(row, Record, List, ordinal, archive, budget, extra, domain) \
    {row, #Record, ordinal, archive, budget, ListExtra::extra, domain},
    MRV_DEFINITION_LIST_TABLE(MRV_LIST_ROW)
#undef MRV_LIST_ROW
};

}  // namespace mrv
