#pragma once
// One 3-D direction as gamv gives it, by its six numbers but the azimuth;
// infinity for no bandwidth.

#include <cmath>

#include "core/engine/VariogramOptions.h"

namespace kardelo::testing {

inline DirectionDip Own(double tolerance, double bandh, double dip, double dtol, double bandv) {
  DirectionDip d;
  d.Dip = dip;
  d.Tolerance = tolerance;
  if (std::isfinite(bandh)) d.Bandwidth = bandh;
  d.DipTolerance = dtol;
  if (std::isfinite(bandv)) d.VerticalBandwidth = bandv;
  return d;
}

}  // namespace kardelo::testing
