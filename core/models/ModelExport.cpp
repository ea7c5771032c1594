/*
 * Writes a variogram model as text for gstat, GSLIB or GSTools, in two dimensions or in three.
 * Each ExportModel first refuses the models that no writer can take, then picks the writer of the
 * tool. That order matters, because the writers look up each structure's formula and use it
 * without testing for null. They turn the same nugget, partial sills and ranges into each tool's
 * conventions, and the nugget is written once however many structures are summed. The 2-D writers
 * for GSLIB and GSTools can still refuse a model for reasons of their own.
 */
#include "core/models/ModelExport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include "core/models/ModelTable.h"
#include "core/formats/ResultsCsv.h"

namespace kardelo {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295769236907684886127134428718885417;

// The anisotropy a structure sees; none when it is round.
std::optional<Anisotropy> AnisotropyOf(const VariogramModel& model, const Structure& s) {
  // A structure's own anisotropy wins over the model's. A ratio of exactly 1 drops the azimuth
  // too, so two round structures compare equal whatever their azimuths.
  const std::optional<Anisotropy>& anis = s.Anis ? s.Anis : model.Anis;
  if (!anis || anis->Ratio == 1.0) return std::nullopt;
  return anis;
}

// Why the model cannot be exported at all; empty when it can.
std::string CommonProblem(const VariogramModel& model) {
  if (model.Structures.empty()) return "The model has no structure to export.";
  for (const Structure& s : model.Structures) {
    if (!FormulaOf(s.Type)) return "The model has a structure of no known type.";
    // An unbounded structure has to stand alone and be round: the GSLIB writer relies on this when
    // it puts zeros for the angles.
    if (!ModelUsesSill(s.Type) && (model.Structures.size() > 1 || AnisotropyOf(model, s))) {
      return "Power and Linear are exported alone and without an anisotropy.";
    }
  }
  return {};
}

// The rise factor of Power and Linear: 0.5 a².
double Slope(const Structure& s) { return 0.5 * s.Range * s.Range; }

std::string GstatCall(const VariogramModel& model, const Structure& s, const std::string& inner, bool first) {
  const ModelFormula& f = *FormulaOf(s.Type);
  std::string call = "vgm(";
  // A bounded model gives its partial sill and range. An unbounded one gives its slope (shape 3
  // gives 4.5) and, in the place of the range, its exponent; Linear puts 0 there, which gstat
  // reads as a line without a sill.
  if (f.Bounded) call += CsvNumber(s.PartialSill) + ", \"" + std::string(f.GstatName) + "\", " + CsvNumber(s.Range);
  else call += CsvNumber(Slope(s)) + ", \"" + std::string(f.GstatName) + "\", " + CsvNumber(s.Type == Model::Linear ? 0.0 : f.Exponent);
  // Only the first structure carries the nugget; repeated in every call, it would be added once
  // per structure.
  if (first && model.Nugget != 0.0) call += ", nugget = " + CsvNumber(model.Nugget);
  if (const auto anis = AnisotropyOf(model, s)) call += ", anis = c(" + CsvNumber(anis->Azimuth) + ", " + CsvNumber(anis->Ratio) + ")";
  if (!inner.empty()) call += ", add.to = " + inner;
  return call + ")";
}

std::string Gstat(const VariogramModel& model) {
  std::string expression;
  // Each pass wraps the expression so far, so the first structure ends up innermost: A then B
  // gives vgm(B, add.to = vgm(A, nugget)).
  for (std::size_t i = 0; i < model.Structures.size(); ++i) expression = GstatCall(model, model.Structures[i], expression, i == 0);
  return expression + "\n";
}

Outcome<std::string> Gslib(const VariogramModel& model) {
  std::ostringstream out;
  out << model.Structures.size() << "  " << CsvNumber(model.Nugget) << "  - nst, nugget effect\n";
  for (const Structure& s : model.Structures) {
    const ModelFormula& f = *FormulaOf(s.Type);
    if (!f.Bounded) {
      // This ends the whole export, and the header line already written to `out` is dropped with
      // it.
      if (f.Exponent >= 2.0) {
        return Outcome<std::string>::Failure("GSLIB's power model takes exponents below 2: the Power model (h\xC2\xB2) has no GSLIB form.");
      }
      // The slope takes the place of the sill contribution, and the exponent fills all three range
      // fields below.
      out << f.GslibType << "  " << CsvNumber(Slope(s)) << "  0  0  0  - it, cc, ang1, ang2, ang3\n";
      const std::string w = CsvNumber(f.Exponent);
      out << w << "  " << w << "  " << w << "  - a_hmax, a_hmin, a_vert (the power model's exponent)\n";
      continue;
    }
    const std::optional<Anisotropy> anis = AnisotropyOf(model, s);
    // The factor turns the program's range into the one GSLIB expects. Range 10 with a factor of 3
    // and a ratio of 0.5 gives 30 and 15; the vertical range of this 2-D model repeats the minor
    // one.
    const double major = s.Range * f.GslibRangeFactor;
    const double minor = anis ? major * anis->Ratio : major;
    out << f.GslibType << "  " << CsvNumber(s.PartialSill) << "  " << CsvNumber(anis ? anis->Azimuth : 0.0)
        << "  0  0  - it, cc, ang1, ang2, ang3\n";
    out << CsvNumber(major) << "  " << CsvNumber(minor) << "  " << CsvNumber(minor) << "  - a_hmax, a_hmin, a_vert\n";
  }
  return Outcome<std::string>::Of(out.str());
}

std::string GstoolsModel(const VariogramModel& model, const Structure& s, bool with_nugget) {
  const ModelFormula& f = *FormulaOf(s.Type);
  std::string call = "gs." + std::string(f.GstoolsName) + "(dim=2, var=" + CsvNumber(s.PartialSill) +
                     ", len_scale=" + CsvNumber(s.Range * f.GstoolsRangeFactor);
  // False for the parts of a sum, where the sum itself holds the nugget.
  if (with_nugget) call += ", nugget=" + CsvNumber(model.Nugget);
  if (const auto anis = AnisotropyOf(model, s)) {
    // The azimuth runs clockwise from north in degrees, the GSTools angle counterclockwise from
    // the x axis in radians: azimuth 30 becomes 60 degrees, written as about 1.047.
    call += ", anis=" + CsvNumber(anis->Ratio) + ", angles=" + CsvNumber((90.0 - anis->Azimuth) * kRadiansPerDegree);
  }
  return call + ")";
}

Outcome<std::string> Gstools(const VariogramModel& model) {
  for (const Structure& s : model.Structures) {
    // An empty GSTools name marks a model without a form there. All structures are tested before
    // any code is built.
    if (FormulaOf(s.Type)->GstoolsName.empty()) {
      return Outcome<std::string>::Failure("GSTools has no unbounded model: " + std::string(ModelNameText(s.Type)) +
                                           " cannot be exported to it.");
    }
  }
  const std::optional<Anisotropy> first = AnisotropyOf(model, model.Structures.front());
  for (const Structure& s : model.Structures) {
    // Two structures without an anisotropy are equal here, but one with and one without are not,
    // so a round structure cannot join a stretched one.
    if (AnisotropyOf(model, s) != first) {
      return Outcome<std::string>::Failure("GSTools sums only structures of one anisotropy: give every structure the same.");
    }
  }
  std::string code = "import gstools as gs\n\n";
  if (model.Structures.size() == 1) {
    code += "model = " + GstoolsModel(model, model.Structures.front(), true) + "\n";
  } else {
    code += "model = gs.SumModel(\n";
    for (const Structure& s : model.Structures) code += "    " + GstoolsModel(model, s, false) + ",\n";
    code += "    nugget=" + CsvNumber(model.Nugget) + ",\n)\n";
  }
  return Outcome<std::string>::Of(code);
}

std::string Gstat3d(const VariogramModel3d& m) {
  const Anisotropy3d& a = m.Anis;
  // Built once, since the one 3-D anisotropy applies to every structure. The angles are brought
  // into [0, 360) here, while the GSLIB writer puts them as they stand.
  const std::string anis = ", anis = c(" + CsvNumber(WrappedDegrees(a.Ang1)) + ", " + CsvNumber(WrappedDegrees(a.Ang2)) + ", " +
                           CsvNumber(WrappedDegrees(a.Ang3)) + ", " + CsvNumber(a.Anis1) + ", " + CsvNumber(a.Anis2) + ")";
  std::string expression;
  for (std::size_t i = 0; i < m.Model.Structures.size(); ++i) {
    const Structure& s = m.Model.Structures[i];
    std::string call = "vgm(" + CsvNumber(s.PartialSill) + ", \"" + std::string(FormulaOf(s.Type)->GstatName) + "\", " + CsvNumber(s.Range);
    if (i == 0 && m.Model.Nugget != 0.0) call += ", nugget = " + CsvNumber(m.Model.Nugget);
    call += anis;
    // Nested as in the 2-D form: the first structure is innermost and alone holds the nugget.
    if (!expression.empty()) call += ", add.to = " + expression;
    expression = call + ")";
  }
  return expression + "\n";
}

std::string Gslib3d(const VariogramModel3d& m) {
  std::ostringstream out;
  out << m.Model.Structures.size() << "  " << CsvNumber(m.Model.Nugget) << "  - nst, nugget effect\n";
  for (const Structure& s : m.Model.Structures) {
    const ModelFormula& f = *FormulaOf(s.Type);
    // The ratios apply after the range factor: range 10, factor 3 and ratios 0.5 and 0.2 give 30,
    // 15 and 6.
    const double major = s.Range * f.GslibRangeFactor;
    out << f.GslibType << "  " << CsvNumber(s.PartialSill) << "  " << CsvNumber(m.Anis.Ang1) << "  " << CsvNumber(m.Anis.Ang2) << "  "
        << CsvNumber(m.Anis.Ang3) << "  - it, cc, ang1, ang2, ang3\n";
    out << CsvNumber(major) << "  " << CsvNumber(major * m.Anis.Anis1) << "  " << CsvNumber(major * m.Anis.Anis2)
        << "  - a_hmax, a_hmin, a_vert\n";
  }
  return out.str();
}

std::string Gstools3dModel(const VariogramModel3d& m, const Structure& s, bool with_nugget) {
  const ModelFormula& f = *FormulaOf(s.Type);
  // Already in radians, so they are written without a further conversion.
  const std::array<double, 3> angles = GstoolsAngles(m.Anis);
  std::string call = "gs." + std::string(f.GstoolsName) + "(dim=3, var=" + CsvNumber(s.PartialSill) +
                     ", len_scale=" + CsvNumber(s.Range * f.GstoolsRangeFactor);
  if (with_nugget) call += ", nugget=" + CsvNumber(m.Model.Nugget);
  call += ", anis=[" + CsvNumber(m.Anis.Anis1) + ", " + CsvNumber(m.Anis.Anis2) + "], angles=[" + CsvNumber(angles[0]) + ", " +
          CsvNumber(angles[1]) + ", " + CsvNumber(angles[2]) + "]";
  return call + ")";
}

std::string Gstools3d(const VariogramModel3d& m) {
  std::string code = "import gstools as gs\n\n";
  // A single structure carries the nugget itself; in a sum it goes to SumModel, so that it counts
  // once.
  if (m.Model.Structures.size() == 1) {
    code += "model = " + Gstools3dModel(m, m.Model.Structures.front(), true) + "\n";
  } else {
    code += "model = gs.SumModel(\n";
    for (const Structure& s : m.Model.Structures) code += "    " + Gstools3dModel(m, s, false) + ",\n";
    code += "    nugget=" + CsvNumber(m.Model.Nugget) + ",\n)\n";
  }
  return code;
}

}  // namespace

double WrappedDegrees(double degrees) {
  // fmod keeps the sign of its argument: 725 gives 5, while -30 stays -30 and needs the turn added
  // to become 330. For -360 it gives -0, which the last line makes 0.
  double w = std::fmod(degrees, 360.0);
  if (w < 0) w += 360.0;
  if (w >= 360.0) w = 0.0;  // -1e-17 + 360 rounds to 360
  return w == 0.0 ? 0.0 : w;  // no -0
}

std::array<double, 3> GstoolsAngles(const Anisotropy3d& anis) {
  Anisotropy3d unscaled = anis;
  // With both ratios at 1 the matrix holds the rotation alone, and the angles can be read from its
  // elements.
  unscaled.Anis1 = unscaled.Anis2 = 1.0;
  const Matrix3 q = RotationMatrix(unscaled);
  // Rounding can push the element just past 1, where asin would give NaN; the clamp prevents that.
  return {std::atan2(-q[1][0], q[0][0]), std::asin(std::clamp(q[2][0], -1.0, 1.0)), std::atan2(-q[2][1], q[2][2])};
}

Outcome<std::string> ExportModel(const VariogramModel3d& model, ExportTool tool) {
  if (model.Model.Structures.empty()) return Outcome<std::string>::Failure("The model has no structure to export.");
  for (const Structure& s : model.Model.Structures) {
    const ModelFormula* f = FormulaOf(s.Type);
    if (!f) return Outcome<std::string>::Failure("The model has a structure of no known type.");
    // The 3-D writers know only the bounded form with a partial sill and a range, so Power and
    // Linear stop here for every tool.
    if (!f->Bounded) return Outcome<std::string>::Failure("Power and Linear have no form with a 3-D anisotropy.");
  }
  if (std::string problem = AnisotropyProblem(model.Anis); !problem.empty()) return Outcome<std::string>::Failure(problem);
  switch (tool) {
    case ExportTool::Gstat:
      return Outcome<std::string>::Of(Gstat3d(model));
    case ExportTool::Gslib:
      return Outcome<std::string>::Of(Gslib3d(model));
    case ExportTool::Gstools:
      return Outcome<std::string>::Of(Gstools3d(model));
  }
  // Reached only by a value outside the enumeration, as each named tool returns above.
  return Outcome<std::string>::Failure("Unknown tool.");
}

// These names must stay in lower case: ExportToolFromName lowers its input and compares it with
// them.
std::string_view ExportToolName(ExportTool tool) {
  switch (tool) {
    case ExportTool::Gstat:
      return "gstat";
    case ExportTool::Gslib:
      return "gslib";
    case ExportTool::Gstools:
      return "gstools";
  }
  return {};
}

std::optional<ExportTool> ExportToolFromName(std::string_view name) {
  std::string lower(name);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a plain char may hold.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A new tool must be added to this list as well, or its name will not be recognised. Spaces are
  // not trimmed, so "GSLIB" matches and " gslib" does not.
  for (const ExportTool tool : {ExportTool::Gstat, ExportTool::Gslib, ExportTool::Gstools}) {
    if (ExportToolName(tool) == lower) return tool;
  }
  return std::nullopt;
}

Outcome<std::string> ExportModel(const VariogramModel& model, ExportTool tool) {
  if (std::string problem = CommonProblem(model); !problem.empty()) return Outcome<std::string>::Failure(problem);
  switch (tool) {
    case ExportTool::Gstat:
      return Outcome<std::string>::Of(Gstat(model));
    case ExportTool::Gslib:
      // Passed on as it is, since this writer and the next return their own failures; the gstat
      // writer has none and its text is wrapped.
      return Gslib(model);
    case ExportTool::Gstools:
      return Gstools(model);
  }
  return Outcome<std::string>::Failure("Unknown tool.");
}

}  // namespace kardelo
