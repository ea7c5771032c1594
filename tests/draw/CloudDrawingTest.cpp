#include "draw/CloudDrawing.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "draw/MapDrawing.h"

namespace kardelo {
namespace {

// Four points of values 0, 1, 2, 3 and five pairs between them, bin 2 of
// bins 1 wide reaching 2.
PairCloud SmallCloud() {
  PairCloud cloud;
  cloud.Grid = MakeBinGrid(1.0, AdjustBinSettings(1.0, 2.0));
  cloud.Bin = 2;
  cloud.Values = {0.0, 1.0, 2.0, 3.0};
  const std::pair<std::uint32_t, std::uint32_t> ends[] = {{0, 1}, {0, 2}, {1, 2}, {2, 3}, {3, 0}};
  for (const auto& [tail, head] : ends) {
    CloudPair pair;
    pair.Tail = tail;
    pair.Head = head;
    pair.Distance = 1.5;
    const double dz = cloud.Values[tail] - cloud.Values[head];
    pair.HalfSquaredDifference = 0.5 * dz * dz;
    cloud.Pairs.push_back(pair);
  }
  return cloud;
}

TEST(CloudDrawing, TheRangesAreTheLargestFiniteDifferenceAndTheValuesAtTheEnds) {
  PairCloud cloud = SmallCloud();
  cloud.Pairs[1].HalfSquaredDifference = INFINITY;  // an overflowed square is drawn at the top, not scaled to
  const CloudRanges ranges = RangesOf(cloud);
  EXPECT_EQ(ranges.LargestDifference, 4.5);  // 0.5 (3 − 0)²
  EXPECT_EQ(ranges.ValueLow, 0.0);
  EXPECT_EQ(ranges.ValueHigh, 3.0);
  EXPECT_EQ(RangesOf(PairCloud{}).LargestDifference, 0.0);
}

TEST(CloudDrawing, TheHScatterplotsDensityPictureIsTheHandCountedGrid) {
  const PairCloud cloud = SmallCloud();
  // Equal axes over [0, 3] with a 25th spare each side: [−0.12, 3.12],
  // three cells 1.08 wide with edges at 0.96 and 2.04. (tail, head):
  // (0, 1) and (0, 2) in column 0 row 1, (1, 2) in column 1 row 1,
  // (2, 3) in column 1 row 2, (3, 0) in column 2 row 0.
  const DensityRequest request = HScatterDensityRequest(RangesOf(cloud), 3, 3);
  EXPECT_EQ(request.X, CloudAxis::TailValue);
  EXPECT_EQ(request.Y, CloudAxis::HeadValue);
  EXPECT_DOUBLE_EQ(request.XLow, -0.12);
  EXPECT_DOUBLE_EQ(request.YHigh, 3.12);
  const Outcome<CloudDensity> density = CalculateCloudDensity(cloud, request);
  ASSERT_TRUE(density) << density.Problem;
  const DensityPicture picture = PictureOf(*density);
  ASSERT_EQ(picture.Image.size(), QSize(3, 3));

  // Counts by pixel (x = column, y = 2 − row: the top row of the image is the highest values).
  const int counts[3][3] = {{0, 1, 0},   // y 0: row 2
                            {2, 1, 0},   // y 1: row 1
                            {0, 0, 1}};  // y 2: row 0
  // The fullest cell (2) at the top of the scale, a cell of 1 at log 2 / log 3 of it.
  const QRgb full = ViridisColour(1.0).rgb(), one = ViridisColour(std::log(2.0) / std::log(3.0)).rgb();
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
      const QRgb got = picture.Image.pixel(x, y);
      if (counts[y][x] == 0) EXPECT_EQ(qAlpha(got), 0);
      else EXPECT_EQ(got, counts[y][x] == 2 ? full : one);
    }
  }
}

TEST(CloudDrawing, TheCloudsDensityCoversTheBinAndItsDifferences) {
  const PairCloud cloud = SmallCloud();
  const DensityRequest request = CloudDensityRequest(cloud, RangesOf(cloud), 4, 2);
  EXPECT_EQ(request.X, CloudAxis::Distance);
  EXPECT_EQ(request.Y, CloudAxis::HalfSquaredDifference);
  EXPECT_EQ(request.XLow, 1.0);
  EXPECT_EQ(request.XHigh, 2.0);
  EXPECT_EQ(request.YLow, 0.0);
  EXPECT_EQ(request.YHigh, 4.5);
  // Distance 1.5 is column 2 of 4; differences 0.5, 2, 0.5, 0.5 below 2.25 (row 0), 4.5 in row 1.
  const Outcome<CloudDensity> density = CalculateCloudDensity(cloud, request);
  ASSERT_TRUE(density);
  EXPECT_EQ(density->At(2, 0), 4);
  EXPECT_EQ(density->At(2, 1), 1);
  EXPECT_EQ(density->Outside, 0);
}

}  // namespace
}  // namespace kardelo
