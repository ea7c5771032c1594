#include "core/engine/BinGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kardelo {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What the one check of the prompt, the bar, the batch and a project's
// replay says of a width and a maximum: the grid, worked by hand, or the
// kind of refusal with the classes the settings give.
TEST(ConfirmBinGrid, GivesTheGridOrTheReasonThereIsNone) {
  using Kind = BinGridRefusalKind;
  const struct Case {
    double bin, max;
    bool confirmed;
    std::int32_t count;     // classes of the grid
    double adjusted;        // its maximum distance
    Kind kind;              // else the refusal
    std::int64_t refused;   // and the classes it counts
  } cases[] = {
      // whole widths: the maximum rounds up to whole classes
      {10, 95, true, 10, 100, {}, 0},
      {10, 100, true, 10, 100, {}, 0},
      // exact multiples of a decimal width get no extra class
      {2.5, 5, true, 2, 5, {}, 0},
      {0.3, 3, true, 10, 3, {}, 0},
      {0.1, 0.3, true, 3, 0.3, {}, 0},
      // a maximum below one width still gets the one class that reaches it
      {7, 3, true, 1, 7, {}, 0},
      // the limit, and one class more
      {1, 100000, true, 100000, 100000, {}, 0},
      {0.1, 10000, true, 100000, 10000, {}, 0},
      {1, 100000.5, false, 0, 0, Kind::TooManyClasses, 100001},
      {0.1, 10000.1, false, 0, 0, Kind::TooManyClasses, 100001},
      {1, 150000, false, 0, 0, Kind::TooManyClasses, 150000},
      // quotients beyond counting stop at 10^15
      {1e-300, 1e300, false, 0, 0, Kind::TooManyClasses, 1000000000000000},
      {1, 1e300, false, 0, 0, Kind::TooManyClasses, 1000000000000000},
      // a quotient that underflows to 0 reaches no class
      {1e300, 1e-300, false, 0, 0, Kind::NoClass, 0},
      // not finite numbers above 0
      {0, 10, false, 0, 0, Kind::NotAPositiveNumber, 0},
      {10, 0, false, 0, 0, Kind::NotAPositiveNumber, 0},
      {-1, 10, false, 0, 0, Kind::NotAPositiveNumber, 0},
      {10, -5, false, 0, 0, Kind::NotAPositiveNumber, 0},
      {kInf, 10, false, 0, 0, Kind::NotAPositiveNumber, 0},
      {10, kInf, false, 0, 0, Kind::NotAPositiveNumber, 0},
      {kNaN, 10, false, 0, 0, Kind::NotAPositiveNumber, 0},
      {10, kNaN, false, 0, 0, Kind::NotAPositiveNumber, 0},
      {-kInf, kNaN, false, 0, 0, Kind::NotAPositiveNumber, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.bin << ", " << c.max << ")");
    const Outcome<BinGrid, BinGridRefusal> grid = ConfirmBinGrid(c.bin, c.max);
    ASSERT_EQ(static_cast<bool>(grid), c.confirmed);
    if (c.confirmed) {
      EXPECT_EQ(grid->BinInterval, c.bin);
      EXPECT_EQ(grid->BinCount, c.count);
      EXPECT_NEAR(grid->MaxDistance, c.adjusted, 1e-12 * c.adjusted);
      EXPECT_TRUE(CanBin(*grid));
    } else {
      EXPECT_EQ(grid.Problem.Kind, c.kind);
      EXPECT_EQ(grid.Problem.ClassCount, c.refused);
      // the refusal carries the numbers as given, for its caller's words
      EXPECT_TRUE(grid.Problem.BinInterval == c.bin || (std::isnan(c.bin) && std::isnan(grid.Problem.BinInterval)));
      EXPECT_TRUE(grid.Problem.MaxDistance == c.max || (std::isnan(c.max) && std::isnan(grid.Problem.MaxDistance)));
    }
  }
}

}  // namespace
}  // namespace kardelo
