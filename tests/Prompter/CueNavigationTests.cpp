/*
 * Checks the two CueNavigation functions that find the next and the previous cue start for a
 * reading offset, running one table of offsets through both.
 */
#include "Prompter/CueNavigation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct CueCase {
    QList<int> starts;
    double offset;
    std::optional<int> next;
    std::optional<int> previous;
};

TEST(CueNavigation, HalfALineAroundACueStartCountsAsOnIt)
{
    // NaN compares false with every number, so no start qualifies in either direction and both
    // results are empty.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Before the first start, as at -3, next is the first cue and previous is empty.
    const QList<int> starts{0, 12, 30};
    const CueCase cases[] = {
        {starts, 11.6, 30, 0},          // within half a line before 12: on that cue
        {starts, 12.0, 30, 0},
        {starts, 11.5, 30, 0},          // exactly half a line before: the comparison is strict
        {starts, 11.4, 12, 0},
        {starts, 12.6, 30, 12},
        {starts, 0.0, 12, std::nullopt},
        {starts, 29.5, std::nullopt, 12},
        {starts, 40.0, std::nullopt, 30},
        {starts, -3.0, 0, std::nullopt},
        {{}, 5.0, std::nullopt, std::nullopt},
        {starts, nan, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset);
        EXPECT_EQ(CueNavigation::nextCueStart(c.starts, c.offset), c.next);
        EXPECT_EQ(CueNavigation::previousCueStart(c.starts, c.offset), c.previous);
    }
}

} // namespace
