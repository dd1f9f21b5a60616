// The grid and the stack: containers that size and place their children themselves.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "client/ui/components/ComponentData.h"

namespace mrv {

namespace {

// Scripts set sizes, spacings and counts to any 32-bit value: the sums are taken in 64 bits and
// saturate to the 32-bit range.
int32_t Saturate(int64_t v)
{
    // For example, 2147483647 + 10 computed in 64 bits comes back as 2147483647 instead of
    // wrapping to a negative size.
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A float size cut toward zero, saturated; NaN gives 0.
int32_t Truncate(double v)
{
    // NaN is the only value unequal to itself. It has to be caught before the clamp, which would
    // let it through to an undefined integer conversion. Double holds both 32-bit limits exactly.
    if (!(v == v)) return 0;
    return int32_t(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

// Fractions count in 1/16384 of the span: base 8192 on a span of 200 gives 100.
int32_t Fraction(int32_t base, int32_t span) { return Truncate(float(base) * float(span) / 16384.0f); }

// A child's size on one axis from its mode; the aspect mode (4) is resolved afterwards.
int32_t SizeOnAxis(int32_t mode, int32_t base, int32_t span)
{
    // With base 10 on a span of 100, mode 0 gives 10 and mode 1 gives 90, the span less a margin.
    // Mode 4 falls to the default 0, which the grid replaces once the other axis is known.
    switch (mode) {
        case 0: return base;
        case 1: return Saturate(int64_t(span) - base);
        case 2: return Truncate(float(base) * float(span) / 16384.0f);
        default: return 0;
    }
}

// An aspect of 0 gives size 0.
int32_t AspectSize(int32_t other, int32_t numerator, int32_t denominator)
{
    if (denominator == 0) return 0;
    // Multiplying before dividing keeps the precision: a height of 90 at 16 to 9 gives 90 * 16 / 9
    // = 160. The product of two 32-bit values fits in 64 bits.
    return Saturate(int64_t(other) * numerator / denominator);
}

int32_t PositionOnAxis(int32_t mode, int32_t base, int32_t span, int32_t size)
{
    // Modes 1 and 2 centre and end-align the child and ignore base; modes 3 to 5 put its start,
    // middle or end at a fraction of the span. For span 100, size 30 and base 8192, modes 1 to 5
    // give 35, 70, 50, 35 and 20.
    switch (mode) {
        case 0: return base;
        case 1: return Saturate(int64_t(span / 2) - size / 2);
        case 2: return Saturate(int64_t(span) - size);
        case 3: return Fraction(base, span);
        case 4: return Saturate(int64_t(Fraction(base, span)) - size / 2);
        case 5: return Saturate(int64_t(Fraction(base, span)) - size);
        default: return 0;
    }
}

// Calls visit for every present child: the static ones in drawing order, then the dynamic ones.
template <typename Visit>
void ForEachInDrawOrder(ContainerBase& container, Visit&& visit)
{
    // A non-empty order list replaces the sorted list for that group; an empty one means the
    // sorted order is the drawing order.
    const auto walk = [&](const std::vector<ComponentSlot>& sorted, const std::vector<ComponentSlot>& order) {
        for (const ComponentSlot& slot : order.empty() ? sorted : order) {
            if (slot.component) visit(*slot.component);
        }
    };
    walk(container.staticChildren, container.staticDrawOrder);
    walk(container.dynamicChildren, container.dynamicDrawOrder);
}

bool HasChildren(const ContainerBase& container)
{
    return !container.staticChildren.empty() || !container.dynamicChildren.empty();
}

// The parts a stack child's size has on one axis: a fixed length and a share of the free space.
struct SizeParts {
    // Negative for mode 1, where base is taken off a full share.
    int32_t fixed = 0;
    float fraction = 0.0f;
};

SizeParts PartsOf(int32_t mode, int32_t base)
{
    switch (mode) {
        case 0: return {base, 0.0f};
        // On a cross span of 100, base 20 becomes -20 plus one full share: 80. Widening before the
        // negation keeps the lowest 32-bit value from overflowing.
        case 1: return {Saturate(-int64_t(base)), 1.0f};
        case 2: return {0, float(base) / 16384.0f};
        default: return {};
    }
}

}  // namespace

bool GridLayoutData::ArrangeChildren(bool force)
{
    if (!force && !dirty) return false;
    // Returns before dirty is cleared, so a pending arrangement stays pending until there are
    // children to place.
    if (!HasChildren(*this)) return true;
    // One bad dimension resets both, so 0 by 5 becomes 1 by 1. The divisions below rely on neither
    // being zero.
    if (gridWidth < 1 || gridHeight < 1) {
        gridWidth = 1;
        gridHeight = 1;
    }
    const uint32_t areaWidth = uint32_t(scrollWidth != 0 ? scrollWidth : width);
    const uint32_t areaHeight = uint32_t(scrollHeight != 0 ? scrollHeight : height);
    int64_t columns = 0;
    int64_t rows = 0;
    int64_t cellWidth = 0;
    int64_t cellHeight = 0;
    // With a fixed cell size, gridWidth and gridHeight are the cell pitch, spacing included;
    // otherwise they are the numbers of columns and rows. An area 200 wide with spacing 4 gives
    // four cells of 46 either way, from a pitch of 50 or a count of 4.
    if (fixedCellSize) {
        columns = areaWidth / uint32_t(gridWidth);
        rows = areaHeight / uint32_t(gridHeight);
        cellWidth = int64_t(gridWidth) - spacing;
        cellHeight = int64_t(gridHeight) - spacing;
    } else {
        columns = gridWidth;
        rows = gridHeight;
        cellWidth = int64_t(areaWidth / uint32_t(columns)) - spacing;
        cellHeight = int64_t(areaHeight / uint32_t(rows)) - spacing;
    }
    // The block of cells is centred. Its width is pitch times columns less one trailing spacing,
    // so width 200, pitch 50, four columns and spacing 4 leave 4 over and an offset of 2.
    const int64_t offsetX = (int64_t(width) + spacing - (cellWidth + spacing) * columns) / 2;
    const int64_t offsetY = (int64_t(height) + spacing - (cellHeight + spacing) * rows) / 2;
    const int32_t spanX = Saturate(cellWidth);
    const int32_t spanY = Saturate(cellHeight);

    int32_t column = 0;
    int32_t row = 0;
    ForEachInDrawOrder(*this, [&](Component& child) {
        // Children that no longer fit are parked at the container's far corner and keep their
        // previous size.
        if (row >= rows) {
            child.x = width;
            child.y = height;
            return;
        }
        child.width = SizeOnAxis(child.widthMode, child.baseWidth, spanX);
        child.height = SizeOnAxis(child.heightMode, child.baseHeight, spanY);
        // Aspect sizes need the other axis, so they follow both plain sizes. If both axes use mode
        // 4, each starts from 0 and the child ends up with no size.
        if (child.widthMode == 4) child.width = AspectSize(child.height, child.aspectWidth, child.aspectHeight);
        if (child.heightMode == 4) child.height = AspectSize(child.width, child.aspectHeight, child.aspectWidth);
        child.x = Saturate(offsetX + PositionOnAxis(child.xMode, child.baseX, spanX, child.width) +
                           (cellWidth + spacing) * column);
        child.y = Saturate(offsetY + PositionOnAxis(child.yMode, child.baseY, spanY, child.height) +
                           (cellHeight + spacing) * row);
        // Cells fill left to right, then down. When the area is narrower than one fixed cell,
        // columns is 0 and this test wraps after each child, giving one child per row.
        if (++column >= columns) {
            column = 0;
            ++row;
        }
    });
    dirty = false;
    return true;
}

bool StackLayoutData::ArrangeChildren(bool force)
{
    if (!force && !dirty) return false;
    if (!HasChildren(*this)) return true;
    const int32_t areaWidth = scrollWidth != 0 ? scrollWidth : width;
    const int32_t areaHeight = scrollHeight != 0 ? scrollHeight : height;

    // Main axis: along the stack; cross axis: across it.
    const auto mainMode = [&](const Component& c) { return vertical ? c.heightMode : c.widthMode; };
    // These accessors swap the axes, so the same two passes serve a vertical and a horizontal
    // stack.
    const auto mainBase = [&](const Component& c) { return vertical ? c.baseHeight : c.baseWidth; };
    const auto crossMode = [&](const Component& c) { return vertical ? c.widthMode : c.heightMode; };
    const auto crossBase = [&](const Component& c) { return vertical ? c.baseWidth : c.baseHeight; };

    // The first pass adds up fixed lengths, fractions and spacing. It must finish before any child
    // is placed, since a share depends on all of the children.
    int64_t fixedMain = 0;
    float fractionMain = 0.0f;
    const auto sumList = [&](const std::vector<ComponentSlot>& sorted, const std::vector<ComponentSlot>& order) {
        int32_t count = 0;
        for (const ComponentSlot& slot : order.empty() ? sorted : order) {
            if (!slot.component) continue;
            const SizeParts parts = PartsOf(mainMode(*slot.component), mainBase(*slot.component));
            fixedMain += parts.fixed;
            fractionMain += parts.fraction;
            ++count;
        }
        if (count > 1) fixedMain += int64_t(count - 1) * spacing;
    };
    sumList(staticChildren, staticDrawOrder);
    sumList(dynamicChildren, dynamicDrawOrder);
    const int32_t mainSpan = vertical ? areaHeight : areaWidth;
    const int32_t crossSpan = vertical ? areaWidth : areaHeight;
    const int64_t free = mainSpan - fixedMain;
    // Fractions act as weights, not as parts of the span. With 200 free and fractions 1.0 and 0.5,
    // one unit is worth 133.3 and the children get 133 and 66; a lone child with 0.5 takes all
    // 200. A sum of 0 is replaced by 1 to avoid dividing by zero.
    const float share = (1.0f / (fractionMain != 0.0f ? fractionMain : 1.0f)) * float(free);

    int64_t position = 0;
    ForEachInDrawOrder(*this, [&](Component& child) {
        const SizeParts main = PartsOf(mainMode(child), mainBase(child));
        const int32_t mainSize = Saturate(int64_t(main.fixed) + Truncate(main.fraction * share));
        int32_t crossSize = 0;
        // The main size is already known here, so an aspect can be applied across the stack. Along
        // the stack, mode 4 has no parts and gives size 0.
        if (crossMode(child) == 4) {
            crossSize = vertical ? AspectSize(mainSize, child.aspectWidth, child.aspectHeight)
                                 : AspectSize(mainSize, child.aspectHeight, child.aspectWidth);
        } else {
            const SizeParts cross = PartsOf(crossMode(child), crossBase(child));
            // A child with no cross size at all, such as mode 0 with base 0, is stretched over the
            // whole cross span.
            const float crossFraction = cross.fixed == 0 && cross.fraction == 0.0f ? 1.0f : cross.fraction;
            crossSize = Saturate(int64_t(cross.fixed) + Truncate(crossFraction * float(crossSpan)));
        }
        // Only the cross position follows the child's own position mode; along the stack the
        // running position decides and the child's setting is ignored.
        if (vertical) {
            child.height = mainSize;
            child.width = crossSize;
            child.x = PositionOnAxis(child.xMode, child.baseX, crossSpan, crossSize);
            child.y = Saturate(position);
        } else {
            child.width = mainSize;
            child.height = crossSize;
            child.y = PositionOnAxis(child.yMode, child.baseY, crossSpan, crossSize);
            child.x = Saturate(position);
        }
        // Kept in 64 bits and saturated only when stored, so an oversized child cannot wrap the
        // positions of those after it.
        position += int64_t(mainSize) + spacing;
    });
    dirty = false;
    return true;
}

}  // namespace mrv
