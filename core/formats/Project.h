#pragma once
// A saved study: the data file it analyses, how that file was taken, and
// every setting of the analysis, as one small, versioned JSON text file
// (".kardelo"). The window's File > Save Project and Open Project and the
// batch command's --project and --save-project read and write it.
//
// The record holds plain values only; capturing it from the window's
// analysis state and applying it back is ProjectState.h, and reading the
// data file it names (with the check that the file is still the one that
// was saved) is ProjectData.h.
//
// The file, format 1 (every key is written; "null" stands for "not set"):
//   {
//     "type": "kardelo-project", "format": 1, "program": "Kardelo 1.4.0",
//     "data": {"path": "zinc.csv", "size": 4711, "sha256": "9f86d0...",
//              "layout": "table"|"classic"},
//     "import": {"x": {"name": "x"}|{"number": 2}, "y": ..., "value": ...,
//                "missing_codes": [-999], "delimiter": "detect"|"tab"|"comma"|
//                "semicolon"|"space", "decimal": "detect"|"comma"|"point"},
//                format 2 adds "elevation": null|{"name": ..}|{"number": ..},
//                "hole": null|{...}
//     "description": "Zinc ppm",
//     "variogram": {"calculated": true, "bin_width": 50, "max_distance": 1000,
//                   "estimator": "classical"|"cressie", "directions": [0, 90],
//                   "tolerance": 22.5, "bandwidth": null},
//                   format 2 adds "dips": [] | [{"dip": -60, "tolerance": null,
//                   "bandwidth": null, "dip_tolerance": null,
//                   "vertical_bandwidth": null}, ...] (one per direction),
//                   "dip_tolerance": null, "vertical_bandwidth": null,
//                   "pairs": "all"|"within_holes"|"between_holes"},
//     "preparation": {"transform": "none"|"log"|"log10"|"indicator",
//                     "threshold": 0, "trend": "none"|"linear"|"quadratic"},
//     "masked_lines": [17, [42, 44]],
//     "model": {"name": "Spherical", "nugget": 0, "sill": 1.5, "range": 300,
//               "structures": null | {"nugget": 0, "anisotropy": null|{"azimuth": 45, "ratio": 0.5},
//                  "structures": [{"type": "Spherical", "partial_sill": 1,
//                                  "range": 300, "anisotropy": null}]}},
//     "fit": {"weighting": "npairs/h2", "min_pairs": 1, "anisotropy": false,
//             "hold": {"nugget": false, "partial_sill": [false, false, false],
//                      "range": [false, false, false], "azimuth": false,
//                      "ratio": false, "range_max": null},
//             "last": null | {"model": "Spherical", "nugget": .., "sill": ..,
//                             "range": .., "weighting": "npairs/h2", "weighted_ss": ..},
//             "last_nested": null | {"model": {...as "structures"...},
//                             "weighting": "..", "weighted_ss": .., "next_basin_ss": null}},
//     "cross_validation": {"run": false, "nearest": null, "radius": null},
//     "display": {"pair_counts": false},
//     "report": {"company": "", "address": "", "project": "", "logo": true,
//                "paper": "default"|"a4"|"letter"}
//   }
//
// Format 3 adds, to "import", "more_values": [{"name": "lead"}|{"number": 5}, ...]
// (the further value columns, in the order taken; [] when a 3-D
// anisotropy alone makes the study format 3; none of them is the value
// column, none twice, none in a classic file); to "model",
// "anisotropy_3d": null | {"ang1": 30, "ang2": -10, "ang3": 0, "anis1": 0.5,
// "anis2": 0.25, "fitted": true} (the one 3-D anisotropy the structures
// share, GSLIB's angles and ratios, and whether a fit found it or it was
// typed; only beside "structures"); and after "report",
// "variables": null | {"cross": "cross"|"pseudo",
//                      "coregionalization": null | {"structures": ["Spherical", ...],
//                                                   "scaling": "raw"|"standardised",
//                                                   "ranges": [null, 800, ...],
//                                                   "anisotropy": null | {"azimuth": null|30,
//                                                                         "ratio": null|0.5}},
//                      "cross_validation": false}
// (null: the first variable's study, the further values ride along for the
// Variables window; an object: the study of every variable together, its
// cross-variograms and the fit of their coregionalization with the
// weighting, minimum pairs and range bound of "fit", cokriged with the
// neighbourhood of "cross_validation"; "ranges": one per structure, null
// searched, a number (above 0) held; "anisotropy": null isotropic, else the
// one anisotropy every structure and variable shares is fitted, its azimuth
// and ratio (in (0, 1]) held where they are numbers). Format 3 also adds,
// to "fit.hold", "ang2", "ang3", "anis2": false|true (the 3-D fit holds
// them at the model's values), and to "fit", after "last_nested",
// "downhole_nugget": false|true (the 3-D fit takes its nugget from the
// downhole variogram; needs "import.hole" and no held nugget). The 3-D
// holds need "import.elevation".
//
// Numbers. Every double is written as the shortest decimal that reads back
// as the same double (so a project reopened gives the same results bit for
// bit); a value that is not finite is never written (the writer refuses
// it). Integers are JSON integers.
//
// Versioning rule. "format" is an integer, raised whenever a key is added,
// removed or changes meaning. Format 2 added the keys of a survey in 3-D
// (the elevation and hole columns, the dips, the dip tolerance, the
// vertical bandwidth, the pairs); a study that sets none of them is written
// as format 1, as before, so that older versions still open it. Format 3
// added the further value columns, the 3-D anisotropy of a model, the 3-D
// fit's holds and downhole nugget and the study of several variables; a
// study without them is written as format 2
// or 1, byte for byte as before. A reader opens every format up to its own
// (kProjectFormat) and refuses a newer one with a message that names both.
// Within a format every key is required and an unknown key is an error
// (naming it), so that a misspelt key in a hand-edited file is never
// silently ignored.
//
// Paths. In the file the data file's path is relative to the project's
// folder (with '/' separators) when the data file is in that folder or
// below it, absolute otherwise. In the record it is always absolute: the
// reader resolves it against the project's folder. A relative path with a
// ".." component, or with an empty or NUL component, is refused: a project
// names its data file and nothing else.
//
// Hostile input. A file above kMaxProjectBytes, nested deeper than
// kMaxProjectDepth, a wrong type, a number out of its domain or range, more
// than kMaxProjectMaskedLines masked lines: refused with a message naming
// the key ("variogram.tolerance: 95 is not in (0, 90]."); nothing else is
// read and nothing changes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state/AnalysisState.h"
#include "core/kriging/CrossValidation.h"
#include "core/engine/MultiVariogram.h"
#include "core/models/Anisotropy3d.h"
#include "core/models/Coregionalization.h"
#include "core/models/Fitting.h"
#include "core/models/Models.h"
#include "core/Outcome.h"
#include "core/preparation/Preparation.h"
#include "core/reading/TableReader.h"
#include "core/engine/VariogramOptions.h"

namespace kardelo {

// The newest format this program writes and reads.
inline constexpr int kProjectFormat = 3;
// The suffix of a project file.
inline constexpr std::string_view kProjectSuffix = ".kardelo";
// A project file larger than this (bytes) is refused unread. 10^6 masked
// lines written one by one take about 8 MB.
inline constexpr std::uintmax_t kMaxProjectBytes = 64u << 20;
// Arrays and objects nested deeper than this are refused before parsing.
inline constexpr int kMaxProjectDepth = 16;
// More masked lines (ranges counted line by line) are refused.
inline constexpr std::int64_t kMaxProjectMaskedLines = 10'000'000;

// How the data file was taken: as a classic x-y-z file (every line a point)
// or as a table of columns.
enum class ProjectLayout { Classic, Table };

// A table's column by its name (as the first row or GeoEAS's header gives
// it, compared in any case, the way FindColumn does) or, for a column
// without a name, by its 1-based number.
struct ProjectColumn {
  std::string Name;          // empty: by Number
  std::size_t Number = 0;    // 1-based; used only when Name is empty
  bool operator==(const ProjectColumn&) const = default;
};

// The data file and the check that it is the one saved.
struct ProjectDataFile {
  std::string Path;          // absolute in the record (see Paths above)
  std::uint64_t Size = 0;    // bytes
  std::string Sha256;        // 64 lowercase hex digits (Sha256.h)
  ProjectLayout Layout = ProjectLayout::Table;
  bool operator==(const ProjectDataFile&) const = default;
};

// How the data file was read. Columns are unused for a classic file (its
// points are x, y, z); missing codes hold for both layouts.
struct ProjectImport {
  ProjectColumn X;
  ProjectColumn Y;
  ProjectColumn Value;
  std::vector<double> MissingCodes;  // in the order chosen
  Delimiter Separator = Delimiter::Detect;
  DecimalMark Decimal = DecimalMark::Detect;
  std::optional<ProjectColumn> Elevation = std::nullopt;  // format 2: the points lie in 3-D
  std::optional<ProjectColumn> Hole = std::nullopt;       // format 2: the drillhole of each row
  std::vector<ProjectColumn> MoreValues = {};             // format 3: the further value columns, in order
  bool operator==(const ProjectImport&) const = default;
};

// The calculation: its distance classes and what it bins.
struct ProjectVariogram {
  bool Calculated = false;   // false: the study stopped before Calculate
  double BinWidth = 0.0;     // > 0 when Calculated
  double MaxDistance = 0.0;  // > 0 when Calculated; as confirmed (whole classes)
  VariogramOptions Options;
  bool operator==(const ProjectVariogram&) const = default;
};

// The model: the Model list and its three boxes, and the structures of
// Analysis > Model Structures when they replace the boxes' classic model
// (AnalysisState's ModelName, NuggetValue, SillValue, RangeValue and
// Structures).
struct ProjectModel {
  Model Name = Model::Unknown;
  double Nugget = 0.0;
  double Sill = 0.0;
  double Range = 0.0;
  std::optional<VariogramModel> Structures;
  // Format 3: the 3-D anisotropy Structures share (AnalysisState::Fitted3d);
  // only beside Structures.
  std::optional<Anisotropy3d> Anisotropy = std::nullopt;
  // Format 3: Anisotropy was found by a fit (AnalysisState::Model3dFitted),
  // not typed into Model Structures; only beside Anisotropy.
  bool AnisotropyFitted = false;
  bool operator==(const ProjectModel&) const = default;
};

// The fit's settings, and the last fits the report names.
struct ProjectFit {
  Weighting Weights = Weighting::PairsOverH2;
  std::int64_t MinPairs = 1;  // >= 1
  bool FitAnisotropy = false;
  ParameterHolds Holds;
  std::optional<FitRecord> Last;          // AnalysisState::LastFit
  std::optional<NestedFitRecord> LastNested;  // AnalysisState::LastNestedFit
  // Format 3: what the 3-D fit holds beyond Holds, and whether its nugget is
  // the downhole variogram's (AnalysisState::StructureHolds3d).
  Fit3dChoices Holds3d = {};
  bool operator==(const ProjectFit&) const;
};

// The cross-validation's neighbourhood, and whether it was run (for the
// current model) when the project was saved.
struct ProjectCrossValidation {
  bool Run = false;
  Neighbourhood Neighbours;
  bool operator==(const ProjectCrossValidation&) const = default;
};

// The paper of a report saved as PDF: the window's File > Report Paper or
// the batch command's --page; Default is the locale's.
enum class ReportPaper { Default, A4, Letter };

// The report's header texts, logo and paper.
struct ProjectReport {
  std::string Company;
  std::string Address;
  std::string Project;  // the header's project line
  bool Logo = true;
  ReportPaper Paper = ReportPaper::Default;
  bool operator==(const ProjectReport&) const = default;
};

// Format 3: the study of every variable together (the batch command's
// --z A,B,C): the kind of cross-variogram, and the fit of the model of
// coregionalization and its cokriging when the study had them.
struct ProjectVariables {
  CrossKind Cross = CrossKind::Cross;  // Cross or Pseudo
  std::vector<Model> Structures;       // the fitted model's structure types; empty: no fit
  LmcScaling Scaling = LmcScaling::Raw;
  bool CrossValidate = false;          // the first variable cokriged from all
  // The fit's held ranges by structure (a missing entry or none: searched;
  // read back without trailing searched entries), and its shared geometric
  // anisotropy with the azimuth and ratio it held (LmcOptions).
  std::vector<std::optional<double>> HeldRanges = {};
  bool FitAnisotropy = false;
  std::optional<double> HeldAzimuth = std::nullopt;  // only with FitAnisotropy
  std::optional<double> HeldRatio = std::nullopt;    // only with FitAnisotropy
  bool operator==(const ProjectVariables&) const = default;
};

struct Project {
  ProjectDataFile Data;
  ProjectImport Import;
  std::string Description;  // the parameter's description (AnalysisState::ParameterName)
  ProjectVariogram Variogram;
  Preparation Prepare;
  std::vector<std::int64_t> MaskedLines;  // 1-based, ascending, each once
  ProjectModel Model;
  ProjectFit Fit;
  ProjectCrossValidation CrossValidation;
  bool ShowPairCounts = false;
  ProjectReport Report;
  std::optional<ProjectVariables> Variables;  // format 3; none: the first variable's study
  bool operator==(const Project&) const = default;
};

// "default", "a4", "letter" (for files and options); nothing for another name.
std::string_view ReportPaperName(ReportPaper paper);
std::optional<ReportPaper> ReportPaperFromName(std::string_view name);

// The format `project` is written in: 3 when it has further values, a 3-D
// anisotropy, a 3-D hold or the downhole nugget, or a study of several variables; else 2 when it sets a key of
// a survey in 3-D; else 1.
int ProjectFormatOf(const Project& project);

// The project as the text of a file at `projectPath` (which need not exist
// yet; its folder decides whether the data path is written relative).
// Fails, naming the setting, when a number is not finite.
Outcome<std::string> ProjectText(const Project& project, const std::string& projectPath);

// Reads the text of a project file at `projectPath` (relative data paths
// are resolved against its folder). Fails with a message naming the key and
// what is wrong: not JSON, not a project, a newer format, a missing or
// unknown key, a wrong type, a value out of its domain (see Hostile input).
Outcome<Project> ParseProject(std::string_view text, const std::string& projectPath);

// Reads the project file at `path`: refuses anything but a regular file of
// at most kMaxProjectBytes, then ParseProject. Messages name the file.
Outcome<Project> ReadProjectFile(const std::string& path);

// Writes ProjectText to `path` whole (a failed write leaves an earlier file
// as it was). A failure says what went wrong.
Status WriteProjectFile(const std::string& path, const Project& project);

}  // namespace kardelo
