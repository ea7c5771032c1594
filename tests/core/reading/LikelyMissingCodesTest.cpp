/*
 * Checks the search for values that look like codes for a missing measurement. Single values are
 * first tested against the usual codes; sample sets then go through the search, and its list of
 * codes, row counts and first lines is passed on to the function that puts it into words.
 */
#include "core/reading/LikelyMissingCodes.h"

#include <gtest/gtest.h>

namespace kardelo {
namespace {

SampleSet WithValues(std::vector<double> values, std::vector<std::int64_t> lines = {}) {
  SampleSet set;
  for (std::size_t i = 0; i < values.size(); ++i) set.Points.push_back({static_cast<double>(i), 0.0, values[i]});
  set.Lines = std::move(lines);
  return set;
}

TEST(IsUsualMissingCode, KnowsTheCodesAndNotTheirNeighbours) {
  for (const double code : {-99.0, -999.0, -9999.0, -99999.0, -999.9, 1e30, -1e30, 1e21, -1e20}) {
    EXPECT_TRUE(IsUsualMissingCode(code)) << code;
  }
  for (const double value : {0.0, 99.0, 999.0, -998.0, -999.5, -1000.0, 1e29, 9999.0}) {
    EXPECT_FALSE(IsUsualMissingCode(value)) << value;
  }
}

// Counted by hand: which codes repeat, how often, the first file line of each.
TEST(FindLikelyMissingCodes, CountsRepeatedCodesMostFrequentFirst) {
  const SampleSet points = WithValues({5.1, -999, 3.2, 1e30, -999, -999, 1e30, -99, 7.7}, {10, 4, 11, 12, 20, 3, 13, 14, 15});
  const std::vector<LikelyMissingCode> codes = FindLikelyMissingCodes(points);
  ASSERT_EQ(codes.size(), 2u);  // -99 occurs once: it may be a value
  EXPECT_EQ(codes[0].Value, -999);
  EXPECT_EQ(codes[0].Rows, 3);
  EXPECT_EQ(codes[0].FirstLine, 3);
  EXPECT_EQ(codes[1].Value, 1e30);
  EXPECT_EQ(codes[1].Rows, 2);
  EXPECT_EQ(codes[1].FirstLine, 12);
  EXPECT_EQ(LikelyMissingCodesText(codes),
            "3 rows hold -999 (the first on line 3); 2 rows hold 1e+30 (the first on line 12), usual codes for a missing value");
}

TEST(FindLikelyMissingCodes, NothingToSayForPlainValues) {
  // 999 occurs twice and is still not listed, because the positive number is not a code.
  EXPECT_TRUE(FindLikelyMissingCodes(WithValues({1, 2, 3, 999, 999, -998})).empty());
  EXPECT_TRUE(FindLikelyMissingCodes(WithValues({})).empty());
  EXPECT_EQ(LikelyMissingCodesText({}), "");
  EXPECT_EQ(LikelyMissingCodesText(FindLikelyMissingCodes(WithValues({-99, 4, -99}))),
            "2 rows hold -99 (the first on line 1), a usual code for a missing value");
}

}  // namespace
}  // namespace kardelo
