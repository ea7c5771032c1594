/*
 * Saves a project as JSON text and reads it back under strict rules. ProjectText asks
 * ProjectFormatOf for the lowest format that holds the project, and ProjectJson writes just the
 * keys of that format. Reading runs from ReadProjectFile through ParseProject to ReadProject:
 * size, nesting and repeated keys are checked first, then the section readers demand an exact set
 * of keys and test the values. Both directions throw ProjectError with the path of the key, which
 * ProjectText and ParseProject turn into a failed Outcome. A new key therefore has to go into the
 * writer, the reader's key list and the format rule together.
 */
#include "core/formats/Project.h"
#include "core/formats/NumberFormat.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <system_error>

#include "core/engine/BinGrid.h"
#include "core/formats/FileOutput.h"
#include "core/models/ModelTable.h"
#include "core/reading/LineSelection.h"
#include "core/Version.h"

namespace kardelo {
namespace {

// Keys keep the order they are written in, so that a project reads as the
// documentation lists it and diffs of two saves stay small.
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// ReadProject compares this text exactly, so a changed value would shut out the projects already
// saved.
constexpr std::string_view kProjectType = "kardelo-project";
// More missing-value codes than any import takes; a longer list is hostile.
constexpr std::size_t kMaxMissingCodes = 1000;

// A refusal while reading: the key's path and what is wrong with it.
struct ProjectError {
  std::string Message;
};

// Ends the reading or writing in progress. An empty `where` stands for the project as a whole and
// leaves the message without a path. As the function does not return, callers may use an optional
// right after the test that refuses its absence.
[[noreturn]] void Refuse(const std::string& where, const std::string& what) {
  throw ProjectError{where.empty() ? what : where + ": " + what};
}

// "fit" and "hold" give "fit.hold"; with an empty parent, at the top level, the key stands alone.
std::string Key(const std::string& parent, std::string_view key) {
  return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

// The index counts from 0, as in JSON: the second code is "import.missing_codes[1]".
std::string Item(const std::string& parent, std::size_t index) { return parent + "[" + std::to_string(index) + "]"; }

// 17 significant digits tell two different doubles apart, at the price of 0.1 appearing as
// 0.10000000000000001. The stream also has a text for infinity and NaN, which the message in
// Number needs.
std::string Shown(double value) {
  std::ostringstream text;
  text.precision(17);
  text << value;
  return text.str();
}

// ---- names of the enumerations in the file ----

template <typename E>
struct NamedValue {
  // One row of a table that pairs an enumerator with its spelling in the file.
  E Value;
  std::string_view Name;
};

// These spellings are part of the file format: a renamed one makes saved projects unreadable. The
// enumerator and its name may differ, as Blanks and "space" do.
constexpr NamedValue<Delimiter> kDelimiters[] = {{Delimiter::Detect, "detect"},
                                                 {Delimiter::Tab, "tab"},
                                                 {Delimiter::Comma, "comma"},
                                                 {Delimiter::Semicolon, "semicolon"},
                                                 {Delimiter::Blanks, "space"}};
constexpr NamedValue<DecimalMark> kDecimals[] = {
    {DecimalMark::Detect, "detect"}, {DecimalMark::Comma, "comma"}, {DecimalMark::Point, "point"}};
constexpr NamedValue<Estimator> kEstimators[] = {{Estimator::Classical, "classical"}, {Estimator::CressieHawkins, "cressie"}};
constexpr NamedValue<HolePairs> kHolePairs[] = {
    {HolePairs::All, "all"}, {HolePairs::WithinHoles, "within_holes"}, {HolePairs::BetweenHoles, "between_holes"}};
constexpr NamedValue<ProjectLayout> kLayouts[] = {{ProjectLayout::Classic, "classic"}, {ProjectLayout::Table, "table"}};
constexpr NamedValue<CrossKind> kCrossKinds[] = {{CrossKind::Cross, "cross"}, {CrossKind::Pseudo, "pseudo"}};
constexpr NamedValue<LmcScaling> kScalings[] = {{LmcScaling::Raw, "raw"}, {LmcScaling::Standardised, "standardised"}};
constexpr NamedValue<ReportPaper> kPapers[] = {{ReportPaper::Default, "default"}, {ReportPaper::A4, "a4"}, {ReportPaper::Letter, "letter"}};

// The writing half of a name table; ReadName is the reading half. A value without a row gets the
// name of the first row, so a new enumerator needs its row or it comes back as another one.
template <typename E, std::size_t N>
std::string_view NameIn(const NamedValue<E> (&table)[N], E value) {
  for (const NamedValue<E>& row : table) {
    if (row.Value == value) return row.Name;
  }
  return table[0].Name;
}

// Joins the names for a message: the last one is preceded by " or ", the ones between by a comma,
// as in "detect, comma or point".
template <typename E, std::size_t N>
std::string NamesOf(const NamedValue<E> (&table)[N]) {
  std::string names;
  for (std::size_t i = 0; i < N; ++i) names += (i == 0 ? "" : i + 1 == N ? " or " : ", ") + std::string(table[i].Name);
  return names;
}

// ---- writing ----

// A double for the file; a value that is not finite has no JSON number.
Json Number(double value, const std::string& where) {
  // The JSON library would write infinity or NaN as null, which ReadNumber refuses later. Stopping
  // here names the key while the project is still in memory.
  if (!std::isfinite(value)) Refuse(where, "the value " + Shown(value) + " is not finite and cannot be saved.");
  return Json(value);
}

// An unset value is written as null and its key stays, because Object refuses a section in which a
// key is missing. ReadOptionalNumber turns the null back into an unset value.
Json OptionalNumber(const std::optional<double>& value, const std::string& where) {
  return value ? Number(*value, where) : Json(nullptr);
}

// Writes exactly one key, as ReadColumn demands. A column that has both a name and a number is
// saved by its name.
Json ColumnJson(const ProjectColumn& column) {
  Json json = Json::object();
  if (!column.Name.empty()) json["name"] = column.Name;
  else json["number"] = column.Number;
  return json;
}

Json AnisotropyJson(const std::optional<Anisotropy>& anis, const std::string& where) {
  if (!anis) return nullptr;
  Json json = Json::object();
  json["azimuth"] = Number(anis->Azimuth, Key(where, "azimuth"));
  json["ratio"] = Number(anis->Ratio, Key(where, "ratio"));
  return json;
}

// Serves the project's own model and the last nested fit. `where` is the path of this object and
// is used for messages only, so it must match the place where the caller puts the result.
Json ModelJson(const VariogramModel& model, const std::string& where) {
  Json json = Json::object();
  json["nugget"] = Number(model.Nugget, Key(where, "nugget"));
  json["anisotropy"] = AnisotropyJson(model.Anis, Key(where, "anisotropy"));
  Json structures = Json::array();
  for (std::size_t i = 0; i < model.Structures.size(); ++i) {
    const Structure& s = model.Structures[i];
    // The path of one structure, for example "model.structures.structures[0]", to which the names
    // of its fields are added.
    const std::string at = Item(Key(where, "structures"), i);
    Json item = Json::object();
    item["type"] = std::string(ModelNameText(s.Type));
    item["partial_sill"] = Number(s.PartialSill, Key(at, "partial_sill"));
    item["range"] = Number(s.Range, Key(at, "range"));
    item["anisotropy"] = AnisotropyJson(s.Anis, Key(at, "anisotropy"));
    structures.push_back(std::move(item));
  }
  json["structures"] = std::move(structures);
  return json;
}

// `fitted` is held beside the anisotropy in the project but stored inside its object. Without an
// anisotropy the whole object is null and the flag is not saved.
Json Anisotropy3dJson(const std::optional<Anisotropy3d>& anis, bool fitted, const std::string& where) {
  if (!anis) return nullptr;
  Json json = Json::object();
  json["ang1"] = Number(anis->Ang1, Key(where, "ang1"));
  json["ang2"] = Number(anis->Ang2, Key(where, "ang2"));
  json["ang3"] = Number(anis->Ang3, Key(where, "ang3"));
  json["anis1"] = Number(anis->Anis1, Key(where, "anis1"));
  json["anis2"] = Number(anis->Anis2, Key(where, "anis2"));
  json["fitted"] = fitted;
  return json;
}

Json VariablesJson(const std::optional<ProjectVariables>& variables) {
  if (!variables) return nullptr;
  Json json = Json::object();
  json["cross"] = std::string(NameIn(kCrossKinds, variables->Cross));
  // An empty list of structures means that there is no model of coregionalization. The scaling,
  // the held ranges and the anisotropy are then not written either, whatever they hold.
  if (variables->Structures.empty()) {
    json["coregionalization"] = nullptr;
  } else {
    Json lmc = Json::object();
    lmc["structures"] = Json::array();
    for (const Model type : variables->Structures) lmc["structures"].push_back(std::string(ModelNameText(type)));
    lmc["scaling"] = std::string(NameIn(kScalings, variables->Scaling));
    lmc["ranges"] = Json::array();
    for (std::size_t k = 0; k < variables->Structures.size(); ++k) {
      // HeldRanges may be shorter than Structures, but the file has one entry for each structure.
      // Three structures with only the second range held at 50 give [null, 50.0, null].
      const bool held = k < variables->HeldRanges.size() && variables->HeldRanges[k].has_value();
      lmc["ranges"].push_back(held ? Number(*variables->HeldRanges[k], Item("variables.coregionalization.ranges", k)) : Json(nullptr));
    }
    // Null and an object of two nulls differ: the first fits no anisotropy, the second fits one
    // with neither its azimuth nor its ratio held.
    if (variables->FitAnisotropy) {
      Json anis = Json::object();
      anis["azimuth"] = OptionalNumber(variables->HeldAzimuth, "variables.coregionalization.anisotropy.azimuth");
      anis["ratio"] = OptionalNumber(variables->HeldRatio, "variables.coregionalization.anisotropy.ratio");
      lmc["anisotropy"] = std::move(anis);
    } else {
      lmc["anisotropy"] = nullptr;
    }
    json["coregionalization"] = std::move(lmc);
  }
  json["cross_validation"] = variables->CrossValidate;
  return json;
}

// Consecutive lines as [first, last]; a line alone as itself.
Json MaskedLinesJson(const std::vector<std::int64_t>& lines) {
  Json json = Json::array();
  std::size_t i = 0;
  while (i < lines.size()) {
    std::size_t j = i;
    while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1) ++j;
    if (j == i) json.push_back(lines[i]);
    else json.push_back(Json::array({lines[i], lines[j]}));
    // Goes on behind the run just written. As j is never below i, each round moves forward and the
    // loop ends.
    i = j + 1;
  }
  return json;
}

// Takes the holds of the plan and of space from two structures and writes them as one object;
// ReadHolds parts them again.
Json HoldsJson(const ParameterHolds& holds, const Fit3dChoices& holds3d, int format) {
  Json json = Json::object();
  json["nugget"] = holds.Nugget;
  json["partial_sill"] = Json::array();
  json["range"] = Json::array();
  for (bool held : holds.PartialSill) json["partial_sill"].push_back(held);
  for (bool held : holds.Range) json["range"].push_back(held);
  json["azimuth"] = holds.Azimuth;
  json["ratio"] = holds.Ratio;
  json["range_max"] = OptionalNumber(holds.RangeMax, "fit.hold.range_max");
  // Below format 3 ReadHolds would refuse these keys as unknown. Nothing is lost by leaving them
  // out, because Holds3d differing from its defaults makes ProjectFormatOf return 3.
  if (format >= 3) {
    json["ang2"] = holds3d.HoldAng2;
    json["ang3"] = holds3d.HoldAng3;
    json["anis2"] = holds3d.HoldAnis2;
  }
  return json;
}

Json FitJson(const ProjectFit& fit, int format) {
  Json json = Json::object();
  json["weighting"] = std::string(WeightingName(fit.Weights));
  json["min_pairs"] = fit.MinPairs;
  json["anisotropy"] = fit.FitAnisotropy;
  json["hold"] = HoldsJson(fit.Holds, fit.Holds3d, format);
  // The record of a fit is written whole or as null, and its key is present either way.
  if (fit.Last) {
    Json last = Json::object();
    last["model"] = std::string(ModelNameText(fit.Last->FittedModel));
    last["nugget"] = Number(fit.Last->Nugget, "fit.last.nugget");
    last["sill"] = Number(fit.Last->Sill, "fit.last.sill");
    last["range"] = Number(fit.Last->Range, "fit.last.range");
    last["weighting"] = std::string(WeightingName(fit.Last->Weights));
    last["weighted_ss"] = Number(fit.Last->WeightedSS, "fit.last.weighted_ss");
    json["last"] = std::move(last);
  } else {
    json["last"] = nullptr;
  }
  if (fit.LastNested) {
    Json last = Json::object();
    last["model"] = ModelJson(fit.LastNested->Fitted, "fit.last_nested.model");
    last["weighting"] = std::string(WeightingName(fit.LastNested->Weights));
    last["weighted_ss"] = Number(fit.LastNested->WeightedSS, "fit.last_nested.weighted_ss");
    last["next_basin_ss"] = OptionalNumber(fit.LastNested->NextBasinSS, "fit.last_nested.next_basin_ss");
    json["last_nested"] = std::move(last);
  } else {
    json["last_nested"] = nullptr;
  }
  // Stored beside "hold" in the file, though the flag belongs to Holds3d in memory.
  if (format >= 3) json["downhole_nugget"] = fit.Holds3d.DownholeNugget;
  return json;
}

// The data path as the file keeps it: relative to `folder` with '/'
// separators when it lies in it or below, else absolute.
std::string StoredDataPath(const std::string& dataPath, const fs::path& folder) {
  // Works on the text of the path alone and does not touch the disk, so the data file need not
  // exist when the project is saved.
  const fs::path data = fs::path(dataPath).lexically_normal();
  // For the folder /work/a the file /work/a/in/d.csv becomes in/d.csv, whereas /work/d.csv becomes
  // ../d.csv and is kept in full. The result is empty when no relative path can be formed, which
  // has to be tested before its first part is looked at.
  const fs::path relative = data.lexically_relative(folder);
  if (!relative.empty() && relative.is_relative() && *relative.begin() != "..") {
    bool inside = true;
    // Matches the rule of ResolvedDataPath, which refuses "." and ".." as parts of a relative
    // path. A path let through here against that rule could be saved but not opened.
    for (const fs::path& part : relative) inside = inside && part != ".." && part != ".";
    if (inside) return relative.generic_string();
  }
  return data.string();
}

// Saving and opening both take the folder from here, so a relative data path is resolved against
// the same kind of base it was made from. If the absolute path cannot be found, the path as given
// is used.
fs::path ProjectFolder(const std::string& projectPath) {
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(projectPath), error);
  if (error) absolute = fs::path(projectPath);
  return absolute.lexically_normal().parent_path();
}

}  // namespace

// Gives the lowest format whose keys can hold the project, testing format 3 before 2. An elevation
// column alone needs format 2, one further value column makes it 3, and a plain project in the
// plane stays at 1. A setting that is new to a format must be tested here, or ProjectJson leaves
// it out without a message.
int ProjectFormatOf(const Project& project) {
  const VariogramOptions& options = project.Variogram.Options;
  const bool space = project.Import.Elevation || project.Import.Hole || !options.Dips.empty() || options.DipTolerance ||
                     options.VerticalBandwidth || options.Pairs != HolePairs::All;
  if (!project.Import.MoreValues.empty() || project.Model.Anisotropy || project.Variables || project.Fit.Holds3d != Fit3dChoices{}) return 3;
  // The factor counts only for points with an elevation, as it is not written for others. With
  // format 2 the key is absent, and ReadDeclustering leaves the factor at its default.
  if (project.Import.Elevation && project.Prepare.Declustering.VerticalFactor != 1.0) return 3;
  return space ? 2 : 1;
}

namespace {

// Null records that the project has no such column; ReadProject then leaves the optional unset.
Json OptionalColumnJson(const std::optional<ProjectColumn>& column) { return column ? ColumnJson(*column) : Json(nullptr); }

Json ProjectJson(const Project& project, const std::string& projectPath) {
  // Determined once and passed on, so that the keys of all sections belong to the format number
  // written below.
  const int format = ProjectFormatOf(project);
  Json json = Json::object();
  json["type"] = std::string(kProjectType);
  json["format"] = format;
  json["program"] = "Kardelo " + std::string(kVersion);

  Json data = Json::object();
  // The path depends on where the project is saved: the same project written to another folder can
  // hold another text here.
  data["path"] = StoredDataPath(project.Data.Path, ProjectFolder(projectPath));
  data["size"] = project.Data.Size;
  data["sha256"] = project.Data.Sha256;
  data["layout"] = std::string(NameIn(kLayouts, project.Data.Layout));
  json["data"] = std::move(data);

  Json import = Json::object();
  import["x"] = ColumnJson(project.Import.X);
  import["y"] = ColumnJson(project.Import.Y);
  import["value"] = ColumnJson(project.Import.Value);
  import["missing_codes"] = Json::array();
  for (std::size_t i = 0; i < project.Import.MissingCodes.size(); ++i) {
    import["missing_codes"].push_back(Number(project.Import.MissingCodes[i], Item("import.missing_codes", i)));
  }
  import["delimiter"] = std::string(NameIn(kDelimiters, project.Import.Separator));
  import["decimal"] = std::string(NameIn(kDecimals, project.Import.Decimal));
  // From format 2 on both keys are written even when there is no such column, because the reader's
  // key list asks for both.
  if (format >= 2) {
    import["elevation"] = OptionalColumnJson(project.Import.Elevation);
    import["hole"] = OptionalColumnJson(project.Import.Hole);
  }
  if (format >= 3) {
    import["more_values"] = Json::array();
    for (const ProjectColumn& column : project.Import.MoreValues) import["more_values"].push_back(ColumnJson(column));
  }
  json["import"] = std::move(import);

  json["description"] = project.Description;

  const ProjectVariogram& v = project.Variogram;
  Json variogram = Json::object();
  variogram["calculated"] = v.Calculated;
  // Written whether or not the variogram was calculated; ReadVariogram asks for values above 0
  // only when "calculated" is true.
  variogram["bin_width"] = Number(v.BinWidth, "variogram.bin_width");
  variogram["max_distance"] = Number(v.MaxDistance, "variogram.max_distance");
  variogram["estimator"] = std::string(NameIn(kEstimators, v.Options.Estimate));
  variogram["directions"] = Json::array();
  for (std::size_t i = 0; i < v.Options.Azimuths.size(); ++i) {
    variogram["directions"].push_back(Number(v.Options.Azimuths[i], Item("variogram.directions", i)));
  }
  variogram["tolerance"] = Number(v.Options.Tolerance, "variogram.tolerance");
  variogram["bandwidth"] = OptionalNumber(v.Options.Bandwidth, "variogram.bandwidth");
  if (format >= 2) {
    variogram["dips"] = Json::array();
    // Each dip carries its own optional limits, so a null here belongs to this direction alone and
    // is kept apart from the common values written after the loop.
    for (std::size_t i = 0; i < v.Options.Dips.size(); ++i) {
      const DirectionDip& d = v.Options.Dips[i];
      const std::string at = Item("variogram.dips", i);
      Json dip = Json::object();
      dip["dip"] = Number(d.Dip, Key(at, "dip"));
      dip["tolerance"] = OptionalNumber(d.Tolerance, Key(at, "tolerance"));
      dip["bandwidth"] = OptionalNumber(d.Bandwidth, Key(at, "bandwidth"));
      dip["dip_tolerance"] = OptionalNumber(d.DipTolerance, Key(at, "dip_tolerance"));
      dip["vertical_bandwidth"] = OptionalNumber(d.VerticalBandwidth, Key(at, "vertical_bandwidth"));
      variogram["dips"].push_back(std::move(dip));
    }
    variogram["dip_tolerance"] = OptionalNumber(v.Options.DipTolerance, "variogram.dip_tolerance");
    variogram["vertical_bandwidth"] = OptionalNumber(v.Options.VerticalBandwidth, "variogram.vertical_bandwidth");
    variogram["pairs"] = std::string(NameIn(kHolePairs, v.Options.Pairs));
  }
  json["variogram"] = std::move(variogram);

  Json preparation = Json::object();
  preparation["transform"] = std::string(TransformKindName(project.Prepare.Transform.Kind));
  preparation["threshold"] = Number(project.Prepare.Transform.Threshold, "preparation.threshold");
  preparation["trend"] = std::string(TrendKindName(project.Prepare.Trend));
  const DeclusteringChoice& declustering = project.Prepare.Declustering;
  Json weights = Json::object();
  weights["method"] = std::string(DeclusteringMethodName(declustering.Method));
  weights["cell_size"] = Number(declustering.CellSize, "preparation.declustering.cell_size");
  weights["origins"] = declustering.OriginOffsets;
  // The order is smallest x, smallest y, largest x, largest y. ReadDeclustering takes the four
  // numbers by position, so the order is part of the format.
  if (declustering.Region) {
    const Rectangle& r = *declustering.Region;
    weights["region"] = Json::array({Number(r.XMin, "preparation.declustering.region"), Number(r.YMin, "preparation.declustering.region"),
                                     Number(r.XMax, "preparation.declustering.region"), Number(r.YMax, "preparation.declustering.region")});
  } else {
    weights["region"] = nullptr;
  }
  // Cells are cuboids for points with an elevation only: in the plan they
  // are squares, whatever the factor.
  if (format >= 3 && project.Import.Elevation) {
    // Written as a negated comparison so that NaN is refused too. ReadDeclustering makes the same
    // demand, and without this test a project could be saved that cannot be opened again.
    if (!(declustering.VerticalFactor > 0)) {
      Refuse("preparation.declustering.vertical_factor", "the cells' height factor must be above 0.");
    }
    weights["vertical_factor"] = Number(declustering.VerticalFactor, "preparation.declustering.vertical_factor");
  }
  preparation["declustering"] = std::move(weights);
  json["preparation"] = std::move(preparation);

  json["masked_lines"] = MaskedLinesJson(project.MaskedLines);

  Json model = Json::object();
  model["name"] = std::string(ModelNameText(project.Model.Name));
  model["nugget"] = Number(project.Model.Nugget, "model.nugget");
  model["sill"] = Number(project.Model.Sill, "model.sill");
  model["range"] = Number(project.Model.Range, "model.range");
  // A null means that the model has no list of structures and that only the name, nugget, sill and
  // range above describe it.
  model["structures"] = project.Model.Structures ? ModelJson(*project.Model.Structures, "model.structures") : Json(nullptr);
  if (format >= 3) model["anisotropy_3d"] = Anisotropy3dJson(project.Model.Anisotropy, project.Model.AnisotropyFitted, "model.anisotropy_3d");
  json["model"] = std::move(model);

  json["fit"] = FitJson(project.Fit, format);

  Json cv = Json::object();
  cv["run"] = project.CrossValidation.Run;
  // A count and not a measure, so it is written as an integer and not through Number.
  cv["nearest"] = project.CrossValidation.Neighbours.Nearest ? Json(*project.CrossValidation.Neighbours.Nearest) : Json(nullptr);
  cv["radius"] = OptionalNumber(project.CrossValidation.Neighbours.Radius, "cross_validation.radius");
  json["cross_validation"] = std::move(cv);

  Json display = Json::object();
  display["pair_counts"] = project.ShowPairCounts;
  json["display"] = std::move(display);

  Json report = Json::object();
  report["company"] = project.Report.Company;
  report["address"] = project.Report.Address;
  report["project"] = project.Report.Project;
  report["logo"] = project.Report.Logo;
  report["paper"] = std::string(NameIn(kPapers, project.Report.Paper));
  json["report"] = std::move(report);
  // The key appears from format 3 on, as null when there is no study of several variables. A
  // project that has one is given format 3 by ProjectFormatOf.
  if (format >= 3) json["variables"] = VariablesJson(project.Variables);
  return json;
}

// ---- reading ----

// The deepest nesting of arrays and objects in `text`, brackets inside
// strings left out; counted before parsing so that no parser recursion or
// memory is spent on a hostile nest.
int NestingDepth(std::string_view text) {
  // One pass without recursion: an opening bracket raises the depth, a closing one lowers it, and
  // the highest value counts, so [{"a":[]}] has depth 3. The text need not be valid; a stray
  // closing bracket lowers the count, but the parser then stops at that bracket.
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the character after a backslash, so that an escaped quote does not end the string.
      // Otherwise brackets inside the text would be counted, or real ones missed.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    else if (c == ']' || c == '}') --depth;
  }
  return deepest;
}

// The words complete the sentence of WrongType, which is why they carry an article. The tests
// cover the other kinds of JSON value, so what is left is an object.
std::string TypeName(const Json& json) {
  if (json.is_null()) return "null";
  if (json.is_boolean()) return "true or false";
  if (json.is_number()) return "a number";
  if (json.is_string()) return "a text";
  if (json.is_array()) return "a list";
  return "an object";
}

// Gives messages such as "model.nugget: a number is expected, not a text."
[[noreturn]] void WrongType(const Json& json, const std::string& where, const std::string& expected) {
  Refuse(where, expected + " is expected, not " + TypeName(json) + ".");
}

// The format of the project being read, for the message about a key it
// does not know; set for one ReadProject by FormatBeingRead.
thread_local std::uint64_t tFormatRead = kProjectFormat;

// Sets the format for as long as the object lives. The destructor also runs when a ProjectError
// leaves ReadProject, so the next project read on this thread does not start with the old number.
// Copying is ruled out because each copy would reset the number when it ends.
struct FormatBeingRead {
  explicit FormatBeingRead(std::uint64_t format) { tFormatRead = format; }
  ~FormatBeingRead() { tFormatRead = kProjectFormat; }
  FormatBeingRead(const FormatBeingRead&) = delete;
  FormatBeingRead& operator=(const FormatBeingRead&) = delete;
};

// An object with exactly `keys`: a missing key and an unknown key are
// errors (see the versioning rule).
const Json& Object(const Json& json, const std::string& where, std::initializer_list<std::string_view> keys) {
  if (!json.is_object()) WrongType(json, where.empty() ? std::string("the project") : where, "an object");
  // The order of the keys in the file does not matter; only the set is compared, first for keys
  // too many and then for keys missing.
  for (const auto& [key, value] : json.items()) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) Refuse(Key(where, key), "this key is unknown to format " + std::to_string(tFormatRead) + ".");
  }
  // The callers index the result with [], and on a constant object the JSON library requires that
  // the key exists. This loop is what gives them that, so a key must be listed here before it is
  // read.
  for (std::string_view key : keys) {
    if (!json.contains(key)) Refuse(Key(where, key), "this key is missing.");
  }
  // Hands back its argument, so that a check and the name for the section fit on one line. Callers
  // that already have the name drop the result.
  return json;
}

// Whole numbers are taken as well as decimals. Both come out as double, so an integer beyond 2^53
// may be rounded.
double ReadNumber(const Json& json, const std::string& where) {
  if (!json.is_number()) WrongType(json, where, "a number");
  const double value = json.get<double>();
  if (!std::isfinite(value)) Refuse(where, "the number is out of range.");
  return value;
}

std::optional<double> ReadOptionalNumber(const Json& json, const std::string& where) {
  if (json.is_null()) return std::nullopt;
  return ReadNumber(json, where);
}

std::int64_t ReadInteger(const Json& json, const std::string& where, std::int64_t low, std::int64_t high) {
  // The test is on how the number is written: 5 passes, 5.0 is a decimal number and is refused.
  if (!json.is_number_integer()) WrongType(json, where, "a whole number");
  if (json.is_number_unsigned()) {
    const auto value = json.get<std::uint64_t>();
    // The library holds integers without a minus sign as unsigned. The upper limit is compared in
    // that type before the cast, because 2^63 would become negative in the signed type and be
    // reported as too small. `high` must not be negative for this.
    if (value > static_cast<std::uint64_t>(high)) Refuse(where, std::to_string(value) + " is above " + std::to_string(high) + ".");
    if (static_cast<std::int64_t>(value) < low) Refuse(where, std::to_string(value) + " is below " + std::to_string(low) + ".");
    return static_cast<std::int64_t>(value);
  }
  // Only negative numbers from a parsed file arrive here.
  const auto value = json.get<std::int64_t>();
  if (value < low) Refuse(where, std::to_string(value) + " is below " + std::to_string(low) + ".");
  if (value > high) Refuse(where, std::to_string(value) + " is above " + std::to_string(high) + ".");
  return value;
}

bool ReadBool(const Json& json, const std::string& where) {
  if (!json.is_boolean()) WrongType(json, where, "true or false");
  return json.get<bool>();
}

std::string ReadText(const Json& json, const std::string& where) {
  if (!json.is_string()) WrongType(json, where, "a text");
  std::string text = json.get<std::string>();
  // A NUL would cut the text wherever it reaches a C string.
  if (text.find('\0') != std::string::npos) Refuse(where, "the text holds a NUL character.");
  return text;
}

// The declustering of the values: its method, cell size, origins and the
// region of polygonal weights (null: the points' bounding rectangle).
// `inSpace`: a project of format 3 whose points have an elevation, whose
// cells may be higher or lower than wide; `factorKnown`: format 3.
DeclusteringChoice ReadDeclustering(const Json& json, bool inSpace, bool factorKnown) {
  const std::string where = "preparation.declustering";
  // Object would refuse the key anyway, but as unknown to format 3, which is untrue for projects
  // with an elevation. This test comes first to give the real reason.
  if (factorKnown && !inSpace && json.is_object() && json.contains("vertical_factor")) {
    Refuse(where + ".vertical_factor", "cells have a height only for points with an elevation, and this project's points have none.");
  }
  const Json& weights = inSpace ? Object(json, where, {"method", "cell_size", "origins", "region", "vertical_factor"})
                                : Object(json, where, {"method", "cell_size", "origins", "region"});
  DeclusteringChoice choice;
  const std::string method = ReadText(weights["method"], where + ".method");
  const std::optional<DeclusteringMethod> known = DeclusteringMethodFromName(method);
  if (!known) Refuse(where + ".method", "'" + method + "' is none of none, cell or polygon.");
  choice.Method = *known;
  choice.CellSize = ReadNumber(weights["cell_size"], where + ".cell_size");
  // A size of 0 is accepted as long as the method does not use cells; a negative one is refused
  // for each method.
  if (choice.CellSize < 0 || (choice.Method == DeclusteringMethod::Cell && choice.CellSize <= 0)) {
    Refuse(where + ".cell_size", "cells need a size above 0.");
  }
  choice.OriginOffsets = static_cast<int>(ReadInteger(weights["origins"], where + ".origins", 1, 100));
  if (inSpace) {
    choice.VerticalFactor = ReadNumber(weights["vertical_factor"], where + ".vertical_factor");
    // ReadNumber has already refused values that are not finite, so this is left to refuse zero
    // and negative factors.
    if (!(choice.VerticalFactor > 0)) Refuse(where + ".vertical_factor", "the cells' height factor must be above 0.");
  }
  if (!weights["region"].is_null()) {
    const Json& region = weights["region"];
    if (!region.is_array() || region.size() != 4) WrongType(region, where + ".region", "null or four numbers");
    const Rectangle r{ReadNumber(region[0], where + ".region"), ReadNumber(region[1], where + ".region"),
                      ReadNumber(region[2], where + ".region"), ReadNumber(region[3], where + ".region")};
    // Both comparisons are strict, so a region without width or height is refused along with one
    // whose corners are swapped.
    if (!(r.XMin < r.XMax && r.YMin < r.YMax)) Refuse(where + ".region", "the region's smallest x and y must be below its largest.");
    choice.Region = r;
  }
  return choice;
}

const Json& ReadList(const Json& json, const std::string& where) {
  if (!json.is_array()) WrongType(json, where, "a list");
  return json;
}

// Compares exactly, including upper and lower case. The table passed in fixes the type returned
// and supplies the names for the message. No return is needed at the end because Refuse does not
// come back.
template <typename E, std::size_t N>
E ReadName(const Json& json, const std::string& where, const NamedValue<E> (&table)[N]) {
  const std::string name = ReadText(json, where);
  for (const NamedValue<E>& row : table) {
    if (row.Name == name) return row.Value;
  }
  Refuse(where, "'" + name + "' is none of " + NamesOf(table) + ".");
}

// A model's name as written; the empty name is no model (Model::Unknown).
Model ReadModelName(const Json& json, const std::string& where, bool allowUnknown) {
  // Only the project's own model may have no name. The models of fits and of structures are read
  // with allowUnknown false, so an empty name is refused there like any other unknown one.
  const std::string name = ReadText(json, where);
  if (name.empty() && allowUnknown) return Model::Unknown;
  const Model model = ModelFromName(name);
  if (model == Model::Unknown) Refuse(where, "'" + name + "' is no model (Spherical, Exponential, Gaussian, Power or Linear).");
  return model;
}

Weighting ReadWeighting(const Json& json, const std::string& where) {
  const std::string name = ReadText(json, where);
  const std::optional<Weighting> weighting = WeightingFromName(name);
  // The names are written out here, as this enumeration has no table in this file. A new weighting
  // has to be added to the text by hand.
  if (!weighting) Refuse(where, "'" + name + "' is none of npairs/h2, npairs, ols or cressie.");
  return *weighting;
}

ProjectColumn ReadColumn(const Json& json, const std::string& where) {
  // The size of 1 is what rules out a name and a number together; the two contains tests alone
  // would accept both.
  if (!json.is_object() || json.size() != 1 || !(json.contains("name") || json.contains("number"))) {
    Refuse(where, "an object with either \"name\" or \"number\" is expected.");
  }
  ProjectColumn column;
  if (json.contains("name")) {
    column.Name = ReadText(json["name"], Key(where, "name"));
    if (column.Name.empty()) Refuse(Key(where, "name"), "a column's name is empty.");
  } else {
    // Columns count from 1. The upper limit keeps the value within size_t even where that has 32
    // bits.
    column.Number = static_cast<std::size_t>(ReadInteger(json["number"], Key(where, "number"), 1, 1'000'000'000));
  }
  return column;
}

std::optional<Anisotropy> ReadAnisotropy(const Json& json, const std::string& where) {
  if (json.is_null()) return std::nullopt;
  // Called for its checks alone: the reads below need both keys to exist.
  Object(json, where, {"azimuth", "ratio"});
  Anisotropy anis;
  anis.Azimuth = ReadNumber(json["azimuth"], Key(where, "azimuth"));
  anis.Ratio = ReadNumber(json["ratio"], Key(where, "ratio"));
  // The bounds are tested as given in the message: 1 is allowed, 0 is not.
  if (!(anis.Ratio > 0.0 && anis.Ratio <= 1.0)) Refuse(Key(where, "ratio"), Shown(anis.Ratio) + " is not in (0, 1].");
  return anis;
}

// `fitted` is written only when there is an anisotropy; with null the caller's variable keeps the
// value it had.
std::optional<Anisotropy3d> ReadAnisotropy3d(const Json& json, const std::string& where, bool& fitted) {
  if (json.is_null()) return std::nullopt;
  Object(json, where, {"ang1", "ang2", "ang3", "anis1", "anis2", "fitted"});
  fitted = ReadBool(json["fitted"], Key(where, "fitted"));
  Anisotropy3d anis;
  anis.Ang1 = ReadNumber(json["ang1"], Key(where, "ang1"));
  anis.Ang2 = ReadNumber(json["ang2"], Key(where, "ang2"));
  anis.Ang3 = ReadNumber(json["ang3"], Key(where, "ang3"));
  anis.Anis1 = ReadNumber(json["anis1"], Key(where, "anis1"));
  anis.Anis2 = ReadNumber(json["anis2"], Key(where, "anis2"));
  // AnisotropyProblem returns a message, and an empty one means that the angles and ratios are
  // accepted. It judges them together, so the five values are read first.
  if (const std::string problem = AnisotropyProblem(anis); !problem.empty()) Refuse(where, problem);
  return anis;
}

std::optional<ProjectVariables> ReadVariables(const Json& json) {
  const std::string where = "variables";
  if (json.is_null()) return std::nullopt;
  Object(json, where, {"cross", "coregionalization", "cross_validation"});
  ProjectVariables variables;
  variables.Cross = ReadName(json["cross"], Key(where, "cross"), kCrossKinds);
  const Json& lmc = json["coregionalization"];
  // With null the list of structures stays empty, which is how VariablesJson recognises a study
  // without a model.
  if (!lmc.is_null()) {
    const std::string at = Key(where, "coregionalization");
    Object(lmc, at, {"structures", "scaling", "ranges", "anisotropy"});
    const Json& list = ReadList(lmc["structures"], Key(at, "structures"));
    if (list.empty() || list.size() > static_cast<std::size_t>(kMaxStructures)) {
      Refuse(Key(at, "structures"), "from 1 to " + std::to_string(kMaxStructures) + " structures are expected.");
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string item = Item(Key(at, "structures"), i);
      const Model type = ReadModelName(list[i], item, false);
      // Called after the name is known to be a model, so the message can use its proper name. The
      // sum of structures needs a sill in each, which rules out the models without one.
      if (!ModelUsesSill(type)) Refuse(item, std::string(ModelNameText(type)) + " has no sill: a model of coregionalization joins Spherical, Exponential and Gaussian.");
      variables.Structures.push_back(type);
    }
    variables.Scaling = ReadName(lmc["scaling"], Key(at, "scaling"), kScalings);
    const std::string ranges = Key(at, "ranges");
    const Json& held = ReadList(lmc["ranges"], ranges);
    // The ranges are matched to the structures by position, so the two lists must have the same
    // length. The structures are therefore read first.
    if (held.size() != variables.Structures.size()) {
      Refuse(ranges, "one entry per structure (" + std::to_string(variables.Structures.size()) + ") is expected, not " + std::to_string(held.size()) + ".");
    }
    // Reads one entry per structure; the loop that follows drops unset entries from the end.
    // [null, 50, null] is thus kept as two entries, and a list of nulls as an empty one, so equal
    // choices have one form in memory. VariablesJson fills the missing nulls in again.
    for (std::size_t k = 0; k < held.size(); ++k) {
      const std::optional<double> range = ReadOptionalNumber(held[k], Item(ranges, k));
      if (range && !(*range > 0.0)) Refuse(Item(ranges, k), "a held range of " + Shown(*range) + " is not above 0.");
      variables.HeldRanges.push_back(range);
    }
    while (!variables.HeldRanges.empty() && !variables.HeldRanges.back()) variables.HeldRanges.pop_back();
    const Json& anis = lmc["anisotropy"];
    if (!anis.is_null()) {
      const std::string in = Key(at, "anisotropy");
      Object(anis, in, {"azimuth", "ratio"});
      // The object's presence alone switches the anisotropy on; nulls inside it only say that
      // nothing is held.
      variables.FitAnisotropy = true;
      variables.HeldAzimuth = ReadOptionalNumber(anis["azimuth"], Key(in, "azimuth"));
      variables.HeldRatio = ReadOptionalNumber(anis["ratio"], Key(in, "ratio"));
      if (variables.HeldRatio && !(*variables.HeldRatio > 0.0 && *variables.HeldRatio <= 1.0)) {
        Refuse(Key(in, "ratio"), "a held ratio of " + Shown(*variables.HeldRatio) + " is not in (0, 1].");
      }
    }
  }
  variables.CrossValidate = ReadBool(json["cross_validation"], Key(where, "cross_validation"));
  // An empty list of structures stands for a null coregionalization here, so this test has to
  // follow the block above.
  if (variables.CrossValidate && variables.Structures.empty()) {
    Refuse(Key(where, "cross_validation"), "cokriging needs the fitted model of coregionalization, and there is none.");
  }
  return variables;
}

// Reads what ModelJson writes, for the project's model as well as for the last nested fit. A list
// without structures is accepted, which leaves a model of the nugget alone.
VariogramModel ReadModel(const Json& json, const std::string& where) {
  Object(json, where, {"nugget", "anisotropy", "structures"});
  VariogramModel model;
  model.Nugget = ReadNumber(json["nugget"], Key(where, "nugget"));
  model.Anis = ReadAnisotropy(json["anisotropy"], Key(where, "anisotropy"));
  const std::string list = Key(where, "structures");
  const Json& structures = ReadList(json["structures"], list);
  if (structures.size() > static_cast<std::size_t>(kMaxStructures)) {
    Refuse(list, std::to_string(structures.size()) + " structures are more than " + std::to_string(kMaxStructures) + ".");
  }
  for (std::size_t i = 0; i < structures.size(); ++i) {
    const std::string at = Item(list, i);
    const Json& item = Object(structures[i], at, {"type", "partial_sill", "range", "anisotropy"});
    Structure s;
    s.Type = ReadModelName(item["type"], Key(at, "type"), false);
    s.PartialSill = ReadNumber(item["partial_sill"], Key(at, "partial_sill"));
    s.Range = ReadNumber(item["range"], Key(at, "range"));
    s.Anis = ReadAnisotropy(item["anisotropy"], Key(at, "anisotropy"));
    model.Structures.push_back(s);
  }
  return model;
}

// Accepts single lines and [first, last] ranges in mixed order, and returns them one by one,
// ascending and without repeats.
std::vector<std::int64_t> ReadMaskedLines(const Json& json) {
  const std::string where = "masked_lines";
  const Json& list = ReadList(json, where);
  std::vector<std::int64_t> lines;
  std::int64_t total = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string at = Item(where, i);
    std::int64_t first = 0;
    std::int64_t last = 0;
    if (list[i].is_array()) {
      if (list[i].size() != 2) Refuse(at, "a range [first, last] of two lines is expected.");
      first = ReadInteger(list[i][0], Item(at, 0), 1, kMaxLineNumber);
      last = ReadInteger(list[i][1], Item(at, 1), 1, kMaxLineNumber);
      if (last < first) Refuse(at, "the range ends before it begins.");
    } else {
      // A single line is handled as a range of one, so the counting and storing below need no
      // second case.
      first = last = ReadInteger(list[i], at, 1, kMaxLineNumber);
    }
    // Counted before anything is stored, so that a range of 10^15 lines
    // costs nothing.
    total += last - first + 1;
    // The total is tested after each entry and before its lines are stored. Overlaps count twice:
    // [1, 10] and [5, 15] add up to 21, though 15 lines remain.
    if (total > kMaxProjectMaskedLines) {
      Refuse(where, "more than " + std::to_string(kMaxProjectMaskedLines) + " masked lines.");
    }
    for (std::int64_t line = first; line <= last; ++line) lines.push_back(line);
  }
  // Entries may overlap or come in disorder, so the list is brought into order here. unique
  // removes only neighbouring repeats and therefore needs the sort before it.
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

// Fills two results: the holds of the plan are returned, those of space go into `holds3d`. Below
// format 3 the second is left untouched, at its defaults.
ParameterHolds ReadHolds(const Json& json, Fit3dChoices& holds3d) {
  const std::string where = "fit.hold";
  if (tFormatRead >= 3) {
    Object(json, where, {"nugget", "partial_sill", "range", "azimuth", "ratio", "range_max", "ang2", "ang3", "anis2"});
    holds3d.HoldAng2 = ReadBool(json["ang2"], Key(where, "ang2"));
    holds3d.HoldAng3 = ReadBool(json["ang3"], Key(where, "ang3"));
    holds3d.HoldAnis2 = ReadBool(json["anis2"], Key(where, "anis2"));
  } else {
    Object(json, where, {"nugget", "partial_sill", "range", "azimuth", "ratio", "range_max"});
  }
  ParameterHolds holds;
  holds.Nugget = ReadBool(json["nugget"], Key(where, "nugget"));
  for (const std::string_view name : {std::string_view("partial_sill"), std::string_view("range")}) {
    const std::string at = Key(where, name);
    const Json& list = ReadList(json[std::string(name)], at);
    // One flag for each structure a model may have, not for each one in use, so the length is
    // fixed. The test also keeps the writes below within the target.
    if (list.size() != static_cast<std::size_t>(kMaxStructures)) {
      Refuse(at, "a list of " + std::to_string(kMaxStructures) + " values is expected.");
    }
    // A reference, so that the loop fills the member of `holds` itself and not a copy.
    auto& target = name == "range" ? holds.Range : holds.PartialSill;
    for (std::size_t i = 0; i < list.size(); ++i) target[i] = ReadBool(list[i], Item(at, i));
  }
  holds.Azimuth = ReadBool(json["azimuth"], Key(where, "azimuth"));
  holds.Ratio = ReadBool(json["ratio"], Key(where, "ratio"));
  holds.RangeMax = ReadOptionalNumber(json["range_max"], Key(where, "range_max"));
  if (holds.RangeMax && !(*holds.RangeMax > 0.0)) Refuse(Key(where, "range_max"), Shown(*holds.RangeMax) + " is not above 0.");
  return holds;
}

ProjectFit ReadFit(const Json& json) {
  // The format set by FormatBeingRead decides the list of keys, so this runs only while
  // ReadProject holds that object.
  if (tFormatRead >= 3) Object(json, "fit", {"weighting", "min_pairs", "anisotropy", "hold", "last", "last_nested", "downhole_nugget"});
  else Object(json, "fit", {"weighting", "min_pairs", "anisotropy", "hold", "last", "last_nested"});
  ProjectFit fit;
  fit.Weights = ReadWeighting(json["weighting"], "fit.weighting");
  fit.MinPairs = ReadInteger(json["min_pairs"], "fit.min_pairs", 1, std::numeric_limits<std::int64_t>::max());
  fit.FitAnisotropy = ReadBool(json["anisotropy"], "fit.anisotropy");
  // Passes Holds3d along to be filled with the 3-D holds; the downhole flag of the same structure
  // is added below.
  fit.Holds = ReadHolds(json["hold"], fit.Holds3d);
  if (tFormatRead >= 3) {
    fit.Holds3d.DownholeNugget = ReadBool(json["downhole_nugget"], "fit.downhole_nugget");
    // Both settings would fix the nugget, each from another source. The test needs the holds, so
    // it follows ReadHolds.
    if (fit.Holds3d.DownholeNugget && fit.Holds.Nugget) {
      Refuse("fit.downhole_nugget", "the nugget is either held (fit.hold.nugget) or taken from the downhole variogram, not both.");
    }
  }
  // Null leaves the record unset, which says that there is no such fit; an object must be
  // complete.
  if (!json["last"].is_null()) {
    const Json& last = Object(json["last"], "fit.last", {"model", "nugget", "sill", "range", "weighting", "weighted_ss"});
    FitRecord record;
    record.FittedModel = ReadModelName(last["model"], "fit.last.model", false);
    record.Nugget = ReadNumber(last["nugget"], "fit.last.nugget");
    record.Sill = ReadNumber(last["sill"], "fit.last.sill");
    record.Range = ReadNumber(last["range"], "fit.last.range");
    record.Weights = ReadWeighting(last["weighting"], "fit.last.weighting");
    record.WeightedSS = ReadNumber(last["weighted_ss"], "fit.last.weighted_ss");
    fit.Last = record;
  }
  // Read independently of the record above: a project may hold both, one of them or neither.
  if (!json["last_nested"].is_null()) {
    const Json& last = Object(json["last_nested"], "fit.last_nested", {"model", "weighting", "weighted_ss", "next_basin_ss"});
    NestedFitRecord record;
    record.Fitted = ReadModel(last["model"], "fit.last_nested.model");
    record.Weights = ReadWeighting(last["weighting"], "fit.last_nested.weighting");
    record.WeightedSS = ReadNumber(last["weighted_ss"], "fit.last_nested.weighted_ss");
    record.NextBasinSS = ReadOptionalNumber(last["next_basin_ss"], "fit.last_nested.next_basin_ss");
    fit.LastNested = record;
  }
  return fit;
}

ProjectVariogram ReadVariogram(const Json& json, std::uint64_t format) {
  const std::string where = "variogram";
  if (format >= 2) {
    Object(json, where, {"calculated", "bin_width", "max_distance", "estimator", "directions", "tolerance", "bandwidth", "dips", "dip_tolerance",
                         "vertical_bandwidth", "pairs"});
  } else {
    Object(json, where, {"calculated", "bin_width", "max_distance", "estimator", "directions", "tolerance", "bandwidth"});
  }
  ProjectVariogram v;
  v.Calculated = ReadBool(json["calculated"], Key(where, "calculated"));
  v.BinWidth = ReadNumber(json["bin_width"], Key(where, "bin_width"));
  v.MaxDistance = ReadNumber(json["max_distance"], Key(where, "max_distance"));
  // A project whose variogram was not calculated may hold a width and a distance of 0, so they are
  // tested only after a calculation.
  if (v.Calculated) {
    if (!(v.BinWidth > 0.0)) Refuse(Key(where, "bin_width"), Shown(v.BinWidth) + " is not above 0.");
    if (!(v.MaxDistance > 0.0)) Refuse(Key(where, "max_distance"), Shown(v.MaxDistance) + " is not above 0.");
    // Only the refusal for too many classes is turned into an error here. If ConfirmBinGrid
    // refuses for another reason, the reading goes on.
    if (const auto grid = ConfirmBinGrid(v.BinWidth, v.MaxDistance); !grid && grid.Problem.Kind == BinGridRefusalKind::TooManyClasses) {
      Refuse(where, "a width of " + Shown(v.BinWidth) + " to " + Shown(v.MaxDistance) + " gives more than " +
                        std::to_string(kMaxBinCount) + " distance classes.");
    }
  }
  v.Options.Estimate = ReadName(json["estimator"], Key(where, "estimator"), kEstimators);
  const Json& directions = ReadList(json["directions"], Key(where, "directions"));
  // The length is tested before the loop, so an overlong list is refused without storing it.
  if (directions.size() > kMaxDirections) {
    Refuse(Key(where, "directions"), std::to_string(directions.size()) + " directions are more than " + std::to_string(kMaxDirections) + ".");
  }
  for (std::size_t i = 0; i < directions.size(); ++i) v.Options.Azimuths.push_back(ReadNumber(directions[i], Item(Key(where, "directions"), i)));
  v.Options.Tolerance = ReadNumber(json["tolerance"], Key(where, "tolerance"));
  v.Options.Bandwidth = ReadOptionalNumber(json["bandwidth"], Key(where, "bandwidth"));
  // For format 1 the dips, the vertical limits and the choice of pairs keep their defaults. Those
  // are the settings by which ProjectFormatOf tells format 2 from 1.
  if (format >= 2) {
    const Json& dips = ReadList(json["dips"], Key(where, "dips"));
    if (dips.size() > kMaxDirections) Refuse(Key(where, "dips"), std::to_string(dips.size()) + " dips are more than " + std::to_string(kMaxDirections) + ".");
    for (std::size_t i = 0; i < dips.size(); ++i) {
      const std::string at = Item(Key(where, "dips"), i);
      const Json& item = Object(dips[i], at, {"dip", "tolerance", "bandwidth", "dip_tolerance", "vertical_bandwidth"});
      DirectionDip d;
      d.Dip = ReadNumber(item["dip"], Key(at, "dip"));
      d.Tolerance = ReadOptionalNumber(item["tolerance"], Key(at, "tolerance"));
      d.Bandwidth = ReadOptionalNumber(item["bandwidth"], Key(at, "bandwidth"));
      d.DipTolerance = ReadOptionalNumber(item["dip_tolerance"], Key(at, "dip_tolerance"));
      d.VerticalBandwidth = ReadOptionalNumber(item["vertical_bandwidth"], Key(at, "vertical_bandwidth"));
      v.Options.Dips.push_back(d);
    }
    v.Options.DipTolerance = ReadOptionalNumber(json["dip_tolerance"], Key(where, "dip_tolerance"));
    v.Options.VerticalBandwidth = ReadOptionalNumber(json["vertical_bandwidth"], Key(where, "vertical_bandwidth"));
    v.Options.Pairs = ReadName(json["pairs"], Key(where, "pairs"), kHolePairs);
  }
  // Comes after the last option is read, because the check takes them as a whole. Both functions
  // return a message that is empty when there is nothing to refuse.
  if (const std::string problem = CheckVariogramOptions(v.Options); !problem.empty()) Refuse(where, problem);
  if (const std::string problem = RepeatedDirection(v.Options); !problem.empty()) Refuse(where, problem);
  return v;
}

// A relative data path is taken only when it stays in the project's
// folder: a project names its data file and cannot point elsewhere by "..".
std::string ResolvedDataPath(const std::string& stored, const fs::path& folder) {
  const std::string where = "data.path";
  if (stored.empty()) Refuse(where, "the data file's path is empty.");
  const fs::path path(stored);
  // The form StoredDataPath keeps for data outside the project's folder. It is only normalised,
  // and whether the file exists is not asked.
  if (path.is_absolute()) return path.lexically_normal().string();
  for (const fs::path& part : path) {
    // An empty part comes from a trailing separator, as in "in/", which names a folder and not a
    // file.
    if (part.empty() || part == "." || part == "..") Refuse(where, "the relative path " + stored + " leaves the project's folder or is not plain.");
  }
  return (folder / path).lexically_normal().string();
}

// An empty text would pass as well; the caller tests the length of 64 beside it. Capitals are
// refused, so one digest has a single spelling.
bool IsLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Sections are read in an order that later ones rely on: the layout and the elevation column come
// before the further values, the declustering and the fit, whose rules refer to them.
Project ReadProject(const Json& json, const std::string& projectPath) {
  // Settles first whether this is a project at all, so that some other JSON file gets this message
  // and not a list of unknown keys.
  if (!json.is_object() || !json.contains("type") || json["type"] != kProjectType || !json.contains("format")) {
    Refuse("", "This is not a Kardelo project (it lacks \"type\": \"kardelo-project\" and a format).");
  }
  const Json& format = json["format"];
  // Negative and decimal numbers are not held as unsigned, so the first half refuses them and only
  // 0 is left for the second.
  if (!format.is_number_unsigned() || format.get<std::uint64_t>() < 1) {
    Refuse("format", "a whole number from 1 is expected.");
  }
  // Must come before the keys are checked: a later format may have keys that Object would report
  // as unknown, which would hide the real reason.
  if (format.get<std::uint64_t>() > static_cast<std::uint64_t>(kProjectFormat)) {
    Refuse("", "The project has format " + format.dump() + ", from a newer Kardelo; this version (" + std::string(kVersion) +
                   ") reads projects up to format " + std::to_string(kProjectFormat) + ".");
  }
  const std::uint64_t version = format.get<std::uint64_t>();
  // Needs a name, as a temporary would end at once. It lives to the end of the function because
  // Object, ReadHolds and ReadFit read the format through it.
  const FormatBeingRead reading(version);
  if (version >= 3) {
    Object(json, "", {"type", "format", "program", "data", "import", "description", "variogram", "preparation", "masked_lines", "model", "fit",
                      "cross_validation", "display", "report", "variables"});
  } else {
    Object(json, "", {"type", "format", "program", "data", "import", "description", "variogram", "preparation", "masked_lines", "model", "fit",
                      "cross_validation", "display", "report"});
  }
  Project project;
  // The text must be there and be valid, but it is not kept: saving writes the name and version of
  // the program that saves.
  ReadText(json["program"], "program");

  const Json& data = Object(json["data"], "data", {"path", "size", "sha256", "layout"});
  project.Data.Path = ResolvedDataPath(ReadText(data["path"], "data.path"), ProjectFolder(projectPath));
  // ReadInteger ends at the largest signed number, whereas a size may use the full unsigned range,
  // so the kind is tested here directly.
  if (!data["size"].is_number_unsigned()) WrongType(data["size"], "data.size", "a whole number from 0");
  project.Data.Size = data["size"].get<std::uint64_t>();
  project.Data.Sha256 = ReadText(data["sha256"], "data.sha256");
  if (project.Data.Sha256.size() != 64 || !IsLowerHex(project.Data.Sha256)) Refuse("data.sha256", "64 lowercase hex digits are expected.");
  project.Data.Layout = ReadName(data["layout"], "data.layout", kLayouts);

  const Json& import =
      version >= 3   ? Object(json["import"], "import", {"x", "y", "value", "missing_codes", "delimiter", "decimal", "elevation", "hole", "more_values"})
      : version >= 2 ? Object(json["import"], "import", {"x", "y", "value", "missing_codes", "delimiter", "decimal", "elevation", "hole"})
                     : Object(json["import"], "import", {"x", "y", "value", "missing_codes", "delimiter", "decimal"});
  // Below format 2 the keys are not in the checked list and must not be touched; both columns then
  // stay unset.
  if (format.get<std::uint64_t>() >= 2) {
    if (!import["elevation"].is_null()) project.Import.Elevation = ReadColumn(import["elevation"], "import.elevation");
    if (!import["hole"].is_null()) project.Import.Hole = ReadColumn(import["hole"], "import.hole");
    if (project.Import.Hole && !project.Import.Elevation) Refuse("import.hole", "holes need an elevation column.");
  }
  project.Import.X = ReadColumn(import["x"], "import.x");
  project.Import.Y = ReadColumn(import["y"], "import.y");
  project.Import.Value = ReadColumn(import["value"], "import.value");
  const Json& codes = ReadList(import["missing_codes"], "import.missing_codes");
  if (codes.size() > kMaxMissingCodes) Refuse("import.missing_codes", "more than " + std::to_string(kMaxMissingCodes) + " codes.");
  for (std::size_t i = 0; i < codes.size(); ++i) project.Import.MissingCodes.push_back(ReadNumber(codes[i], Item("import.missing_codes", i)));
  project.Import.Separator = ReadName(import["delimiter"], "import.delimiter", kDelimiters);
  project.Import.Decimal = ReadName(import["decimal"], "import.decimal", kDecimals);
  if (version >= 3) {
    const Json& more = ReadList(import["more_values"], "import.more_values");
    // The first value column counts towards the limit too, so one is added: with a limit of 4,
    // three further columns would pass.
    if (more.size() + 1 > kMaxVariables) {
      Refuse("import.more_values", std::to_string(more.size()) + " further values are more than " + std::to_string(kMaxVariables - 1) + ".");
    }
    for (std::size_t i = 0; i < more.size(); ++i) {
      const ProjectColumn column = ReadColumn(more[i], Item("import.more_values", i));
      const auto& taken = project.Import.MoreValues;
      // Compared with the first value and with the further ones read so far, so the later of two
      // equal columns is the one named in the message.
      if (column == project.Import.Value || std::find(taken.begin(), taken.end(), column) != taken.end()) {
        Refuse(Item("import.more_values", i), "the column is taken twice as a value.");
      }
      project.Import.MoreValues.push_back(column);
    }
    // Data.Layout has been read above. In the classic layout the lines hold x, y and one value, so
    // there is no place for another.
    if (!project.Import.MoreValues.empty() && project.Data.Layout == ProjectLayout::Classic) {
      Refuse("import.more_values", "a file of x, y and z lines has no further values.");
    }
  }

  project.Description = ReadText(json["description"], "description");
  project.Variogram = ReadVariogram(json["variogram"], format.get<std::uint64_t>());

  const Json& preparation = Object(json["preparation"], "preparation", {"transform", "threshold", "trend", "declustering"});
  const std::string transform = ReadText(preparation["transform"], "preparation.transform");
  const std::optional<TransformKind> kind = TransformKindFromName(transform);
  if (!kind) Refuse("preparation.transform", "'" + transform + "' is none of none, log, log10, indicator or nscore.");
  project.Prepare.Transform.Kind = *kind;
  project.Prepare.Transform.Threshold = ReadNumber(preparation["threshold"], "preparation.threshold");
  const std::string trend = ReadText(preparation["trend"], "preparation.trend");
  const std::optional<TrendKind> trendKind = TrendKindFromName(trend);
  if (!trendKind) Refuse("preparation.trend", "'" + trend + "' is none of none, linear or quadratic.");
  project.Prepare.Trend = *trendKind;
  // Whether a height factor is expected depends on the elevation column, which therefore has to be
  // read before this call.
  project.Prepare.Declustering =
      ReadDeclustering(preparation["declustering"], version >= 3 && project.Import.Elevation.has_value(), version >= 3);

  project.MaskedLines = ReadMaskedLines(json["masked_lines"]);

  const Json& model = version >= 3 ? Object(json["model"], "model", {"name", "nugget", "sill", "range", "structures", "anisotropy_3d"})
                                    : Object(json["model"], "model", {"name", "nugget", "sill", "range", "structures"});
  // The one place where an empty name is allowed: a project may be saved before a model is chosen.
  project.Model.Name = ReadModelName(model["name"], "model.name", true);
  project.Model.Nugget = ReadNumber(model["nugget"], "model.nugget");
  project.Model.Sill = ReadNumber(model["sill"], "model.sill");
  project.Model.Range = ReadNumber(model["range"], "model.range");
  if (!model["structures"].is_null()) project.Model.Structures = ReadModel(model["structures"], "model.structures");
  if (version >= 3) {
    project.Model.Anisotropy = ReadAnisotropy3d(model["anisotropy_3d"], "model.anisotropy_3d", project.Model.AnisotropyFitted);
    // Refused because the anisotropy applies to the structures and has nothing to act on without
    // them.
    if (project.Model.Anisotropy && !project.Model.Structures) Refuse("model.anisotropy_3d", "a 3-D anisotropy needs the model's structures.");
  }

  project.Fit = ReadFit(json["fit"]);
  // ReadFit sees only its own section, so the rules that join it to the columns are tested here,
  // after both are read.
  if (project.Fit.Holds3d.DownholeNugget && !project.Import.Hole) {
    Refuse("fit.downhole_nugget", "the downhole variogram needs the holes of import.hole.");
  }
  if ((project.Fit.Holds3d.HoldAng2 || project.Fit.Holds3d.HoldAng3 || project.Fit.Holds3d.HoldAnis2) && !project.Import.Elevation) {
    Refuse("fit.hold", "ang2, ang3 and anis2 are held in 3-D only, and import.elevation is null.");
  }

  const Json& cv = Object(json["cross_validation"], "cross_validation", {"run", "nearest", "radius"});
  project.CrossValidation.Run = ReadBool(cv["run"], "cross_validation.run");
  if (!cv["nearest"].is_null()) {
    project.CrossValidation.Neighbours.Nearest =
        ReadInteger(cv["nearest"], "cross_validation.nearest", 1, std::numeric_limits<std::int64_t>::max());
  }
  project.CrossValidation.Neighbours.Radius = ReadOptionalNumber(cv["radius"], "cross_validation.radius");
  // Judges the count and the radius together, after both are read; its message is passed on under
  // the path of the section.
  if (const Status usable = CheckNeighbourhood(project.CrossValidation.Neighbours); !usable) {
    Refuse("cross_validation", usable.Problem);
  }

  const Json& display = Object(json["display"], "display", {"pair_counts"});
  project.ShowPairCounts = ReadBool(display["pair_counts"], "display.pair_counts");

  const Json& report = Object(json["report"], "report", {"company", "address", "project", "logo", "paper"});
  project.Report.Company = ReadText(report["company"], "report.company");
  project.Report.Address = ReadText(report["address"], "report.address");
  project.Report.Project = ReadText(report["project"], "report.project");
  project.Report.Logo = ReadBool(report["logo"], "report.logo");
  project.Report.Paper = ReadName(report["paper"], "report.paper", kPapers);
  if (version >= 3) {
    project.Variables = ReadVariables(json["variables"]);
    // The mirror case is allowed: further values may be imported while "variables" is null.
    if (project.Variables && project.Import.MoreValues.empty()) Refuse("variables", "a study of several variables needs further values in import.more_values.");
  }
  return project;
}

}  // namespace

// The records are compared field by field, so a field added to FitRecord, NestedFitRecord or
// ProjectFit must be added here, or a change in it goes unnoticed. Numbers are compared exactly,
// without a tolerance.
bool ProjectFit::operator==(const ProjectFit& other) const {
  auto same_fit = [](const std::optional<FitRecord>& a, const std::optional<FitRecord>& b) {
    // After this line both are set or both are empty. Two empty ones are equal, and only then is
    // the comparison of the fields skipped.
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->FittedModel == b->FittedModel && a->Nugget == b->Nugget && a->Sill == b->Sill && a->Range == b->Range &&
                  a->Weights == b->Weights && a->WeightedSS == b->WeightedSS);
  };
  auto same_nested = [](const std::optional<NestedFitRecord>& a, const std::optional<NestedFitRecord>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->Fitted == b->Fitted && a->Weights == b->Weights && a->WeightedSS == b->WeightedSS && a->NextBasinSS == b->NextBasinSS);
  };
  return Weights == other.Weights && MinPairs == other.MinPairs && FitAnisotropy == other.FitAnisotropy && Holds == other.Holds &&
         Holds3d == other.Holds3d &&
         same_fit(Last, other.Last) && same_nested(LastNested, other.LastNested);
}

std::string_view ReportPaperName(ReportPaper paper) { return NameIn(kPapers, paper); }

// Unlike ReadName it does not throw for an unknown name, so it can be used outside the reading of
// a project.
std::optional<ReportPaper> ReportPaperFromName(std::string_view name) {
  for (const NamedValue<ReportPaper>& row : kPapers) {
    if (row.Name == name) return row.Value;
  }
  return std::nullopt;
}

// `projectPath` is the place the text is meant for. Nothing is written to it here; it only decides
// how the path of the data file is stored. The text is indented by two spaces and ends with a line
// break.
Outcome<std::string> ProjectText(const Project& project, const std::string& projectPath) {
  try {
    return Outcome<std::string>::Of(ProjectJson(project, projectPath).dump(2) + "\n");
  } catch (const ProjectError& error) {
    return Outcome<std::string>::Failure("The project cannot be saved: " + error.Message);
  } catch (const Json::exception& error) {
    // Texts that are no valid UTF-8 have no JSON form.
    return Outcome<std::string>::Failure(std::string("The project cannot be saved: a text is not valid UTF-8 (") + error.what() + ").");
  }
}

// `projectPath` need not be readable: it gives the folder for a relative data path. The checks run
// from cheap to costly, and the first that fails ends the reading with its message.
Outcome<Project> ParseProject(std::string_view text, const std::string& projectPath) {
  // The shift by 20 in the message turns bytes into units of 1,048,576.
  if (text.size() > kMaxProjectBytes) {
    return Outcome<Project>::Failure("The project is larger than " + std::to_string(kMaxProjectBytes >> 20) + " MB; it is refused unread.");
  }
  if (NestingDepth(text) > kMaxProjectDepth) {
    return Outcome<Project>::Failure("The project nests lists and objects deeper than " + std::to_string(kMaxProjectDepth) + " levels.");
  }
  Json json;
  // A key given twice in one object would leave which of its values counts
  // to the parser: noted here, and refused.
  std::vector<std::vector<std::string>> keys;
  std::string twice;
  // Keeps a stack with one list of keys for each object that is open, so equal names in different
  // objects do not clash: in {"a":{"b":1},"b":2} each b is in its own list. Arrays leave the stack
  // alone. Only the first repeat is remembered, and returning true keeps the parsed value.
  const Json::parser_callback_t note_keys = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) keys.emplace_back();
    else if (event == Json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
    else if (event == Json::parse_event_t::key && !keys.empty()) {
      const std::string key = parsed.get<std::string>();
      std::vector<std::string>& seen = keys.back();
      if (twice.empty() && std::find(seen.begin(), seen.end(), key) != seen.end()) twice = key;
      seen.push_back(key);
    }
    return true;
  };
  try {
    json = Json::parse(text.begin(), text.end(), note_keys);
  } catch (const Json::parse_error& error) {
    return Outcome<Project>::Failure("The project is no valid JSON text (byte " + std::to_string(error.byte) + ").");
  } catch (const Json::exception&) {
    // A number beyond the double range.
    return Outcome<Project>::Failure("The project is no valid JSON text: it holds a number out of range.");
  }
  // Reported after the parse and before ReadProject sees the object, in which only one of the two
  // values is left.
  if (!twice.empty()) return Outcome<Project>::Failure("The key \"" + twice + "\" is given twice in one object of the project.");
  try {
    return Outcome<Project>::Of(ReadProject(json, projectPath));
  } catch (const ProjectError& error) {
    return Outcome<Project>::Failure(error.Message);
  } catch (const Json::exception& error) {
    // Catches what the library itself throws during the reading, so that the caller receives a
    // failed Outcome and no exception.
    return Outcome<Project>::Failure(std::string("The project cannot be read: ") + error.what());
  }
}

Outcome<Project> ReadProjectFile(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) return Outcome<Project>::Failure("There is no project file " + path + ".");
  // Folders, pipes and devices are turned away before the open, since the size asked for below
  // means something only for a regular file.
  if (!fs::is_regular_file(status)) return Outcome<Project>::Failure(path + " is not a regular file, so it is no project.");
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return Outcome<Project>::Failure("The project file " + path + " cannot be read.");
  // Tested before the buffer is created, so an oversized file costs no memory. ParseProject
  // repeats the test for text that does not come from a file.
  if (size > kMaxProjectBytes) {
    return Outcome<Project>::Failure("The project file " + path + " is larger than " + std::to_string(kMaxProjectBytes >> 20) +
                                     " MB; it is refused unread.");
  }
  // Binary mode keeps line ends as they are. In text mode on Windows fewer bytes would arrive than
  // file_size reports, and the count below would not match.
  std::ifstream in(path, std::ios::binary);
  if (!in) return Outcome<Project>::Failure("The project file " + path + " cannot be read.");
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(size));
  // A file that shrank after its size was taken gives fewer bytes and is refused here, rather than
  // being parsed with NUL characters at its end.
  if (static_cast<std::uintmax_t>(in.gcount()) != size || in.bad()) {
    return Outcome<Project>::Failure("The project file " + path + " could not be read to its end.");
  }
  Outcome<Project> project = ParseProject(text, path);
  // Adds the file's name, which ParseProject does not put into its messages.
  if (!project) project.Problem = "The project file " + path + " cannot be opened: " + project.Problem;
  return project;
}

Status WriteProjectFile(const std::string& path, const Project& project) {
  // The whole text is made before the file is touched, so a project that cannot be saved leaves an
  // earlier file at this path as it was. The path must be the real target, as the data path is
  // stored relative to its folder.
  const Outcome<std::string> text = ProjectText(project, path);
  if (!text) return Status::Failure(text.Problem);
  return WriteFileWhole(path, *text);
}

}  // namespace kardelo
