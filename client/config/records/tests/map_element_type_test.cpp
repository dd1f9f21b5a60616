// The map element and map sprite decoders over the record packer's files: the polygon's
// closing, triangulation and bounds, every opcode's field, and cut files.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "client/config/records/MapElementType.h"
#include "client/config/records/tests/RecordTestSupport.h"

namespace mrv {
namespace {

using test::DecodeFixture;

// The record gets a null list and id 1, so the tests see only what the decode itself leaves in its
// fields.
struct Decoded {
    MapElementType record{nullptr, 1};
    const ArchiveStatus* status = nullptr;
};

// For fixtures that must decode. A wrong status is a non-fatal failure, so the caller still gets a
// non-null object and carries on with whatever was decoded; the cut files call DecodeFixture
// directly instead.
std::unique_ptr<Decoded> Element(const std::string& name)
{
    auto out = std::make_unique<Decoded>();
    out->status = DecodeFixture(out->record, name);
    EXPECT_EQ(out->status, ArchiveStatus::Ready) << name;
    return out;
}

TEST(MapElementPolygon, SquaresCollinearAndShortPolygons)
{
    struct Case {
        const char* fixture;
        size_t points;
        // Counted apart from the points, because a last point equal to the first is dropped while
        // its colour index stays: the closed square keeps 4 points but 5 edges.
        size_t edges;
        // Three point indexes per triangle, so 4 points give 2 triangles and 6 indexes. Fewer than
        // 3 points, or points on one line, give none.
        std::vector<int32_t> triangles;
    };
    // The plain square's first triangle runs 3, 0, 1 and the reversed one's runs 1, 0, 3: the
    // index order turns round with the order of the points.
    const Case cases[] = {
        {"me_square", 4, 4, {3, 0, 1, 3, 1, 2}},
        {"me_square_reversed", 4, 4, {1, 0, 3, 2, 1, 3}},
        {"me_square_closed", 4, 5, {3, 0, 1, 3, 1, 2}},
        {"me_collinear", 3, 3, {}},
        {"me_two_points", 2, 2, {}},
        {"me_one_point", 0, 1, {}},  // its only point is also its last
        {"me_no_points", 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto e = Element(c.fixture);
        const MapElementShape* shape = e->record.Shape();
        // Fatal, because the shape is dereferenced next. Even the fixture without points must have
        // a shape, only an empty one.
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->points.size(), c.points);
        EXPECT_EQ(shape->edgeColourIndex.size(), c.edges);
        EXPECT_EQ(shape->triangles, c.triangles);
    }
}

TEST(MapElementPolygon, PointsColoursAndBounds)
{
    auto square = Element("me_square");
    const MapElementShape& shape = *square->record.Shape();
    ASSERT_EQ(shape.points.size(), 4u);
    // Points are stored at 512 to the unit but the bounds are not: the same 10 is 5120 here and 10
    // in maxX below.
    EXPECT_EQ(shape.points[1].x, 10 * 512);
    EXPECT_EQ(shape.points[3].y, 10 * 512);
    EXPECT_EQ(shape.fillColour, 0x11223380u);
    EXPECT_EQ(shape.edgePalette, (std::vector<uint32_t>{0x0000FFFFu, 0x02030401u}));
    // The value -1 names no palette entry, so it must be checked before indexing the palette,
    // which here has only entries 0 and 1.
    EXPECT_EQ(shape.edgeColourIndex, (std::vector<int32_t>{0, 1, -1, 0}));
    EXPECT_EQ((std::vector<int32_t>{shape.minX, shape.minY, shape.maxX, shape.maxY}),
              (std::vector<int32_t>{0, 0, 10, 10}));

    // Two points make no triangle, yet they still set the bounds, negative coordinates included.
    auto two = Element("me_two_points");
    EXPECT_EQ((std::vector<int32_t>{two->record.Shape()->minX, two->record.Shape()->minY, two->record.Shape()->maxX,
                                    two->record.Shape()->maxY}),
              (std::vector<int32_t>{-3, -8, 7, 4}));

    auto aux = Element("me_aux_bytes");
    ASSERT_NE(aux->record.Shape(), nullptr) << "op 23 makes the shape";
    // A byte kept as signed would come back as -1.
    EXPECT_EQ(aux->record.Shape()->auxBytes[2], 255);
    EXPECT_TRUE(aux->record.Shape()->points.empty());
    // The empty bounds are inverted so that a first point replaces both ends. Check for points
    // before taking maxX - minX, which would overflow here.
    EXPECT_EQ(aux->record.Shape()->minX, INT_MAX) << "no points keep the empty bounds";
    EXPECT_EQ(aux->record.Shape()->maxY, INT_MIN);

    EXPECT_EQ(Element("me_no_shape")->record.Shape(), nullptr);
}

TEST(MapElementType, OpcodeFields)
{
    auto flags0 = Element("me_flags_0");
    // Value 0 must clear both flags and 3 must set both, so neither result can come from a default
    // alone.
    EXPECT_FALSE(flags0->record.shownOnWorldMap);
    EXPECT_FALSE(flags0->record.shownOnOverview);
    auto flags3 = Element("me_flags_3");
    EXPECT_TRUE(flags3->record.shownOnWorldMap);
    EXPECT_TRUE(flags3->record.shownOnOverview);

    auto op26 = Element("me_op26");
    // Both ops fill the same list: the last entry is -1 after op 26 and 4 after op 27.
    EXPECT_EQ(op26->record.transforms, (std::vector<int32_t>{9, -1}));
    EXPECT_EQ(op26->record.varId, 3);
    EXPECT_EQ(op26->record.varBitId, -1);
    auto op27 = Element("me_op27");
    EXPECT_EQ(op27->record.transforms, (std::vector<int32_t>{9, 4}));
    EXPECT_EQ(op27->record.varBitId, 2);

    // The largest 16-bit value is kept as a real category; the unset value is -1, as the undecoded
    // record below shows.
    EXPECT_EQ(Element("me_category")->record.category, 65535);
    auto none = Element("me_condition_none");
    EXPECT_EQ(none->record.varBitId, -1);
    EXPECT_EQ(none->record.varId, -1);
    EXPECT_EQ(none->record.conditionMin, 1);
    EXPECT_EQ(none->record.conditionMax, 2);

    auto colours = Element("me_colours");
    // The four colours all differ, so two swapped fields would show.
    EXPECT_EQ(colours->record.textColour, 0x123456FFu);
    EXPECT_EQ(colours->record.alternateTextColour, 0xABCDEFFFu);
    EXPECT_EQ(colours->record.labelOutlineColour, 0x11223380u);
    EXPECT_EQ(colours->record.labelBackgroundColour, 0x02030401u);

    auto point = Element("me_aux_point");
    EXPECT_EQ(point->record.auxPoint[0], -512);
    EXPECT_EQ(point->record.auxPoint[1], 512);

    auto full = Element("me_full");
    const MapElementType& r = full->record;
    // 40000 is above 32767: read as a signed 16-bit number it would be -25536.
    EXPECT_EQ(r.spriteId, 40000);
    EXPECT_EQ(r.alternateSpriteId, -1);
    // The text is UTF-8: the last letter takes two bytes, so the string is 6 bytes long.
    EXPECT_EQ(r.text, "Bank\xC3\xA9");
    EXPECT_EQ(r.textSize, 2);
    EXPECT_TRUE(r.auxFlag);
    // An option's position is its slot, so unused slots before a used one hold empty strings. A
    // record without options has an empty list, so check the size before indexing.
    EXPECT_EQ(r.options, (std::vector<std::string>{"", "Use", "", "", "Look"}));
    EXPECT_FALSE(r.listed);
    EXPECT_EQ(r.optionTargetText, "Booth");
    EXPECT_EQ(r.auxId, 12);
    EXPECT_EQ(r.secondarySpriteId, 77);
    EXPECT_EQ(r.overviewIconSize, 9);
    EXPECT_EQ(r.horizontalAlign, 0);
    EXPECT_EQ(r.verticalAlign, 2);
    ASSERT_NE(r.Params(), nullptr);
    EXPECT_EQ(r.textColour, 0xFFFFFFFFu) << "opaque white without op 4";

    // Never decoded, so these are the values the constructor sets.
    MapElementType defaults(nullptr, 2);
    EXPECT_TRUE(defaults.options.empty());
    EXPECT_EQ(defaults.category, -1);
    EXPECT_EQ(defaults.alternateTextColour, 0xFFFFFFFFu);
}

TEST(MapSpriteType, OpcodeFields)
{
    MapSpriteType full(nullptr, 1);
    ASSERT_EQ(DecodeFixture(full, "ms_full"), ArchiveStatus::Ready);
    EXPECT_EQ(full.spriteId, 40000);
    EXPECT_EQ(full.tintColour, 0x123456);
    EXPECT_TRUE(full.scaleToLocSize);
    EXPECT_TRUE(full.preferModelOnOverview);
    MapSpriteType cleared(nullptr, 2);
    ASSERT_EQ(DecodeFixture(cleared, "ms_cleared"), ArchiveStatus::Ready);
    EXPECT_EQ(cleared.spriteId, -1);
    MapSpriteType empty(nullptr, 3);
    ASSERT_EQ(DecodeFixture(empty, "ms_empty"), ArchiveStatus::Ready);
    EXPECT_EQ(empty.spriteId, -1) << "no sprite without ops 1 and 4";
    EXPECT_EQ(empty.tintColour, 0);
    EXPECT_FALSE(empty.scaleToLocSize);
}

TEST(MapRecords, CutFilesAreRefusedAndLogged)
{
    // The counter may already hold errors from other tests in this program, so only the difference
    // of two is compared.
    const uint64_t before = DefinitionDecodeErrorCount();
    MapElementType element(nullptr, 4);
    EXPECT_EQ(DecodeFixture(element, "me_cut"), ArchiveStatus::Missing);
    // Read before the second cut file is decoded, since that failure replaces the last error.
    EXPECT_EQ(std::string(LastDefinitionDecodeError().type), "MapElementType");
    MapSpriteType sprite(nullptr, 5);
    EXPECT_EQ(DecodeFixture(sprite, "ms_cut"), ArchiveStatus::Missing);
    EXPECT_EQ(DefinitionDecodeErrorCount(), before + 2);
}

}  // namespace
}  // namespace mrv
