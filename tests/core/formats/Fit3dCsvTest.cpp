/*
 * Compares the CSV of a nested 3-D variogram fit with whole expected texts, once for a good fit
 * and once for a failed one, whose rows come from the requested shape alone.
 */
#include "core/formats/Fit3dCsv.h"

#include <gtest/gtest.h>

namespace kardelo {
namespace {

TEST(NestedFit3dCsv, OneRowPerStructureAfterTheNugget) {
  VariogramModel shape;
  // The zero sills and ranges are placeholders; the rows must show the fitted ones.
  shape.Structures = {{Model::Spherical, 0, 0, std::nullopt}, {Model::Exponential, 0, 0, std::nullopt}};
  NestedFit3dResult fit;
  fit.Ok = true;
  fit.WeightedSS = 0.125;
  fit.Fitted.Model.Nugget = 0.2;
  fit.Fitted.Model.Structures = {{Model::Spherical, 1, 120, std::nullopt}, {Model::Exponential, 0.5, 300, std::nullopt}};
  // Numbers carry up to 17 significant digits, enough to read the same double back, so 0.1 appears
  // as 0.10000000000000001.
  fit.Fitted.Anis = {40, -20, 30, 0.5, 0.1};
  EXPECT_EQ(NestedFit3dCsv(fit, shape, Weighting::PairsOverH2),
            "structure,model,partial_sill,range,ang1,ang2,ang3,anis1,anis2,weighting,weighted_ss\n"
            "0,Nugget,0.20000000000000001,,,,,,,npairs/h2,0.125\n"
            "1,Spherical,1,120,40,-20,30,0.5,0.10000000000000001,npairs/h2,0.125\n"
            "2,Exponential,0.5,300,40,-20,30,0.5,0.10000000000000001,npairs/h2,0.125\n");
}

TEST(NestedFit3dCsv, AFailedFitLeavesItsValuesEmpty) {
  VariogramModel shape;
  shape.Structures = {{Model::Gaussian, 0, 0, std::nullopt}};
  EXPECT_EQ(NestedFit3dCsv(NestedFit3dResult{}, shape, Weighting::Ordinary),
            "structure,model,partial_sill,range,ang1,ang2,ang3,anis1,anis2,weighting,weighted_ss\n"
            "0,Nugget,,,,,,,,ols,\n"
            "1,Gaussian,,,,,,,,ols,\n");
}

}  // namespace
}  // namespace kardelo
