// Points with an elevation and several variables: read, sorted and masked
// with everything that rides beside them.

#include "core/reading/Samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/reading/ColumnChoice.h"
#include "core/reading/LineSelection.h"
#include "core/reading/TableReader.h"
#include "core/reading/VariableSelection.h"

namespace kardelo {
namespace {

// A point in the plan with one variable costs what it always cost.
static_assert(sizeof(SamplePoint) == 3 * sizeof(double));

constexpr double NA = std::numeric_limits<double>::quiet_NaN();

Table Read(std::string_view text) {
  Outcome<Table> table = ReadTableText(text, "holes.csv", {});
  EXPECT_TRUE(table) << table.Problem;
  return table ? std::move(*table) : Table{};
}

// Equal, NaN equal to NaN.
void ExpectSame(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i])) EXPECT_TRUE(std::isnan(got[i])) << "at " << i;
    else EXPECT_EQ(got[i], want[i]) << "at " << i;
  }
}

const char* const kHoles =
    "hole,x,y,elev,cu,au,ag\n"
    "A,10,20,100.5,1.5,0.2,7\n"      // line 2
    "A,10,20,99.5,1.25,NA,8\n"       // au not measured: kept, NaN
    "A,10,20,,1.0,0.4,9\n"           // no elevation: skipped
    "B,30,40,98,-99,0.5,10\n"        // cu is the missing code: skipped
    "B,30,40,97,2.5,-99,11\n"        // au is the missing code: kept, NaN
    "B,5,40,96,3.5,0.7,12\n";        // line 7

// Several variables measured at different rows: a row is kept when it has
// x, y and any of them, each variable read with its own missing fields and
// codes; SelectSamples keeps the rows of the first alone.
TEST(SelectVariables, KeepsEveryRowWithAnyOfTheVariables) {
  const Table table = Read(
      "id,x,y,cd,ni,zn\n"
      "1,0,0,1.5,,10\n"      // line 2: cd and zn
      "2,1,0,,2.0,11\n"      // line 3: no cd, kept for ni and zn
      "3,2,0,,,\n"           // line 4: none of them: left out
      "4,,0,3,3,3\n"         // line 5: no x: left out
      "5,3,0,-99,4.0,NA\n"   // line 6: cd the missing code, kept for ni
      "6,4,1,2.5,-99,12\n"); // line 7: ni the missing code
  ColumnRequest request;
  request.Value = 3;
  request.MoreValues = {4, 5};
  const Outcome<ColumnChoice> choice = ChooseColumns(table, request);
  ASSERT_TRUE(choice) << choice.Problem;
  const Outcome<SampleSet> read = SelectVariables(table, *choice, {-99});
  ASSERT_TRUE(read) << read.Problem;
  EXPECT_EQ(read->Lines, (std::vector<std::int64_t>{2, 3, 6, 7}));
  EXPECT_EQ(read->ValueNames, (std::vector<std::string>{"cd", "ni", "zn"}));
  EXPECT_FALSE(read->HasElevation());
  ExpectSame({read->Points[0].X, read->Points[1].X, read->Points[2].X, read->Points[3].X}, {0, 1, 3, 4});
  ExpectSame(read->VariableValues(0), {1.5, NA, NA, 2.5});
  ExpectSame(read->VariableValues(1), {NA, 2.0, 4.0, NA});
  ExpectSame(read->VariableValues(2), {10, 11, NA, 12});

  const Outcome<SampleSelection> first = SelectSamples(table, *choice, {-99});
  ASSERT_TRUE(first && first->Samples);
  EXPECT_EQ(first->Samples->Lines, (std::vector<std::int64_t>{2, 7}));

  // Each variable's reading numbers the holes it meets; the rows join them by name.
  const Table holes = Read("hole,x,y,elev,cu,au\nA,0,0,10,1,NA\nB,1,0,9,NA,2\nC,2,0,8,3,4\n");
  ColumnChoice drilled{1, 2, 4, std::size_t{3}, {5}};
  drilled.Hole = 0;
  const Outcome<SampleSet> down = SelectVariables(holes, drilled);
  ASSERT_TRUE(down) << down.Problem;
  EXPECT_EQ(down->Lines, (std::vector<std::int64_t>{2, 3, 4}));
  ExpectSame(down->Elevations, {10, 9, 8});
  ASSERT_EQ(down->Holes.size(), 3u);
  EXPECT_EQ(down->HoleNames[down->Holes[0]], "A");
  EXPECT_EQ(down->HoleNames[down->Holes[1]], "B");
  EXPECT_EQ(down->HoleNames[down->Holes[2]], "C");
  ExpectSame(down->VariableValues(0), {1, NA, 3});
  ExpectSame(down->VariableValues(1), {NA, 2, 4});

  // A further value of text fails, as it does for SelectSamples.
  const Table words = Read("name,x,y,cd\na,0,0,1\nb,1,0,2\n");
  EXPECT_FALSE(SelectVariables(words, {1, 2, 3, std::nullopt, {0}}));
}

TEST(SelectSamples, TakesAnElevationAndFurtherVariablesOnlyWhenNamed) {
  const Table table = Read(kHoles);
  // Nothing named: the plan and one variable, as always.
  const Outcome<ColumnChoice> plain = ChooseColumns(table);
  ASSERT_TRUE(plain) << plain.Problem;
  EXPECT_FALSE(plain->Elevation);
  EXPECT_TRUE(plain->MoreValues.empty());

  ColumnRequest request;
  request.Value = 4;
  request.Elevation = 3;
  request.MoreValues = {5, 6};
  const Outcome<ColumnChoice> choice = ChooseColumns(table, request);
  ASSERT_TRUE(choice) << choice.Problem;
  EXPECT_EQ(choice->X, 1u);
  EXPECT_EQ(choice->Y, 2u);
  const Outcome<SampleSelection> selection = SelectSamples(table, *choice, {-99});
  ASSERT_TRUE(selection) << selection.Problem;
  const SampleSet& s = *selection->Samples;
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s.Dimensions(), 3);
  EXPECT_EQ(s.VariableCount(), 3u);
  EXPECT_EQ(s.ValueNames, (std::vector<std::string>{"cu", "au", "ag"}));
  EXPECT_EQ(s.Lines, (std::vector<std::int64_t>{2, 3, 6, 7}));
  ExpectSame(s.Elevations, {100.5, 99.5, 97, 96});
  ExpectSame(s.VariableValues(0), {1.5, 1.25, 2.5, 3.5});
  ExpectSame(s.VariableValues(1), {0.2, NA, NA, 0.7});
  ExpectSame(s.VariableValues(2), {7, 8, 11, 12});
  EXPECT_EQ(s.ValueOf(2, 3), 12);
  EXPECT_EQ(selection->Skipped, 2);
  EXPECT_EQ(selection->FirstSkippedLine, 4);
  EXPECT_EQ(selection->FirstSkippedReason, "elev is missing");
  EXPECT_EQ(DescribeReading(table, *choice, *selection),
            "Read as a table, comma-separated, names on line 1: x = x (column 2), y = y (column 3), elevation = elev (column 4), "
            "values = cu (column 5), au (column 6), ag (column 7); 4 points, 2 rows skipped (the first, line 4: elev is missing).");
}

TEST(ChooseColumns, RefusesAnElevationOrFurtherVariableInTwoRoles) {
  const Table table = Read(kHoles);
  const struct {
    ColumnRequest request;
    const char* problem;
  } cases[] = {
      {{1, 2, 4, 1, {}}, "X and the elevation are the same column, x (column 2): a column takes one role."},
      {{1, 2, 4, 3, {3}}, "The elevation and a further value are the same column, elev (column 4): a column takes one role."},
      {{1, 2, 4, 3, {4}}, "The value and a further value are the same column, cu (column 5): a column takes one role."},
      {{1, 2, 4, 3, {5, 5}}, "A further value and itself again are the same column, au (column 6): a column takes one role."},
      {{1, 2, 4, 0, {}}, "Column 1 (hole) holds text, not numbers: it cannot be the elevation."},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseColumns(table, c.request).Problem, c.problem);
}

// Four points out of x order, with elevations and a second variable.
SampleSet Drillholes() {
  SampleSet s;
  s.Points = {{3, 0, 30}, {1, 0, 10}, {2, 0, 20}, {1, 5, 11}};
  s.Lines = {5, 6, 8, 9};
  s.Elevations = {-3, -1, -2, -1.5};
  s.Holes = {0, 1, 1, 0};
  s.HoleNames = {"DH1", "DH2"};
  s.ValueNames = {"cu", "au"};
  s.MoreValues = {{0.3, 0.1, NA, 0.15}};
  return s;
}

TEST(SampleSet, SortingAndMaskingCarryEverythingBesideThePoints) {
  const SampleSet sorted = SortedByX(Drillholes());
  EXPECT_EQ(sorted.Lines, (std::vector<std::int64_t>{6, 9, 8, 5}));
  ExpectSame(sorted.VariableValues(0), {10, 11, 20, 30});
  ExpectSame(sorted.Elevations, {-1, -1.5, -2, -3});
  EXPECT_EQ(sorted.Holes, (std::vector<std::uint32_t>{1, 0, 1, 0}));
  EXPECT_EQ(sorted.HoleNames, (std::vector<std::string>{"DH1", "DH2"}));
  ExpectSame(sorted.VariableValues(1), {0.1, 0.15, NA, 0.3});
  EXPECT_EQ(sorted.ValueNames, (std::vector<std::string>{"cu", "au"}));

  const MaskedSamples masked = ExcludeLines(sorted, SelectLines({9, 5}));
  EXPECT_EQ(masked.Kept.Lines, (std::vector<std::int64_t>{6, 8}));
  ExpectSame(masked.Kept.Elevations, {-1, -2});
  EXPECT_EQ(masked.Kept.Holes, (std::vector<std::uint32_t>{1, 1}));
  ExpectSame(masked.Kept.VariableValues(1), {0.1, NA});

  // In the plan nothing rides beside the points.
  SampleSet plan;
  plan.Points = {{2, 0, 1}, {1, 0, 2}};
  const SampleSet sortedPlan = SortedByX(plan);
  EXPECT_EQ(sortedPlan.Dimensions(), 2);
  EXPECT_TRUE(sortedPlan.Elevations.empty());
  EXPECT_TRUE(sortedPlan.MoreValues.empty());
  EXPECT_EQ(sortedPlan.ElevationOf(0), 0.0);
}

TEST(SampleSet, AnyVariableCanBeTheAnalysedOne) {
  SampleSet s;
  s.Points = {{0, 0, 1}, {1, 0, 2}};
  s.ValueNames = {"cd", "ni", "zn"};
  s.MoreValues = {{10, 20}, {100, 200}};
  const SampleSet zn = s.WithFirstVariable(2);
  EXPECT_EQ(zn.ValueNames, (std::vector<std::string>{"zn", "cd", "ni"}));
  ExpectSame(zn.VariableValues(0), {100, 200});
  ExpectSame(zn.VariableValues(1), {1, 2});
  ExpectSame(zn.VariableValues(2), {10, 20});
  const SampleSet ni = s.WithFirstVariable(1);
  EXPECT_EQ(ni.ValueNames, (std::vector<std::string>{"ni", "cd", "zn"}));
  ExpectSame(ni.VariableValues(2), {100, 200});
  EXPECT_EQ(s.WithFirstVariable(0).ValueNames, s.ValueNames);
}

// Holes named by text, first-seen order, a row without a hole skipped.
TEST(SelectSamples, NamesTheHoleOfEachPointInTheOrderTheRowsGiveThem) {
  const Table table = Read(
      "bhid,x,y,elev,cu\n"
      "DH-2,1,1,10,0.5\n"    // line 2
      "DH-1,2,1,9,0.75\n"
      ",3,1,8,1.0\n"         // no hole: skipped
      "DH-2,4,1,7,1.25\n"
      "DH-1,5,1,,1.5\n"      // no elevation: skipped, named for the elevation
      "\"DH 3\",6,1,6,2\n");  // line 7
  ColumnRequest request;
  request.Elevation = 3;
  request.Hole = 0;
  const Outcome<ColumnChoice> choice = ChooseColumns(table, request);
  ASSERT_TRUE(choice) << choice.Problem;
  EXPECT_EQ(choice->X, 1u);  // the hole's column is taken for no other role
  EXPECT_EQ(choice->Value, 4u);
  const Outcome<SampleSelection> selection = SelectSamples(table, *choice);
  ASSERT_TRUE(selection) << selection.Problem;
  const SampleSet& s = *selection->Samples;
  EXPECT_EQ(s.Lines, (std::vector<std::int64_t>{2, 3, 5, 7}));
  EXPECT_EQ(s.Holes, (std::vector<std::uint32_t>{0, 1, 0, 2}));
  EXPECT_EQ(s.HoleNames, (std::vector<std::string>{"DH-2", "DH-1", "DH 3"}));
  ExpectSame(s.Elevations, {10, 9, 7, 6});
  EXPECT_EQ(selection->Skipped, 2);
  EXPECT_EQ(DescribeReading(table, *choice, *selection),
            "Read as a table, comma-separated, names on line 1: x = x (column 2), y = y (column 3), elevation = elev (column 4), "
            "hole = bhid (column 1), value = cu (column 5); 4 points, 2 rows skipped (the first, line 4: bhid is missing).");

  // Not chosen: no holes, and the line does not name them.
  ColumnRequest plain;
  plain.Elevation = 3;
  const Outcome<ColumnChoice> without = ChooseColumns(table, plain);
  ASSERT_TRUE(without) << without.Problem;
  const Outcome<SampleSelection> none = SelectSamples(table, *without);
  ASSERT_TRUE(none) << none.Problem;
  EXPECT_FALSE(none->Samples->HasHoles());
  EXPECT_TRUE(none->Samples->HoleNames.empty());
  EXPECT_EQ(none->Samples->size(), 5u);
  EXPECT_EQ(DescribeReading(table, *without, *none).find("hole"), std::string::npos);
}

// A hole column of numbers is named by its numbers, a stray text by itself;
// missing codes are measurements, not hole ids.
TEST(SelectSamples, ReadsHoleIdsWrittenAsNumbers) {
  const Table table = Read(
      "hole,x,y,z,v\n"
      "17,1,1,5,1\n"
      "3,2,1,4,2\n"
      "17.0,3,1,3,3\n"
      "-99,4,1,2,4\n"
      "NA,5,1,1,5\n"
      "X9,6,1,0,6\n");
  ASSERT_TRUE(table.Columns[0].Numeric);
  const ColumnChoice choice{1, 2, 4, 3, {}, 0};
  const Outcome<SampleSelection> selection = SelectSamples(table, choice, {-99});
  ASSERT_TRUE(selection) << selection.Problem;
  const SampleSet& s = *selection->Samples;
  EXPECT_EQ(s.HoleNames, (std::vector<std::string>{"17", "3", "-99", "X9"}));
  EXPECT_EQ(s.Holes, (std::vector<std::uint32_t>{0, 1, 0, 2, 3}));
  EXPECT_EQ(selection->Skipped, 1);
  EXPECT_EQ(selection->FirstSkippedLine, 6);
  EXPECT_EQ(selection->FirstSkippedReason, "hole is missing");
}

TEST(ChooseColumns, RefusesAHoleColumnInTwoRolesOrBeyondTheTable) {
  const Table table = Read(kHoles);
  ColumnRequest twice;
  twice.X = 1;
  twice.Hole = 1;
  EXPECT_EQ(ChooseColumns(table, twice).Problem, "X and the hole are the same column, x (column 2): a column takes one role.");
  ColumnRequest beyond;
  beyond.Hole = 9;
  EXPECT_EQ(ChooseColumns(table, beyond).Problem, "There is no column 10: the file has 7 columns.");
  EXPECT_EQ(SelectSamples(table, ColumnChoice{1, 2, 4, std::nullopt, {}, 7}).Problem, "There is no column 8: the file has 7 columns.");
  // A text column is a hole, not a refusal.
  ColumnRequest text;
  text.Hole = 0;
  EXPECT_TRUE(ChooseColumns(table, text)) << ChooseColumns(table, text).Problem;
}
}  // namespace
}  // namespace kardelo
