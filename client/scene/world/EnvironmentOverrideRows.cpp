// The server's override record as the parameter overrides: rows 0-5 the sun values, 6-11 the
// fog values, 12-14 vector B, 15 the sky box, 16 integer B, 17-19 the (id, weight) pairs, 20-26
// the post values, 27-34 the scattering lights, 35-44 the curves and byte colours. A row's
// 32-bit value lands bit for bit in its field, whatever that field's type.
#include <bit>

#include "client/scene/world/EnvironmentOverride.h"
#include "client/scene/world/EnvironmentParameters.h"

namespace mrv {

namespace {

using Row = EnvironmentOverride::Row;

float FloatOf(const Row& row) { return std::bit_cast<float>(row.value); }
int32_t IntOf(const Row& row) { return int32_t(row.value); }
// The 16-bit ids are signed, as in the parameter file: 0xFFFF is -1 (none).
int32_t Id16Of(uint64_t bits) { return int32_t(int16_t(uint16_t(bits & 0xFFFF))); }

template <typename T, typename Read>
void Take(std::optional<T>& field, const Row& row, Read read)
{
    if (row.present) field = read(row);
}

// Vectors of floats sent as their bits (no bias).
std::array<float, 3> FloatVector(const Row& row)
{
    return {std::bit_cast<float>(row.vector[0]), std::bit_cast<float>(row.vector[1]),
            std::bit_cast<float>(row.vector[2])};
}

}  // namespace

EnvironmentOverrides OverridesFromRows(const EnvironmentOverride& record)
{
    EnvironmentOverrides o;
    o.master = record.active;
    if (!record.active) return o;
    const auto& r = record.rows;
    const auto& groups = record.groups;

    o.section1.present = groups[0];
    Take(o.section1.colourA, r[0], IntOf);
    Take(o.section1.scalarA, r[1], FloatOf);
    Take(o.section1.scalarB, r[2], FloatOf);
    Take(o.section1.scalarC, r[3], FloatOf);
    // The sun direction comes as signed integers, as the parameter file holds it.
    Take(o.section1.vectorA, r[4], [](const Row& row) {
        return std::array<float, 3>{float(row.vector[0]), float(row.vector[1]), float(row.vector[2])};
    });
    Take(o.section1.scalarD, r[5], FloatOf);

    Take(o.colourB, r[6], IntOf);
    Take(o.integerA, r[7], IntOf);
    for (size_t i = 0; i < 4; ++i) Take(o.rangeValues[i], r[8 + i], FloatOf);

    for (size_t i = 0; i < 3; ++i) Take(o.vectorB[i], r[12 + i], FloatOf);
    Take(o.skyBoxId, r[15], [](const Row& row) { return Id16Of(row.value); });
    Take(o.integerB, r[16], [](const Row& row) { return Id16Of(row.value); });

    o.section5.present = groups[4];
    for (size_t i = 0; i < 3; ++i) {
        Take(o.section5.pairs[i], r[17 + i], [](const Row& row) {
            return std::pair<int32_t, float>{Id16Of(row.reference), std::bit_cast<float>(uint32_t(row.reference >> 32))};
        });
    }

    o.section4.present = groups[5];
    Take(o.section4.flagC, r[20], [](const Row& row) { return row.value != 0; });
    Take(o.section4.mode, r[21], IntOf);
    // Blended scalars 1, 2, 3, 5 and 6; the fourth has no row.
    constexpr size_t kBlended[] = {0, 1, 2, 4, 5};
    for (size_t i = 0; i < 5; ++i) Take(o.section4.blended[kBlended[i]], r[22 + i], FloatOf);

    o.section2.present = groups[6];
    Take(o.section2.flagB, r[27], [](const Row& row) { return row.value != 0; });
    for (size_t i = 0; i < 4; ++i) Take(o.section2.lightValues[i], r[28 + i], FloatOf);
    // Light colours 3, 1 and 2, the parameter file's order.
    constexpr size_t kColours[] = {2, 0, 1};
    for (size_t i = 0; i < 3; ++i) Take(o.section2.lightColours[kColours[i]], r[32 + i], FloatVector);

    o.section3.present = groups[7];
    // Rows 35-41 are curve values 1-7; row 42, the eighth, has no field to override.
    for (size_t i = 0; i < 7; ++i) Take(o.section3.curveValues[i], r[35 + i], FloatOf);
    Take(o.section3.byteColourC, r[43], [](const Row& row) { return row.colour; });
    Take(o.section3.byteColourD, r[44], [](const Row& row) { return row.colour; });
    return o;
}

}  // namespace mrv
