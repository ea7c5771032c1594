/*
 * Compares the CSV of a fitted model of coregionalization with whole expected texts, header
 * included. One fixture holds the variables, the pairs and a two-variable fit whose numbers are
 * exact in binary, so each has one short decimal form. The first test writes that fit; the second
 * marks it as failed and expects the same row layout with the numbers blank.
 */
#include "core/formats/CoregionalizationCsv.h"

#include <gtest/gtest.h>

namespace kardelo {
namespace {

// Two variables, one of them named with a comma and a quote, and a fit of
// one Spherical structure; the pairs given cross first, so the rows follow
// the variables' order and not the data's.
struct Fixture {
  std::vector<std::string> Variables{"Cd", "Ni, \"total\""};
  CoregionalizationData Data;
  LmcFitResult Fit;
  Fixture() {
    Data.Variables = Variables;
    Data.Pairs = {{0, 1, {}}, {0, 0, {}}, {1, 1, {}}};
    Fit.Ok = true;
    Fit.Fitted.Variables = Variables;
    Fit.Fitted.Nugget = SillMatrix(2);
    Fit.Fitted.Nugget.Set(0, 0, 0.5);
    Fit.Fitted.Nugget.Set(0, 1, -0.125);
    Fit.Fitted.Nugget.Set(1, 1, 0.25);
    SillMatrix b(2);
    b.Set(0, 0, 2);
    b.Set(0, 1, 1.5);
    b.Set(1, 1, 3);
    Fit.Fitted.Structures = {{Model::Spherical, 300, b}};
    // The rows run (0,0), (0,1), (1,1), so 0.75, first here for the cross pair, belongs on the
    // second pair's rows and 0.5 on the Cd,Cd rows. A lookup by row order would swap them.
    Fit.PairSS = {0.75, 0.5, 0.25};  // in the order of Data.Pairs
    Fit.WeightedSS = 1.5;
  }
};

TEST(CoregionalizationCsv, RowsPerPairAndStructure) {
  const Fixture f;
  EXPECT_EQ(CoregionalizationCsv(f.Fit, f.Variables, {Model::Spherical}, f.Data, {}),
            "first,second,structure,model,partial_sill,range,weighting,weighted_ss\n"
            "Cd,Cd,0,Nugget,0.5,,npairs/h2,0.5\n"
            "Cd,Cd,1,Spherical,2,300,npairs/h2,0.5\n"
            "Cd,\"Ni, \"\"total\"\"\",0,Nugget,-0.125,,npairs/h2,0.75\n"
            "Cd,\"Ni, \"\"total\"\"\",1,Spherical,1.5,300,npairs/h2,0.75\n"
            "\"Ni, \"\"total\"\"\",\"Ni, \"\"total\"\"\",0,Nugget,0.25,,npairs/h2,0.25\n"
            "\"Ni, \"\"total\"\"\",\"Ni, \"\"total\"\"\",1,Spherical,3,300,npairs/h2,0.25\n");
}

TEST(CoregionalizationCsv, FailedFitAndStandardisedWeighting) {
  Fixture f;
  // The sills and sums of squares stay filled in, so blanks in the rows can only come from Ok
  // being false.
  f.Fit.Ok = false;
  LmcOptions options;
  options.Weights = Weighting::Ordinary;
  options.Scaling = LmcScaling::Standardised;
  f.Variables = {"Cd", "Ni"};
  // The list says Exponential where the fit holds Spherical: the model column of a failed fit
  // follows the list.
  EXPECT_EQ(CoregionalizationCsv(f.Fit, f.Variables, {Model::Exponential}, f.Data, options),
            "first,second,structure,model,partial_sill,range,weighting,weighted_ss\n"
            "Cd,Cd,0,Nugget,,,ols standardised,\n"
            "Cd,Cd,1,Exponential,,,ols standardised,\n"
            "Cd,Ni,0,Nugget,,,ols standardised,\n"
            "Cd,Ni,1,Exponential,,,ols standardised,\n"
            "Ni,Ni,0,Nugget,,,ols standardised,\n"
            "Ni,Ni,1,Exponential,,,ols standardised,\n");
}

}  // namespace
}  // namespace kardelo
