/*
 * Writes a 3-D nested fit as one CSV block: the header, a nugget row, then one row per structure
 * of the requested shape. The shape, not the fit, drives the loop, so a failed fit gives the same
 * number of rows.
 */
#include "core/formats/Fit3dCsv.h"

#include <vector>

#include "core/formats/ResultsCsv.h"
#include "core/models/ModelTable.h"

namespace kardelo {
namespace {

std::string JoinedRow(const std::vector<std::string>& fields) {
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) row += (i > 0 ? "," : "") + fields[i];
  return row + '\n';
}

}  // namespace

std::string NestedFit3dCsv(const NestedFit3dResult& fit, const VariogramModel& shape, Weighting weighting) {
  const std::string w(WeightingName(weighting));
  const std::string ss = fit.Ok ? CsvNumber(fit.WeightedSS) : std::string();
  std::string csv = "structure,model,partial_sill,range,ang1,ang2,ang3,anis1,anis2,weighting,weighted_ss\n";
  csv += JoinedRow({"0", "Nugget", fit.Ok ? CsvNumber(fit.Fitted.Model.Nugget) : "", "", "", "", "", "", "", w, ss});
  const Anisotropy3d& a = fit.Fitted.Anis;
  for (std::size_t i = 0; i < shape.Structures.size(); ++i) {
    // Eleven empty strings, one per header column; whatever is not filled in below prints as an
    // empty field.
    std::vector<std::string> row(11);
    row[0] = std::to_string(i + 1);
    row[1] = std::string(ModelNameText(shape.Structures[i].Type));
    // The index check covers a fit holding fewer structures than the shape; such rows keep the
    // shape's model name and empty values.
    if (fit.Ok && i < fit.Fitted.Model.Structures.size()) {
      const Structure& s = fit.Fitted.Model.Structures[i];
      row[1] = std::string(ModelNameText(s.Type));
      row[2] = CsvNumber(s.PartialSill);
      row[3] = CsvNumber(s.Range);
      row[4] = CsvNumber(a.Ang1);
      row[5] = CsvNumber(a.Ang2);
      row[6] = CsvNumber(a.Ang3);
      row[7] = CsvNumber(a.Anis1);
      row[8] = CsvNumber(a.Anis2);
    }
    row[9] = w;
    row[10] = ss;
    csv += JoinedRow(row);
  }
  return csv;
}

}  // namespace kardelo
