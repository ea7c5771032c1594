/*
 * Builds two CSV blocks for a coregionalization. Both builders visit the variable pairs with i <=
 * j, so a symmetric pair appears once, and both put variable names through the same quoting.
 * CoregionalizationCsv collects each line as a vector of fields that Row joins, and still writes
 * the full set of rows when there is no usable fit. CoregionalizationCurveCsv samples the pair's
 * model in each direction and streams the points.
 */
#include "core/formats/CoregionalizationCsv.h"

#include <sstream>

#include "core/engine/VariogramOptions.h"
#include "core/formats/ResultsCsv.h"
#include "core/models/ModelTable.h"

namespace kardelo {
namespace {

// Doubles each inner quote and wraps the whole, so a"b becomes "a""b"; other text comes back
// unchanged.
std::string Field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Joins without quoting, so free text must have gone through Field first. An empty field still
// keeps its comma.
std::string Row(const std::vector<std::string>& fields) {
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) row += (i > 0 ? "," : "") + fields[i];
  return row + '\n';
}

}  // namespace

std::string CoregionalizationCsv(const LmcFitResult& fit, const std::vector<std::string>& variables,
                                 const std::vector<Model>& structures, const CoregionalizationData& data, const LmcOptions& options) {
  std::string weighting(WeightingName(options.Weights));
  if (options.Scaling == LmcScaling::Standardised) weighting += " standardised";
  const int p = static_cast<int>(variables.size());
  // The size checks guard the nugget's At(i, j) and Structures[k] below, which are indexed by the
  // caller's variables and structures.
  const bool ok = fit.Ok && fit.Fitted.Nugget.Size == p && fit.Fitted.Structures.size() == structures.size();
  const bool anisotropic = options.FitAnisotropy;
  std::string csv = anisotropic ? "first,second,structure,model,partial_sill,range,angle,ratio,weighting,weighted_ss\n"
                                : "first,second,structure,model,partial_sill,range,weighting,weighted_ss\n";
  for (int i = 0; i < p; ++i) {
    // Starting at i gives, for three variables, (0,0), (0,1), (0,2), (1,1), (1,2), (2,2): six
    // pairs.
    for (int j = i; j < p; ++j) {
      std::string ss;
      // PairSS runs parallel to data.Pairs, so the sum is found by matching the pair's indices,
      // not by counting loops. It stays empty when no pair matches.
      for (std::size_t q = 0; ok && q < data.Pairs.size() && q < fit.PairSS.size(); ++q) {
        if (data.Pairs[q].First == i && data.Pairs[q].Second == j) ss = CsvNumber(fit.PairSS[q]);
      }
      const std::string a = Field(variables[static_cast<std::size_t>(i)]), b = Field(variables[static_cast<std::size_t>(j)]);
      std::vector<std::string> nugget = {a, b, "0", "Nugget", ok ? CsvNumber(fit.Fitted.Nugget.At(i, j)) : "", ""};
      // Two empty fields hold the places of angle and ratio, so the nugget row has ten fields like
      // its header.
      if (anisotropic) nugget.insert(nugget.end(), {"", ""});
      nugget.insert(nugget.end(), {weighting, ss});
      csv += Row(nugget);
      for (std::size_t k = 0; k < structures.size(); ++k) {
        std::string sill, range, angle, ratio;
        if (ok) {
          const CoregionalizationStructure& s = fit.Fitted.Structures[k];
          sill = CsvNumber(s.Sills.At(i, j));
          range = CsvNumber(s.Range);
          if (fit.Fitted.Anis) {
            angle = CsvNumber(fit.Fitted.Anis->Azimuth);
            ratio = CsvNumber(fit.Fitted.Anis->Ratio);
          }
        }
        std::vector<std::string> row = {a, b, std::to_string(k + 1), std::string(ModelNameText(structures[k])), sill, range};
        if (anisotropic) row.insert(row.end(), {angle, ratio});
        row.insert(row.end(), {weighting, ss});
        csv += Row(row);
      }
    }
  }
  return csv;
}

std::string CoregionalizationCurveCsv(const CoregionalizationModel& model, const CoregionalizationData& data) {
  std::ostringstream out;
  out << "direction,first,second,distance,model\n";
  if (data.Pairs.empty()) return out.str();
  // The first pair's variogram supplies the directions and the maximum distance for every pair;
  // without directions only the header is written.
  const Variogram& first = data.Pairs.front().Bins;
  const int p = static_cast<int>(model.Variables.size());
  for (const DirectionalBins& direction : first.Directions) {
    for (int i = 0; i < p; ++i) {
      for (int j = i; j < p; ++j) {
        const VariogramModel m = model.PairModel(i, j);
        const std::string names = Field(model.Variables[static_cast<std::size_t>(i)]) + ',' + Field(model.Variables[static_cast<std::size_t>(j)]);
        for (const CurvePoint& point : SampleModelCurve(m, first.Grid.MaxDistance, direction.Azimuth)) {
          out << PlainDegrees(direction.Azimuth) << ',' << names << ',' << CsvNumber(point.Distance) << ',' << CsvNumber(point.Semivariance)
              << '\n';
        }
      }
    }
  }
  return out.str();
}

}  // namespace kardelo
