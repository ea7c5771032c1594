#pragma once
// The batch command's CSV blocks: each a table with its header row, written
// to standard output one after another and, with --out, each to a file.

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/state/AnalysisState.h"
#include "core/kriging/CrossValidation.h"
#include "core/formats/FileOutput.h"
#include "core/models/Fitting.h"
#include "core/models/ModelExport.h"
#include "core/models/NestedFit.h"
#include "core/preparation/NormalScores.h"
#include "core/engine/PairCloud.h"
#include "core/reading/Samples.h"

namespace kardelo::batch {

// The blocks of the output, in order: each a CSV table with its header
// row. Standard output shows them one after another with an empty line
// between; --out DIR writes each to DIR/<name>.csv as well. A block is
// written as it is produced, row by row, and stops at the first row its
// stream does not take: nothing of it is ever built whole in memory.
struct OutputBlock {
  std::string Name;
  std::function<void(std::ostream&)> Write;
  std::string Extension = ".csv";  // of its file under --out
};

// A block of a text already made (a few lines).
OutputBlock TextBlock(std::string name, std::string text, std::string extension = ".csv");

// The points as x,y,z rows; with `lines`, a fourth column gives each one's
// file line. Points in 3-D have their elevation before z (x,y,elevation,z),
// and points in holes the hole's name last (a CSV field, quoted as needed).
void WritePointsCsv(const SampleSet& samples, bool lines, std::ostream& out);

// The points as WritePointsCsv writes them, and a last column: the
// back-transform of each normal score z.
void WriteBackTransformedPointsCsv(const SampleSet& samples, bool lines, const NormalScoreTable& table, const BackTransformTails& tails,
                                   std::ostream& out);

// Rows of --cloud: the pairs of `cloud`, sorted by SortByPoints, by the points' file lines.
void WriteCloudRows(const SampleSet& samples, const PairCloud& cloud, std::ostream& out);

// model,nugget,sill,range,weighting,weighted_ss: one row per fit.
std::string FitsCsv(const std::vector<FitResult>& fits, Weighting weighting);

// "Spherical+Exponential": the structures' names.
std::string StructureNames(const VariogramModel& shape);

// structure,model,partial_sill,range,angle,ratio,weighting,weighted_ss: the
// nugget as structure 0, then each structure; values empty when the fit failed.
std::string NestedFitCsv(const NestedFitResult& fit, const VariogramModel& shape, Weighting weighting);

// The curve of a nested fit: distance,model over 0..MaxDistance, or with an
// anisotropy direction,distance,model in each binned direction.
std::string NestedCurveCsv(const VariogramModel& model, const Variogram& variogram);

// The curve of a 3-D anisotropic fit: direction,distance,model in each
// direction A/D of `variogram`, the model at h u (u the direction's unit
// vector) for h = i * MaxDistance / 100, i = 0..100; the nugget at 0.
std::string NestedCurve3dCsv(const VariogramModel3d& model, const Variogram& variogram);

// distance,model rows of the state's curve.
std::string CurveCsv(const AnalysisState& state);

// The file name's extension of --export-model's block under --out.
std::string ExportExtension(ExportTool tool);

// line,x,y,observed,predicted,variance,zscore rows of --cv.
void WriteCrossValidationCsv(const CrossValidation& cv, std::ostream& out, bool with_elevation = false);

// statistic,value rows of the cross-validation's summary.
std::string CrossValidationSummaryCsv(const CrossValidationSummary& summary);

// Writes the blocks to `out`, an empty line between two, and (with a
// folder) each to <folder>/<name><extension>. The files replace earlier
// ones only when every block was written whole to `out` and to its own
// file: otherwise every earlier file keeps its contents. An empty text, or
// what could not be written and which files were and were not replaced.
std::string WriteBlocks(const std::vector<OutputBlock>& blocks, std::ostream& out, const CheckedStreamBuf& checked,
                        const std::optional<std::string>& folder);

}  // namespace kardelo::batch
