// A fixture for the loc tests: loc lists over archive 16 of the record manifest, packed once
// per suite by the content packer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "client/config/records/LocTypeList.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/config/tests/PackedArchives.h"

namespace mrv::test {

// Each test opens archive 16 from the packed folder; List makes a loc list over it.
class LocListTest : public PackedManifestTest<RecordManifest> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(s_root.empty());
        source = std::make_unique<PackedArchiveSource>(s_root);
        archive.number = 16;
        source->LoadIndex(16);
        ASSERT_TRUE(source->IsIndexReady(archive));
    }
    std::unique_ptr<LocTypeList> List(CachingMode mode, bool optionFlag = true)
    {
        const TypeListContext context{nullptr, &language, source.get(), &archive};
        return std::make_unique<LocTypeList>(mode, context, optionFlag);
    }

    int32_t language = 0;
    ArchiveInfo archive;
    std::unique_ptr<PackedArchiveSource> source;
};

}  // namespace mrv::test
