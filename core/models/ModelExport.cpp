#include "core/models/ModelExport.h"

#include <cctype>
#include <sstream>

#include "core/models/ModelTable.h"
#include "core/formats/ResultsCsv.h"

namespace kardelo {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295769236907684886127134428718885417;

// The anisotropy a structure sees; none when it is round.
std::optional<Anisotropy> AnisotropyOf(const VariogramModel& model, const Structure& s) {
  const std::optional<Anisotropy>& anis = s.Anis ? s.Anis : model.Anis;
  if (!anis || anis->Ratio == 1.0) return std::nullopt;
  return anis;
}

// Why the model cannot be exported at all; empty when it can.
std::string CommonProblem(const VariogramModel& model) {
  if (model.Structures.empty()) return "The model has no structure to export.";
  for (const Structure& s : model.Structures) {
    if (!FormulaOf(s.Type)) return "The model has a structure of no known type.";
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
  if (f.Bounded) call += CsvNumber(s.PartialSill) + ", \"" + std::string(f.GstatName) + "\", " + CsvNumber(s.Range);
  else call += CsvNumber(Slope(s)) + ", \"" + std::string(f.GstatName) + "\", " + CsvNumber(s.Type == Model::Linear ? 0.0 : f.Exponent);
  if (first && model.Nugget != 0.0) call += ", nugget = " + CsvNumber(model.Nugget);
  if (const auto anis = AnisotropyOf(model, s)) call += ", anis = c(" + CsvNumber(anis->Azimuth) + ", " + CsvNumber(anis->Ratio) + ")";
  if (!inner.empty()) call += ", add.to = " + inner;
  return call + ")";
}

std::string Gstat(const VariogramModel& model) {
  std::string expression;
  for (std::size_t i = 0; i < model.Structures.size(); ++i) expression = GstatCall(model, model.Structures[i], expression, i == 0);
  return expression + "\n";
}

Outcome<std::string> Gslib(const VariogramModel& model) {
  std::ostringstream out;
  out << model.Structures.size() << "  " << CsvNumber(model.Nugget) << "  - nst, nugget effect\n";
  for (const Structure& s : model.Structures) {
    const ModelFormula& f = *FormulaOf(s.Type);
    if (!f.Bounded) {
      if (f.Exponent >= 2.0) {
        return Outcome<std::string>::Failure("GSLIB's power model takes exponents below 2: the Power model (h\xC2\xB2) has no GSLIB form.");
      }
      out << f.GslibType << "  " << CsvNumber(Slope(s)) << "  0  0  0  - it, cc, ang1, ang2, ang3\n";
      const std::string w = CsvNumber(f.Exponent);
      out << w << "  " << w << "  " << w << "  - a_hmax, a_hmin, a_vert (the power model's exponent)\n";
      continue;
    }
    const std::optional<Anisotropy> anis = AnisotropyOf(model, s);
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
  if (with_nugget) call += ", nugget=" + CsvNumber(model.Nugget);
  if (const auto anis = AnisotropyOf(model, s)) {
    call += ", anis=" + CsvNumber(anis->Ratio) + ", angles=" + CsvNumber((90.0 - anis->Azimuth) * kRadiansPerDegree);
  }
  return call + ")";
}

Outcome<std::string> Gstools(const VariogramModel& model) {
  for (const Structure& s : model.Structures) {
    if (FormulaOf(s.Type)->GstoolsName.empty()) {
      return Outcome<std::string>::Failure("GSTools has no unbounded model: " + std::string(ModelNameText(s.Type)) +
                                           " cannot be exported to it.");
    }
  }
  const std::optional<Anisotropy> first = AnisotropyOf(model, model.Structures.front());
  for (const Structure& s : model.Structures) {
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

}  // namespace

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
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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
      return Gslib(model);
    case ExportTool::Gstools:
      return Gstools(model);
  }
  return Outcome<std::string>::Failure("Unknown tool.");
}

}  // namespace kardelo
