#pragma once
// A variogram model in the terms of the kriging tools that take it: R's
// gstat, GSLIB and GSTools. Numbers are written with 17 significant digits,
// so that each reads back as the same double.
//
// Conventions (this program: a nugget n; structures of partial sill c and
// range a; a geometric anisotropy of major azimuth phi, degrees clockwise
// from north, and ratio minor / major range):
//   gstat    one R expression: vgm(c, "Sph", a, nugget = n) for the first
//            structure, each further one wrapping it as
//            vgm(c, "Sph", a, add.to = ...); gstat's ranges are this
//            program's; an anisotropy is anis = c(phi, ratio), a the major
//            range. Power is vgm(0.5 a^2, "Pow", 2), Linear
//            vgm(0.5 a^2, "Lin", 0) (gstat's unbounded linear model).
//   GSLIB    the variogram lines of a parameter file (gamv, kt3d, sgsim):
//            "nst c0", then per structure "it cc ang1 ang2 ang3" and
//            "a_hmax a_hmin a_vert". it 1 Spherical, 2 Exponential,
//            3 Gaussian with GSLIB's practical ranges (3a and sqrt(3) a);
//            ang1 = phi; a_hmin = ratio * a_hmax; a_vert = a_hmin (unused in
//            two dimensions); ang2 = ang3 = 0. Linear is the power model
//            it 4 with cc 0.5 a^2 and exponent 1 in the range fields; Power
//            (exponent 2) has no GSLIB form (GSLIB takes exponents below 2).
//   GSTools  Python code binding `model`: gs.Spherical(dim=2, var=c,
//            len_scale=L, nugget=n, anis=ratio, angles=theta), nested
//            structures as gs.SumModel(..., nugget=n) (GSTools 1.7 or
//            later); L = a, for the Gaussian a * sqrt(pi) / 2 (GSTools
//            scales its Gaussian by sqrt(pi)/2); theta = (90 - phi) degrees
//            in radians, counter-clockwise from the x axis. GSTools has no
//            unbounded model (Power, Linear) and sums only structures of
//            one anisotropy.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/Anisotropy3d.h"
#include "core/models/Models.h"
#include "core/Outcome.h"

namespace kardelo {

enum class ExportTool { Gstat, Gslib, Gstools };

// "gstat", "gslib", "gstools" (for options and display).
std::string_view ExportToolName(ExportTool tool);
// The tool of a name in any case; nullopt for an unknown name.
std::optional<ExportTool> ExportToolFromName(std::string_view name);

// The model in `tool`'s terms, ending in a newline; a Problem when the tool
// cannot express it (see above), when it has no structure, an unknown
// one, or Power or Linear beside other structures or with an anisotropy.
Outcome<std::string> ExportModel(const VariogramModel& model, ExportTool tool);

// A model with a 3-D anisotropy (Anisotropy3d.h: Ang1, Ang2, Ang3, Anis1,
// Anis2) in `tool`'s terms, each structure with the shared anisotropy:
//   gstat    anis = c(Ang1, Ang2, Ang3, Anis1, Anis2), each angle wrapped
//            into [0, 360) as gstat wants (a dip of -15 is 345); gstat's
//            anis rotates and scales exactly as GSLIB's setrot.
//   GSLIB    "it cc ang1 ang2 ang3" with the angles as they are, and
//            "a_hmax a_hmin a_vert" = (a, Anis1 a, Anis2 a) times GSLIB's
//            practical-range factor.
//   GSTools  gs.<Model>(dim=3, ..., anis=[Anis1, Anis2], angles=[a, b, g])
//            in radians. GSTools isometrises a lag h as
//            diag(1, 1/Anis1, 1/Anis2) R^-1 h with
//            R = G_yz(g) G_xz(-b) G_xy(a) (Givens rotations of its
//            matrix_rotate), so R must be the transpose of setrot's
//            rotation Q (the matrix of Anisotropy3d.h without the ratios):
//            b = asin(Q[2][0]), a = atan2(-Q[1][0], Q[0][0]),
//            g = atan2(-Q[2][1], Q[2][2]). With Ang2 = Ang3 = 0 this is
//            a = 90 - Ang1, b = g = 0, the 2-D export's angle.
// Power and Linear have no 3-D form here: a Problem, as for no structure.
Outcome<std::string> ExportModel(const VariogramModel3d& model, ExportTool tool);

// GSTools's three angles (radians) for `anis`, as above.
std::array<double, 3> GstoolsAngles(const Anisotropy3d& anis);

// `degrees` wrapped into [0, 360).
double WrappedDegrees(double degrees);

}  // namespace kardelo
