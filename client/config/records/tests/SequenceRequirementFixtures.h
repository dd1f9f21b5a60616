// The record packer's label mask, animation sequence and requirement-list files, in the id
// order the served sets give them: label masks in archive 2 group 77, sequences in archive 20
// group 0, the searched requirement lists in archive 57 group 0.
#pragma once

#include <string>
#include <vector>

namespace mrv::test {

inline const std::vector<std::string>& LabelMaskFixtures()
{
    static const std::vector<std::string> names = {"mask_empty", "mask_labels", "mask_cleared", "mask_op3",
                                                   "mask_beyond"};
    return names;
}

inline const std::vector<std::string>& SequenceFixtures()
{
    static const std::vector<std::string> names = {
        "seq_frames",        "seq_frames_empty",   "seq_op12_then_112", "seq_op112_then_12", "seq_op3_skip",
        "seq_sounds",        "seq_sounds_wide",    "seq_no_payload",    "seq_values",        "seq_modes_default",
        "seq_modes_explicit", "seq_mask_labels",   "seq_mask_explicit", "seq_mask_given",    "seq_mask_nolabels",
        "seq_mask_cleared",  "seq_mask_absent"};
    return names;
}

// Category 5 (0, 1, 5; 2 is disabled) with subcategories -1 (0) and 2 (1, 5), category 4
// subcategory 7 (3), category 6 (4); completion steps naming list 0 in 4 (twice) and 5;
// release days 7500 (0), 7000 (1), 7001 (3).
inline const std::vector<std::string>& SearchedRequirementFixtures()
{
    static const std::vector<std::string> names = {"req_s_a", "req_s_b", "req_s_disabled",
                                                   "req_s_c", "req_s_nested", "req_s_d"};
    return names;
}

inline std::vector<std::string> RequirementFixtures()
{
    std::vector<std::string> names = {"req_empty",      "req_stat_groups",   "req_op9_resize", "req_texts",
                                      "req_steps",      "req_steps_single",  "req_strings",    "req_names",
                                      "req_bigsmart",   "req_bigsmart_long", "req_unknown_ops", "req_twice",
                                      "req_full"};
    const std::vector<std::string>& searched = SearchedRequirementFixtures();
    names.insert(names.end(), searched.begin(), searched.end());
    return names;
}

}  // namespace mrv::test
