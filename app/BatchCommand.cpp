#include "app/BatchCommand.h"

#include "app/BatchValues.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string_view>

#include "core/ColumnChoice.h"
#include "core/CrossValidation.h"
#include "core/FileOutput.h"
#include "core/FitState.h"
#include "core/Fitting.h"
#include "core/LikelyMissingCodes.h"
#include "core/LineSelection.h"
#include "core/Memory.h"
#include "core/ModelExport.h"
#include "core/MapCsv.h"
#include "core/ModelTable.h"
#include "core/Models.h"
#include "core/NestedFit.h"
#include "core/NumberFormat.h"
#include "core/PairCloud.h"
#include "core/Preparation.h"
#include "core/Project.h"
#include "core/ProjectData.h"
#include "core/ProjectState.h"
#include "core/ResultsCsv.h"
#include "core/SampleReader.h"
#include "core/TableReader.h"
#include "core/TextNumbers.h"
#include "core/ValueStatistics.h"
#include "core/Version.h"
#include "core/Variogram.h"
#include "core/VariogramMap.h"

namespace kardelo {
namespace {

constexpr std::string_view kUsage =
    "Usage: kardelo-batch FILE --bin W --max D [--points]\n"
    "                     [--x COL --y COL --z COL] [--missing CODE,...]\n"
    "                     [--delimiter tab|comma|semicolon|space] [--decimal comma|point]\n"
    "                     [--model NAME [--nugget N] [--sill S] [--range A]]\n"
    "                     [--direction A1,A2,... [--tolerance T] [--bandwidth B]]\n"
    "                     [--estimator classical|cressie]\n"
    "                     [--fit [WEIGHTS] | --fit-all [WEIGHTS]] [--report FILE.pdf]\n"
    "                     [--hold NAME=V,...] [--range-max R]\n"
    "                     [--graph FILE.png|FILE.svg|FILE.pdf]\n"
    "                     [--anisotropy] [--export-model gstat|gslib|gstools]\n"
    "                     [--transform log|log10|nscore | --indicator T]\n"
    "                     [--trend linear|quadratic]\n"
    "                     [--cv [--neighbours N] [--radius R]]\n"
    "                     [--stats] [--histogram N|auto [--histogram-log]]\n"
    "                     [--declus SIZE|auto|polygon [DECLUSTERING OPTIONS]\n"
    "                     [--weights-out FILE]] [--tails T] [--tail-bounds L,H]\n"
    "       kardelo-batch FILE --stats|--histogram N|--weights-out FILE [...]\n"
    "       kardelo-batch FILE --points --transform nscore --back-transform\n"
    "       kardelo-batch FILE --bin W --max D --map [--map-cell C] [--map-lags N]\n"
    "                     [--map-min-pairs N] [--estimator classical|cressie]\n"
    "       kardelo-batch FILE --bin W --max D --cloud K [--direction A [--tolerance T]\n"
    "                     [--bandwidth B]]\n"
    "       kardelo-batch --project STUDY.kardelo [--accept-changed-data]\n"
    "                     [--out DIR] [--report FILE.pdf] [--graph FILE]\n"
    "                     [--export-model TOOL] [--cv] [options that override it]\n"
    "Any of these takes --exclude LINES, and --save-project FILE.kardelo.\n"
    "\n"
    "Reads an X-Y-Z sample file (one point per line; x, y and z separated by a\n"
    "tab, space, comma or semicolon; lines ending in CR, CR LF or LF) and prints\n"
    "the experimental variogram as CSV:\n"
    "\n"
    "  bin,pairs,mean_distance,semivariance\n"
    "\n"
    "one row per distance class, where bin is the upper edge of the class.\n"
    "FILE may also be a table: a first line of names (R's write.csv, a\n"
    "spreadsheet's export), a GeoEAS file, or lines of more than three fields;\n"
    "standard error then says how it was read. - reads standard input.\n"
    "An option's value may follow it (--bin 50) or be joined to it (--bin=50).\n"
    "\n"
    "  --bin W        width of a distance class (> 0)\n"
    "  --max D        maximum distance (> 0); rounded up to the fewest whole\n"
    "                 classes that cover it, e.g. --bin 10 --max 95 gives 10\n"
    "                 classes to 100, --bin 2.5 --max 5 two\n"
    "  --points       print the points as read, sorted by x (x,y,z), instead, to\n"
    "                 check how a file was understood; --bin and --max not needed,\n"
    "                 and no analysis option may be given with it; for a table\n"
    "                 a fourth column, line, gives the file line of each point\n"
    "  --x COL, --y COL, --z COL\n"
    "                 the columns of a table taken as x, y and the value: a name\n"
    "                 (in any case) or a number from 1; by default the columns\n"
    "                 named x/y, east/north, easting/northing, lon/lat or\n"
    "                 x_coord/y_coord, else the first two numeric columns, and\n"
    "                 for the value the first other numeric column (R's row\n"
    "                 names and a column named id are never taken by default)\n"
    "  --missing CODE,...\n"
    "                 numbers that mean a missing value, e.g. -999,-99 (empty\n"
    "                 fields, NA and NaN always do): a row whose x, y or value is\n"
    "                 missing is skipped, and counted on standard error\n"
    "  --delimiter tab|comma|semicolon|space\n"
    "                 read the file as a table with this delimiter (space: runs\n"
    "                 of spaces and tabs) instead of finding it\n"
    "  --decimal comma|point\n"
    "                 the decimal mark of the file's numbers: comma (the file is\n"
    "                 then read as a table, never split at commas) or point (a\n"
    "                 comma between groups of three digits then separates\n"
    "                 thousands: 181,072.5); without it a table with semicolons\n"
    "                 or tabs has decimal commas when none of its numbers has a\n"
    "                 point, and one whose commas could be either (181,072,\n"
    "                 1,022) is refused until this option says which\n"
    "  --model NAME   Spherical, Exponential, Gaussian, Power or Linear (in any\n"
    "                 case; gstat's Sph, Exp and Gau too): adds the 101-point\n"
    "                 model curve after the table, after an empty line, as\n"
    "                 distance,model rows\n"
    "  --nugget N, --sill S, --range A\n"
    "                 model parameters; an omitted one takes the program's\n"
    "                 default (nugget 0, range half the maximum distance, sill\n"
    "                 the mean semivariance of the upper half of the classes)\n"
    "  --report FILE.pdf\n"
    "                 also write the one-page variogram report as a PDF, with the\n"
    "                 model of --model (Spherical with the defaults when omitted);\n"
    "                 FILE may also be a pipe or a device; - (or /dev/stdout)\n"
    "                 writes the PDF to standard output, and the CSV is left out\n"
    "  --parameter TEXT, --company TEXT, --address TEXT, --project TEXT\n"
    "                 texts of the report: the analysed parameter (\"Unknown\" when\n"
    "                 omitted) and the header lines\n"
    "  --no-logo      leave the logo off the report\n"
    "  --page a4|letter\n"
    "                 the report's paper (default: letter where the locale's\n"
    "                 measurement system is US, otherwise A4)\n"
    "  --graph FILE   also write the graph, as Save Graph As writes it: the\n"
    "                 plot with its axis titles, the model curve of the report,\n"
    "                 --parameter's text as its caption and the directions and\n"
    "                 estimator when they are not the defaults; PNG, SVG or PDF\n"
    "                 by the name's suffix (PNG for any other); - writes a PNG to\n"
    "                 standard output, and the CSV is left out\n"
    "  --fit [WEIGHTS] fit the model of --model by least squares: WEIGHTS is\n"
    "                 npairs/h2 (pairs over squared distance, the default),\n"
    "                 npairs, ols or cressie; after the table, an empty line and\n"
    "                 model,nugget,sill,range,weighting,weighted_ss\n"
    "                 (sill empty for Power and Linear, whose range is the shape)\n"
    "  --fit-all [WEIGHTS]\n"
    "                 fit all five models, one row each (the best is reported),\n"
    "                 with the weighting given here or to --fit\n"
    "  --model A+B[+C]\n"
    "                 a nugget and two or three structures of Spherical,\n"
    "                 Exponential and Gaussian (or Sph, Exp, Gau; a first Nug\n"
    "                 names the nugget and adds nothing: Nug+Sph is Sph). Without\n"
    "                 --fit the model is given whole: --nugget N --sill S1,S2\n"
    "                 --range A1,A2 (one partial sill and range per structure)\n"
    "                 and its curve follows the table. With --fit, a global\n"
    "                 search; after the table, an empty line and\n"
    "                 structure,model,partial_sill,range,angle,ratio,weighting,\n"
    "                 weighted_ss: structure 0 is the Nugget (range, angle and\n"
    "                 ratio empty), then 1, 2, ...; angle and ratio are empty\n"
    "                 when isotropic; then the fitted curve\n"
    "  --anisotropy   with --direction and --fit: fit one geometric anisotropy\n"
    "                 (major azimuth, degrees clockwise from north, and ratio\n"
    "                 minor/major range in (0, 1]) shared by the structures, to\n"
    "                 every direction's bins at once; output as for A+B, and a\n"
    "                 curve per direction (direction,distance,model). Two\n"
    "                 directions cannot tell the azimuth from the ratio: hold\n"
    "                 one of them with --hold (azimuth=D, say)\n"
    "  --export-model gstat|gslib|gstools\n"
    "                 add the model of the curve as the last block, in that\n"
    "                 tool's terms: one R expression (vgm), the variogram lines\n"
    "                 of a GSLIB parameter file, or GSTools Python code; --out\n"
    "                 writes it to model.R, model.par or model.py\n"
    "  --fix-nugget V hold the nugget at V while fitting\n"
    "  --hold NAME=V,...\n"
    "                 with --fit: hold the values named at V while the rest is\n"
    "                 fitted; names nugget, sill1, range1, sill2, range2, sill3,\n"
    "                 range3 (by the structures of --model) and, with\n"
    "                 --anisotropy, azimuth and ratio. The output is the\n"
    "                 structure table of A+B\n"
    "  --range-max R  with --fit: fitted ranges stay at most R (held ones may\n"
    "                 exceed it); a nested or anisotropic fit's ranges are at most\n"
    "                 3 times the maximum distance when this is not given, and\n"
    "                 standard error says when a range stopped at its bound\n"
    "  --min-pairs N  fit only bins with at least N pairs\n"
    "  --direction A1,A2,...\n"
    "                 also bin each direction: azimuths in degrees clockwise\n"
    "                 from north (+y), A and A+180 being the same direction. The\n"
    "                 table gains a first column, direction: the omnidirectional\n"
    "                 rows first (omni), then each direction in the order given\n"
    "  --tolerance T  angular tolerance of a direction in degrees, greater than 0\n"
    "                 and at most 90 (default 22.5): a pair belongs to direction\n"
    "                 A when the angle between its axis and A is at most T; a\n"
    "                 pair at distance 0 belongs to every direction\n"
    "  --bandwidth B  also at most B from the line through A (default: no limit)\n"
    "  --estimator classical|cressie\n"
    "                 semivariance of a class of n pairs with differences dz:\n"
    "                 classical sum(dz^2) / 2n (the default), or cressie, the\n"
    "                 robust 0.5 (sum(|dz|^0.5) / n)^4 / (0.457 + 0.494 / n)\n"
    "  --transform log|log10|nscore\n"
    "                 analyse the natural or base-10 logarithm of z (a value of 0\n"
    "                 or below is refused, naming its line), or its normal scores:\n"
    "                 Phi^-1 of each value's cumulative probability, the middle\n"
    "                 of its step in the (declustered) distribution, so that equal\n"
    "                 values share one score; with a model whose structures all\n"
    "                 have a sill, a block statistic,value with score_sill and\n"
    "                 back_transformed_variance (the variance of the values that a\n"
    "                 Gaussian score of that variance takes back to) follows the\n"
    "                 curve\n"
    "  --back-transform\n"
    "                 with --points and --transform nscore: a last column,\n"
    "                 back_transformed, takes each score back to its value\n"
    "  --tails linear|power:W, --tail-bounds LOW,HIGH\n"
    "                 how the back-transform goes beyond the smallest and largest\n"
    "                 values, as a function of p = Phi(score): to LOW in\n"
    "                 proportion to p, or to its power W (GSLIB's power tails);\n"
    "                 by default linear to the values' range widened by a tenth\n"
    "                 on each side (never below 0 for values of 0 or above)\n"
    "  --stats        print the summary of the values the analysis takes (as\n"
    "                 read, less --exclude, transformed and detrended as asked)\n"
    "                 as statistic,value rows: count, mean, variance (n - 1),\n"
    "                 std_dev, cv, skewness (m3 / m2^1.5), minimum, q1, median,\n"
    "                 q3 (R's type 7) and maximum, then with --declus\n"
    "                 declustered_mean, declustered_variance (weighted, divided by\n"
    "                 the sum of the weights) and, for cells, cell_size. Without\n"
    "                 --bin and --max only the values' blocks are printed; with\n"
    "                 them, these blocks come before the variogram's\n"
    "  --histogram N|auto\n"
    "                 print lower,upper,count,weight rows of N bins of equal width\n"
    "                 from the minimum to the maximum (auto: Sturges' rule,\n"
    "                 ceil(log2 n) + 1); a bin holds lower <= z < upper, the last\n"
    "                 also its upper edge; weight is its share of the total weight\n"
    "  --histogram-log\n"
    "                 bins of equal width in log10(z); values must be above 0\n"
    "  --declus SIZE|auto|polygon\n"
    "                 declustering weights for the statistics, the histogram and\n"
    "                 the normal scores: cell declustering with square cells of\n"
    "                 side SIZE, each sample weighing 1 / (samples in its cell),\n"
    "                 averaged over origins shifted by SIZE / origins (GSLIB's\n"
    "                 declus); auto takes the size of the extreme declustered\n"
    "                 mean over a range of sizes and prints that curve first as\n"
    "                 cell_size,declustered_mean rows; polygon weighs each sample\n"
    "                 by the area nearer to it than to any other, within the\n"
    "                 points' bounding rectangle. Standard error says the choice\n"
    "  --declus-pick minimum|maximum\n"
    "                 with auto: the minimum mean (the default; the rich zones\n"
    "                 were sampled densely) or the maximum (the poor ones were)\n"
    "  --declus-sizes SMALLEST,LARGEST,COUNT\n"
    "                 with auto: the sizes tried (default 25 from L / 50 to L / 2,\n"
    "                 L the larger side of the points' bounding rectangle)\n"
    "  --declus-origins N\n"
    "                 origins averaged for cells, 1 to 100 (default 5)\n"
    "  --declus-region XMIN,YMIN,XMAX,YMAX\n"
    "                 with polygon: the rectangle the polygons fill instead\n"
    "  --weights-out FILE\n"
    "                 write the weights (mean 1) as line,x,y,z,weight rows in\n"
    "                 the order of the file's lines\n"
    "  --indicator T  analyse the indicator of z below T: 1 where z < T, else 0\n"
    "  --trend linear|quadratic\n"
    "                 fit a trend in x and y (1, x, y; quadratic adds x^2, x y,\n"
    "                 y^2) to the (transformed) values by least squares and analyse\n"
    "                 the residuals; the trend's equation is written to stderr.\n"
    "                 With --points, the points are listed with these values\n"
    "  --cv           cross-validate the model of --model (or the fit): krige each\n"
    "                 point from the others by ordinary kriging; after the other\n"
    "                 blocks, an empty line and line,x,y,observed,predicted,\n"
    "                 variance,zscore, one row per point in file order (line is\n"
    "                 the file line; zscore = (observed - predicted) /\n"
    "                 sqrt(variance)), then an empty line and statistic,value rows\n"
    "                 mean_error, rmse, mean_squared_zscore, mean_zscore and\n"
    "                 correlation (empty when the values do not vary); --out\n"
    "                 writes them to cv.csv and cv_summary.csv. Observed values\n"
    "                 are those analysed (transformed, trend removed)\n"
    "  --neighbours N krige each point from its N nearest points only\n"
    "  --radius R     krige each point from the points at most R away only\n"
    "  --map          print the variogram map instead of the table (map.csv with\n"
    "                 --out): CSV dx,dy,pairs,semivariance, one row per cell (a, b),\n"
    "                 a and b from -N to N, centred on the lag (a C, b C); rows\n"
    "                 by dy from N C down to -N C, each by dx from -N C up to N C;\n"
    "                 semivariance empty where a cell has no pairs. Each ordered\n"
    "                 pair of points (every pair once each way) falls in the cell\n"
    "                 of its lag (dx, dy) = (xj - xi, yj - yi): a = dx / C and\n"
    "                 b = dy / C rounded, halves away from zero (GSLIB's rule;\n"
    "                 gstat rounds x halves up and y halves down). Takes\n"
    "                 --estimator; no model, fit, report or direction\n"
    "  --map-cell C   width of a map cell (> 0; default: the bin width W)\n"
    "  --map-lags N   cells each way from the centre, 1 to 1000 (default: as\n"
    "                 many as reach the maximum distance, D / C)\n"
    "  --map-min-pairs N\n"
    "                 leave the semivariance of a cell with fewer than N pairs\n"
    "                 empty (default 1)\n"
    "  --cloud K      print the pairs of bin K (1 for the first class) instead of\n"
    "                 the table (cloud.csv with --out): CSV line_i,line_j,distance,\n"
    "                 half_squared_difference, one row per pair of the bin, line_i\n"
    "                 and line_j the two points' 1-based file lines (line_i <\n"
    "                 line_j), rows by line_i, then line_j; with one --direction,\n"
    "                 the pairs of that direction. No model, fit, report, graph,\n"
    "                 cross-validation, map or estimator\n"
    "  --exclude LINES\n"
    "                 leave the points of these 1-based file lines out of every\n"
    "                 analysis (and of --points): a list such as 3,17,42-45;\n"
    "                 lines that hold no point are named on stderr\n"
    "  --project STUDY.kardelo\n"
    "                 without a FILE: replay a study saved by the window's File >\n"
    "                 Save Project (or by --save-project): read its data file,\n"
    "                 apply every setting, calculate, and write the table, the\n"
    "                 model's curve and what the options ask for (--report,\n"
    "                 --graph, --export-model, --cv, --out), with the numbers the\n"
    "                 window shows for it (a project saved with a cross-validation\n"
    "                 runs it again for the report). Options given beside it\n"
    "                 override the project's settings: --x --y --z --missing\n"
    "                 --delimiter --decimal --parameter --bin --max --direction\n"
    "                 --tolerance --bandwidth --estimator --transform --indicator\n"
    "                 --trend --exclude (replaces the masked lines) --model\n"
    "                 --nugget --sill --range, --fit [WEIGHTS] (fits the\n"
    "                 project's model again, with --min-pairs --anisotropy\n"
    "                 --range-max), --neighbours --radius, --company --address\n"
    "                 --header-project --no-logo --page. Not with --points, --map,\n"
    "                 --cloud, --fit-all, --hold or --fix-nugget. A data file\n"
    "                 that is not where the project says, whose size or SHA-256\n"
    "                 changed, or that lost a column the project takes stops the\n"
    "                 run with status 2 and a message naming what differs, and\n"
    "                 nothing is written; so does a damaged project or one from a\n"
    "                 newer version. With a FILE, --project TEXT is the report's\n"
    "                 project line, as always\n"
    "  --accept-changed-data\n"
    "                 with --project: run on a data file whose bytes changed since\n"
    "                 the project was saved (the difference is named on stderr);\n"
    "                 a moved file or a lost column is never accepted\n"
    "  --save-project FILE.kardelo\n"
    "                 also write the study of this run as a project file, which\n"
    "                 the window opens (File > Open Project) and --project replays;\n"
    "                 the data file's path is kept relative to the project's folder\n"
    "                 when it lies in it or below. Not for standard input, --points,\n"
    "                 --map or --cloud\n"
    "  --header-project TEXT\n"
    "                 the report's project line (the same as --project TEXT beside\n"
    "                 a FILE)\n"
    "  --out DIR      also write each block of the output to its own CSV file in\n"
    "                 the folder DIR (which must exist): table.csv, fit.csv,\n"
    "                 curve.csv, points.csv, each with its header row, so that\n"
    "                 R's read.csv and pandas read them as they are; files of\n"
    "                 the same names are replaced only when written whole\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "Numbers are written with 17 significant digits and \".\" as decimal point.\n"
    "KARDELO_KERNEL=scalar|sse2|avx2|avx512 picks the pair kernel (the result is\n"
    "the same with each); one this processor lacks is refused.\n"
    "Exit status: 0 on success; 1 when the results or the report could not be\n"
    "written whole; 2 on bad options, an unreadable file or settings that cannot\n"
    "be calculated, and on a damaged or newer project or a data file that moved\n"
    "or changed since its project was saved; 3 when a fit that was asked for\n"
    "found no parameters.\n";

struct BatchOptions {
  std::string File;
  std::optional<std::string> Columns[3];  // --x, --y, --z as given
  std::vector<double> MissingCodes;
  Delimiter Separator = Delimiter::Detect;
  DecimalMark Decimal = DecimalMark::Detect;
  std::optional<double> Bin;
  std::optional<double> Max;
  bool Points = false;
  bool Help = false;
  bool Version = false;
  std::optional<Model> ModelName;
  std::optional<double> Nugget;
  std::optional<double> Sill;
  std::optional<double> Range;
  std::optional<std::string> Report;
  std::optional<std::string> Graph;
  std::string Page;  // "a4", "letter" or empty for the locale's
  std::optional<std::string> OutFolder;  // --out: each block also to its own CSV file there
  std::string Parameter;
  std::string Company;
  std::string Address;
  std::string Project;
  bool NoLogo = false;
  bool ReportTextGiven = false;
  bool ParameterGiven = false;
  std::optional<Weighting> Fit;
  bool FitAll = false;
  std::optional<double> FixNugget;
  std::optional<double> MinPairs;
  std::vector<Model> Structures;  // --model A+B: the structures of a nested model
  std::vector<double> Sills;      // --sill S1,S2,...: one partial sill per structure
  std::vector<double> Ranges;     // --range A1,A2,...
  // --hold: values a fit keeps as given.
  struct Holds {
    std::optional<double> Nugget;
    std::array<std::optional<double>, kMaxStructures> Sill, Range;
    std::optional<double> Azimuth, Ratio;
    bool Given = false;
  } Hold;
  std::optional<double> RangeMax;  // --range-max
  bool Anisotropy = false;        // --anisotropy
  std::optional<ExportTool> Export;
  VariogramOptions Variogram;
  Preparation Prepare;            // --transform, --indicator, --trend
  bool CrossValidate = false;     // --cv
  Neighbourhood CvNeighbourhood;  // --neighbours, --radius
  bool Map = false;  // --map: the variogram map instead of the table
  std::optional<double> MapCell;
  std::optional<double> MapLags;
  std::optional<double> MapMinPairs;
  std::optional<std::int32_t> Cloud;  // --cloud K: the pairs of bin K instead of the table
  LineSelection Exclude;              // --exclude: file lines left out of every analysis
  ValueOptions Values;                // --stats, --histogram, --declus, --weights-out, --back-transform
  bool DirectionSettingsGiven = false;  // --tolerance or --bandwidth
  bool AnalysisGiven = false;           // any option that --points cannot honour
  std::optional<std::string> ProjectFile;  // --project without a FILE: the study replayed
  std::optional<std::string> SaveProject;  // --save-project
  bool AcceptChangedData = false;          // --accept-changed-data
  bool FitWeightsGiven = false;            // --fit named a weighting
  std::set<std::string> Given;             // every option given, by its long name ("--bin")
};

// A whole argument as a finite number, or nothing.
std::optional<double> StrictNumber(std::string_view text) {
  double value = 0.0;
  const char* first = text.data();
  if (!text.empty() && text[0] == '+') ++first;
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value + 0.0;
}

// The options as texts, as CLI11 collects them; read into BatchOptions after.
struct RawOptions {
  std::vector<std::string> Files;
  std::string Bin, Max, Nugget, Sill, Range, Report, Graph, Page, FixNugget, MinPairs, Direction, Tolerance, Bandwidth, Estimator, ModelName,
      Out, ExportModel, Hold, RangeMax, SaveProject, HeaderProject;
  std::string MapCell, MapLags, MapMinPairs;
  std::string Columns[3], Missing, Delimiter, Decimal;
  std::vector<std::string> Fit, FitAll;
};

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The message of a CLI11 error in the form of this program's others.
std::string ParseMessage(const CLI::ParseError& error) {
  std::string message = error.what();
  if (!message.empty()) message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  return message;
}

// A Problem of the core as one line of this program's messages.
std::string MessageLine(std::string problem) {
  // "The ..." becomes "the ...", but a name such as "GSLIB" stays as it is.
  if (problem.size() > 1 && std::islower(static_cast<unsigned char>(problem[1]))) {
    problem[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(problem[0])));
  }
  if (!problem.empty() && problem.back() == '.') problem.pop_back();
  return problem;
}

// Whether the run fits or shows a nested or anisotropic model, or fits with
// holds or a range bound (the structure table).
bool NestedRun(const BatchOptions& options) {
  return options.Structures.size() > 1 || options.Anisotropy || options.Hold.Given || options.RangeMax;
}

// The checks of --hold and --range-max against the model; empty when they pass.
std::string CheckHolds(const BatchOptions& options) {
  const BatchOptions::Holds& hold = options.Hold;
  if (!hold.Given && !options.RangeMax) return {};
  if (!options.Fit || options.FitAll) return "--hold and --range-max need --fit";
  if (options.ModelName && !ModelUsesSill(*options.ModelName)) return "--hold and --range-max fit Spherical, Exponential and Gaussian structures";
  if (options.RangeMax && !(*options.RangeMax > 0)) return "--range-max must be greater than 0";
  const std::size_t structures = std::max<std::size_t>(1, options.Structures.size());
  for (std::size_t i = 0; i < static_cast<std::size_t>(kMaxStructures); ++i) {
    if ((hold.Sill[i] || hold.Range[i]) && i >= structures) {
      return "--hold names structure " + std::to_string(i + 1) + ", but --model has " + std::to_string(structures) +
             (structures == 1 ? " structure" : " structures");
    }
    if (hold.Range[i] && !(*hold.Range[i] > 0)) return "a held range must be greater than 0 (range" + std::to_string(i + 1) + ")";
    if (hold.Sill[i] && *hold.Sill[i] < 0) return "a held partial sill must not be negative (sill" + std::to_string(i + 1) + ")";
  }
  if (hold.Nugget && *hold.Nugget < 0) return "the held nugget must not be negative";
  if (hold.Nugget && options.FixNugget) return "--fix-nugget and --hold nugget= both hold the nugget: give one";
  if ((hold.Azimuth || hold.Ratio) && !options.Anisotropy) return "--hold azimuth= and ratio= need --anisotropy";
  if (hold.Ratio && !(*hold.Ratio > 0 && *hold.Ratio <= 1)) return "the held ratio must lie in (0, 1]";
  return {};
}

// The checks of --model A+B, --anisotropy and --export-model; empty when they pass.
std::string CheckNestedOptions(const BatchOptions& options) {
  if (options.Anisotropy && options.ModelName && !ModelUsesSill(*options.ModelName)) return "Power and Linear take no anisotropy";
  if (std::string problem = CheckHolds(options); !problem.empty()) return problem;
  const std::size_t structures = std::max<std::size_t>(1, options.Structures.size());
  for (const auto& [name, list] : {std::pair{"--sill", &options.Sills}, std::pair{"--range", &options.Ranges}}) {
    if (list->size() > 1 && list->size() != structures) {
      return std::string(name) + " gives " + std::to_string(list->size()) + " values for " + std::to_string(structures) +
             (structures == 1 ? " structure" : " structures");
    }
  }
  if (NestedRun(options)) {
    if (options.FitAll) return "--fit-all fits the single isotropic models; fit a nested or anisotropic model with --fit";
    if (!options.Fit && options.Anisotropy) return "--anisotropy is fitted: add --fit (or --hold azimuth= and ratio= with it)";
    if (!options.ModelName) return "--anisotropy needs --model";
    if (!options.Fit) {
      // A given nested model: every structure's partial sill and range.
      if (options.Sills.size() != structures || options.Ranges.size() != structures) {
        return "a nested model without --fit needs --sill and --range with one value per structure (" + std::to_string(structures) +
               ")";
      }
      if (options.Nugget && *options.Nugget < 0) return "the nugget must not be negative";
      for (std::size_t i = 0; i < structures; ++i) {
        if (options.Sills[i] < 0) return "the partial sills must not be negative";
        if (!(options.Ranges[i] > 0)) return "the ranges of a nested model must be greater than 0";
      }
    } else if (options.Nugget || !options.Sills.empty() || !options.Ranges.empty()) {
      return "--nugget, --sill and --range give a model as it is; --fit fits it (--hold keeps values as given)";
    }
  }
  if (options.Anisotropy && options.Variogram.Azimuths.size() < 2) {
    return "--anisotropy needs at least two directions in --direction (three or more tell the ratio and the azimuth apart)";
  }
  // The directions are distinct axes by now.
  if (options.Anisotropy && options.Fit && options.Variogram.Azimuths.size() < 3 && !options.Hold.Azimuth && !options.Hold.Ratio) {
    return "--anisotropy on two directions cannot tell the azimuth from the ratio: hold one (--hold azimuth=D) or give three or more "
           "directions";
  }
  if (options.Export && !options.ModelName && !options.FitAll) return "--export-model needs --model (or --fit-all)";
  if (options.Export && options.ModelName && !options.FitAll && !ModelUsesSill(*options.ModelName)) {
    const Outcome<std::string> trial = ExportModel(ClassicModel(*options.ModelName, 0, 0, 1), *options.Export);
    if (!trial) return "--export-model " + std::string(ExportToolName(*options.Export)) + ": " + MessageLine(trial.Problem);
  }
  return {};
}

// The map options: what is wrong with them, or an empty text.
template <typename Given>
std::string CheckMapOptions(const BatchOptions& options, const Given& given) {
  if (!options.Map) {
    if (given("--map-cell") || given("--map-lags") || given("--map-min-pairs")) return "--map-cell, --map-lags and --map-min-pairs need --map";
    return {};
  }
  bool variogram_only = options.ReportTextGiven;
  for (const char* name : {"--model", "--nugget", "--sill", "--range", "--report", "--graph", "--fit", "--fit-all", "--fix-nugget",
                           "--min-pairs", "--direction", "--tolerance", "--bandwidth", "--anisotropy", "--export-model", "--cv", "--hold",
                           "--range-max"}) {
    variogram_only = variogram_only || given(name);
  }
  if (variogram_only) {
    return "--map prints the variogram map and cannot be combined with a model, a fit, a report, a graph, cross-validation or directions";
  }
  if (options.MapCell && !(*options.MapCell > 0)) return "the map's cell size must be greater than 0";
  if (options.MapLags && (*options.MapLags < 1 || *options.MapLags > kMaxMapLags || *options.MapLags != std::floor(*options.MapLags))) {
    return "--map-lags needs a whole number from 1 to " + std::to_string(kMaxMapLags);
  }
  if (options.MapMinPairs &&
      (*options.MapMinPairs < 1 || *options.MapMinPairs != std::floor(*options.MapMinPairs) || *options.MapMinPairs > 1e15)) {
    return "--map-min-pairs needs a whole number of at least 1";
  }
  return {};
}

// The texts of the cross-validation, transform and trend options.
struct RawCvOptions {
  std::string Neighbours, Radius, Transform, Indicator, Trend;
};

void AddCvOptions(CLI::App& app, RawCvOptions& raw, BatchOptions& options) {
  app.add_flag("--cv", options.CrossValidate);
  for (const auto& [name, target] : {std::pair{"--neighbours", &raw.Neighbours}, std::pair{"--radius", &raw.Radius},
                                     std::pair{"--transform", &raw.Transform}, std::pair{"--indicator", &raw.Indicator},
                                     std::pair{"--trend", &raw.Trend}}) {
    app.add_option(name, *target);
  }
}

// Reads the options of AddCvOptions; an error text, empty when they are fine.
std::string ReadCvOptions(const CLI::App& app, const RawCvOptions& raw, BatchOptions& options) {
  const auto given = [&](const char* name) { return app.get_option(name)->count() > 0; };
  if (given("--transform")) {
    const std::optional<TransformKind> kind = TransformKindFromName(Lowered(raw.Transform));
    if (!kind || *kind == TransformKind::None || *kind == TransformKind::Indicator) {
      return "unknown transform '" + raw.Transform + "' (log, log10 or nscore)";
    }
    options.Prepare.Transform.Kind = *kind;
  }
  if (given("--indicator")) {
    if (given("--transform")) return "--transform and --indicator cannot be combined";
    const std::optional<double> threshold = StrictNumber(raw.Indicator);
    if (!threshold) return "option --indicator: '" + raw.Indicator + "' is not a number";
    options.Prepare.Transform = {TransformKind::Indicator, *threshold};
  }
  if (given("--trend")) {
    const std::optional<TrendKind> kind = TrendKindFromName(Lowered(raw.Trend));
    if (!kind || *kind == TrendKind::None) return "unknown trend '" + raw.Trend + "' (linear or quadratic)";
    options.Prepare.Trend = *kind;
  }
  if (given("--neighbours")) {
    const std::optional<double> count = StrictNumber(raw.Neighbours);
    if (!count || *count < 1 || *count != std::floor(*count) || *count > 1e15) return "--neighbours needs a whole number of at least 1";
    options.CvNeighbourhood.Nearest = static_cast<std::int64_t>(*count);
  }
  if (given("--radius")) {
    options.CvNeighbourhood.Radius = StrictNumber(raw.Radius);
    if (!options.CvNeighbourhood.Radius) return "option --radius: '" + raw.Radius + "' is not a number";
    if (*options.CvNeighbourhood.Radius <= 0) return "the neighbourhood radius must be greater than 0";
  }
  if (!options.CrossValidate && !options.CvNeighbourhood.Global()) return "--neighbours and --radius need --cv";
  if (options.Points && options.CrossValidate) return "--points prints the points and cannot be combined with --cv";
  return {};
}

// The texts of --cloud and --exclude.
struct RawCloudOptions {
  std::string Cloud, Exclude;
};

void AddCloudOptions(CLI::App& app, RawCloudOptions& raw) {
  app.add_option("--cloud", raw.Cloud);
  app.add_option("--exclude", raw.Exclude);
}

// Reads the options of AddCloudOptions and checks what --cloud is combined
// with; an error text, empty when they are fine.
std::string ReadCloudOptions(const CLI::App& app, const RawCloudOptions& raw, BatchOptions& options) {
  const auto given = [&](const char* name) { return app.get_option(name)->count() > 0; };
  if (given("--exclude")) {
    const Outcome<LineSelection> lines = ParseLineSelection(raw.Exclude);
    if (!lines) return "--exclude: " + MessageLine(lines.Problem);
    options.Exclude = *lines;
  }
  if (!given("--cloud")) return {};
  const std::optional<double> bin = StrictNumber(raw.Cloud);
  if (!bin || *bin < 1 || *bin != std::floor(*bin) || *bin > static_cast<double>(kMaxBinCount)) {
    return "--cloud needs a bin number, a whole number from 1";
  }
  options.Cloud = static_cast<std::int32_t>(*bin);
  if (options.Points) return "--points prints the points and cannot be combined with --cloud";
  if (options.Map) return "--map and --cloud cannot be combined";
  bool table_only = options.ReportTextGiven || options.ParameterGiven || options.CrossValidate;
  for (const char* name : {"--model", "--nugget", "--sill", "--range", "--report", "--graph", "--fit", "--fit-all", "--fix-nugget",
                           "--min-pairs", "--anisotropy", "--export-model", "--estimator", "--hold", "--range-max"}) {
    table_only = table_only || given(name);
  }
  if (table_only) {
    return "--cloud prints the pairs of a bin and cannot be combined with a model, a fit, a report, a graph, cross-validation or "
           "an estimator";
  }
  if (options.Variogram.Azimuths.size() > 1) return "--cloud lists the pairs of one series: give at most one direction";
  return {};
}

// Parses the options; returns an error text, empty on success.
// A model by its name or gstat's short one (Sph, Exp, Gau), in any case.
Model ModelFromAnyName(std::string_view name) {
  if (const Model model = ModelFromName(name); model != Model::Unknown) return model;
  for (const Model model : {Model::Spherical, Model::Exponential, Model::Gaussian}) {
    if (Lowered(std::string(FormulaOf(model)->GstatName)) == Lowered(std::string(name))) return model;
  }
  return Model::Unknown;
}

// --hold nugget=N,sill1=S,range1=A,...,azimuth=D,ratio=R into `hold`.
std::string ReadHolds(const std::string& text, BatchOptions::Holds& hold) {
  hold.Given = true;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    start = comma + 1;
    const std::size_t equals = item.find('=');
    const std::optional<double> value = equals == std::string::npos ? std::nullopt : StrictNumber(item.substr(equals + 1));
    if (!value) return "option --hold: '" + item + "' is not name=number";
    const std::string name = Lowered(item.substr(0, equals));
    std::optional<double>* target = nullptr;
    if (name == "nugget") target = &hold.Nugget;
    else if (name == "azimuth") target = &hold.Azimuth;
    else if (name == "ratio") target = &hold.Ratio;
    for (int i = 0; i < kMaxStructures && !target; ++i) {
      if (name == "sill" + std::to_string(i + 1)) target = &hold.Sill[static_cast<std::size_t>(i)];
      if (name == "range" + std::to_string(i + 1)) target = &hold.Range[static_cast<std::size_t>(i)];
    }
    if (!target) {
      return "unknown parameter '" + item.substr(0, equals) + "' in --hold (nugget, sill1, range1, sill2, range2, sill3, range3, azimuth or "
             "ratio)";
    }
    if (target->has_value()) return "--hold names " + name + " twice";
    *target = *value;
  }
  return {};
}

// What the parser would take silently or name wrongly, in this program's
// words: a flag given a value ("--anisotropy=0" would turn it off) and an
// option that takes a value given twice (the parser keeps one of them).
std::string CheckOptionUse(const CLI::App& app, const std::vector<std::string>& args) {
  std::map<std::string, int> given;
  for (const std::string& arg : args) {
    if (!arg.starts_with("--")) continue;
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const CLI::Option* option = nullptr;
    for (const CLI::Option* candidate : app.get_options()) {
      const std::vector<std::string>& names = candidate->get_lnames();
      if (std::find(names.begin(), names.end(), name.substr(2)) != names.end()) option = candidate;
    }
    if (!option) continue;
    if (option->get_expected_max() == 0) {
      if (equals != std::string::npos) return "option " + name + " takes no value ('" + arg + "')";
      continue;
    }
    if (++given[name] == 2) return "option " + name + " is given more than once";
  }
  return {};
}

// A project written over its own data file would lose the data: refused.
std::string SaveProjectProblem(const std::string& projectPath, const std::string& dataPath) {
  std::error_code error;
  if (std::filesystem::equivalent(projectPath, dataPath, error)) {
    return "--save-project: \"" + projectPath + "\" is the data file itself; give the project another name";
  }
  return {};
}

// A core sentence as the batch command's problems read: in lower case,
// without its full stop.
std::string AsOptionLine(std::string problem) {
  if (!problem.empty()) problem[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(problem[0])));
  if (!problem.empty() && problem.back() == '.') problem.pop_back();
  return problem;
}

// What may go with --project STUDY: the outputs, and the settings that
// override the project's (see --help); an empty text when they fit.
std::string CheckProjectOptions(const BatchOptions& options) {
  const auto given = [&](const char* name) { return options.Given.count(name) > 0; };
  for (const char* name : {"--points", "--map", "--map-cell", "--map-lags", "--map-min-pairs", "--cloud", "--fit-all", "--hold", "--fix-nugget"}) {
    if (given(name)) return std::string("--project replays a saved study and cannot be combined with ") + name;
  }
  if (options.Bin && *options.Bin <= 0) return "the bin interval must be greater than 0";
  if (options.Max && *options.Max <= 0) return "the maximum distance must be greater than 0";
  if ((options.Nugget || !options.Sills.empty() || !options.Ranges.empty()) && !options.ModelName) {
    return "--nugget, --sill and --range need --model";
  }
  if (options.Range && *options.Range < 0) return "the range must not be negative";
  if ((given("--min-pairs") || options.Anisotropy || options.RangeMax) && !options.Fit) {
    return "--min-pairs, --anisotropy and --range-max change the fit: they need --fit";
  }
  if (options.MinPairs && (*options.MinPairs < 1 || *options.MinPairs != std::floor(*options.MinPairs) || *options.MinPairs > 1e15)) {
    return "--min-pairs needs a whole number of at least 1";
  }
  if (options.RangeMax && !(*options.RangeMax > 0)) return "--range-max must be greater than 0";
  const std::size_t structures = std::max<std::size_t>(1, options.Structures.size());
  if (options.Structures.size() > 1 && !options.Fit &&
      (options.Sills.size() != structures || options.Ranges.size() != structures)) {
    return "a nested model without --fit needs --sill and --range with one value per structure (" + std::to_string(structures) + ")";
  }
  for (const auto& [name, list] : {std::pair{"--sill", &options.Sills}, std::pair{"--range", &options.Ranges}}) {
    if (list->size() > 1 && list->size() != structures) {
      return std::string(name) + " gives " + std::to_string(list->size()) + " values for " + std::to_string(structures) +
             (structures == 1 ? " structure" : " structures");
    }
  }
  if (given("--direction")) {
    if (std::string problem = CheckVariogramOptions(options.Variogram) + RepeatedDirection(options.Variogram); !problem.empty()) {
      return AsOptionLine(problem);
    }
  }
  if (options.Report && options.Report->empty()) return "--report needs a file name";
  if (options.Graph && options.Graph->empty()) return "--graph needs a file name";
  const auto to_stdout = [](const std::optional<std::string>& path) { return path && (*path == "-" || *path == "/dev/stdout"); };
  if (to_stdout(options.Report) && to_stdout(options.Graph)) return "--report and --graph cannot both write to standard output";
  return {};
}

std::string ParseOptions(const std::vector<std::string>& args, BatchOptions& options) {
  // An empty weighting reads like none to the parser: it is refused here.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if ((args[i] == "--fit" || args[i] == "--fit-all") && args[i + 1].empty()) {
      return "unknown weighting '' (npairs/h2, npairs, ols or cressie)";
    }
  }
  CLI::App app{"", "kardelo-batch"};
  app.set_help_flag();
  app.allow_windows_style_options(false);
  app.allow_extras();  // unknown options are named below, in this program's words
  RawOptions raw;
  app.add_option("file", raw.Files)->expected(0, -1);
  app.add_flag("--help,-h", options.Help);
  app.add_flag("--version", options.Version);
  app.add_flag("--points", options.Points);
  app.add_flag("--no-logo", options.NoLogo);
  app.add_flag("--anisotropy", options.Anisotropy);
  app.add_flag("--map", options.Map);
  app.add_flag("--accept-changed-data", options.AcceptChangedData);
  const struct {
    const char* name;
    std::string* target;
  } values[] = {{"--bin", &raw.Bin},           {"--max", &raw.Max},           {"--nugget", &raw.Nugget},
                {"--sill", &raw.Sill},         {"--range", &raw.Range},       {"--report", &raw.Report},
                {"--fix-nugget", &raw.FixNugget}, {"--min-pairs", &raw.MinPairs}, {"--direction", &raw.Direction},
                {"--tolerance", &raw.Tolerance}, {"--bandwidth", &raw.Bandwidth}, {"--estimator", &raw.Estimator},
                {"--model", &raw.ModelName},   {"--out", &raw.Out},            {"--graph", &raw.Graph},  {"--page", &raw.Page},
                {"--parameter", &options.Parameter}, {"--company", &options.Company},
                {"--address", &options.Address}, {"--project", &options.Project}, {"--export-model", &raw.ExportModel},
                {"--x", &raw.Columns[0]},      {"--y", &raw.Columns[1]},       {"--z", &raw.Columns[2]},
                {"--missing", &raw.Missing},   {"--delimiter", &raw.Delimiter}, {"--hold", &raw.Hold},
                {"--range-max", &raw.RangeMax}, {"--decimal", &raw.Decimal},
                {"--save-project", &raw.SaveProject}, {"--header-project", &raw.HeaderProject}};
  for (const auto& v : values) app.add_option(v.name, *v.target);
  app.add_option("--map-cell", raw.MapCell);
  app.add_option("--map-lags", raw.MapLags);
  app.add_option("--map-min-pairs", raw.MapMinPairs);
  app.add_option("--fit", raw.Fit)->expected(0, 1);
  app.add_option("--fit-all", raw.FitAll)->expected(0, 1);
  RawCvOptions raw_cv;
  AddCvOptions(app, raw_cv, options);
  RawCloudOptions raw_cloud;
  AddCloudOptions(app, raw_cloud);
  RawValueOptions raw_values;
  AddValueOptions(app, raw_values, options.Values);
  // "--" ends the options: what follows is a file name, even "-x".
  const auto options_end = std::find(args.begin(), args.end(), std::string("--"));
  if (std::string problem = CheckOptionUse(app, {args.begin(), options_end}); !problem.empty()) return problem;
  std::vector<std::string> reversed(std::make_reverse_iterator(options_end), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ArgumentMismatch& error) {
    // "--bin: 1 required TEXT missing", "--fit: At Most 1 required but
    // received 2": the option is named before the colon.
    const std::string message = error.what();
    const std::string name = message.substr(0, message.find(':'));
    if (message.find("At Most") != std::string::npos) return "option " + name + " takes at most one value";
    return "option " + name + " needs a value";
  } catch (const CLI::ParseError& error) {
    return ParseMessage(error);
  }
  if (!app.remaining().empty()) return "unknown option " + app.remaining().front();
  if (options_end != args.end()) raw.Files.insert(raw.Files.end(), options_end + 1, args.end());
  const auto given = [&](const char* name) { return app.get_option(name)->count() > 0; };

  if (raw.Files.size() > 1) return "more than one file given ('" + raw.Files[0] + "' and '" + raw.Files[1] + "')";
  if (!raw.Files.empty()) options.File = raw.Files[0];
  for (const CLI::Option* option : app.get_options()) {
    if (option->count() > 0 && !option->get_lnames().empty()) options.Given.insert("--" + option->get_lnames().front());
  }
  // Beside a sample file --project is the report's project line, as it
  // always was; alone it names the study to replay.
  if (raw.Files.empty() && given("--project")) {
    options.ProjectFile = options.Project;
    options.Project.clear();
    if (options.ProjectFile->empty()) return "--project needs a project file";
  }
  if (given("--header-project")) {
    if (given("--project") && !options.ProjectFile) return "--project TEXT and --header-project both give the report's project line: give one";
    options.Project = raw.HeaderProject;
  }
  if (given("--save-project")) {
    if (raw.SaveProject.empty()) return "--save-project needs a file name";
    options.SaveProject = raw.SaveProject;
  }

  const auto number = [&](const char* name, const std::string& text, std::optional<double>& target) -> std::string {
    if (!given(name)) return {};
    target = StrictNumber(text);
    if (!target) return std::string("option ") + name + ": '" + text + "' is not a number";
    return {};
  };
  for (const auto& [name, text, target] : {std::tuple{"--bin", &raw.Bin, &options.Bin}, std::tuple{"--max", &raw.Max, &options.Max},
                                           std::tuple{"--nugget", &raw.Nugget, &options.Nugget},
                                           std::tuple{"--range-max", &raw.RangeMax, &options.RangeMax},
                                           std::tuple{"--fix-nugget", &raw.FixNugget, &options.FixNugget},
                                           std::tuple{"--min-pairs", &raw.MinPairs, &options.MinPairs},
                                           std::tuple{"--bandwidth", &raw.Bandwidth, &options.Variogram.Bandwidth},
                                           std::tuple{"--map-cell", &raw.MapCell, &options.MapCell},
                                           std::tuple{"--map-lags", &raw.MapLags, &options.MapLags},
                                           std::tuple{"--map-min-pairs", &raw.MapMinPairs, &options.MapMinPairs}}) {
    if (std::string problem = number(name, *text, *target); !problem.empty()) return problem;
  }
  // --sill and --range: one number, or one per structure of a nested --model.
  for (const auto& [name, text, list, single] : {std::tuple{"--sill", &raw.Sill, &options.Sills, &options.Sill},
                                                 std::tuple{"--range", &raw.Range, &options.Ranges, &options.Range}}) {
    if (!given(name)) continue;
    for (std::size_t start = 0; start <= text->size();) {
      const std::size_t comma = std::min(text->find(',', start), text->size());
      const std::string item = text->substr(start, comma - start);
      const std::optional<double> value = StrictNumber(item);
      if (!value) return std::string("option ") + name + ": '" + item + "' is not a number";
      list->push_back(*value);
      start = comma + 1;
    }
    if (list->size() == 1) *single = list->front();
  }
  if (given("--hold")) {
    if (std::string problem = ReadHolds(raw.Hold, options.Hold); !problem.empty()) return problem;
  }
  if (given("--tolerance")) {
    std::optional<double> tolerance;
    if (std::string problem = number("--tolerance", raw.Tolerance, tolerance); !problem.empty()) return problem;
    options.Variogram.Tolerance = *tolerance;
  }
  options.DirectionSettingsGiven = given("--tolerance") || given("--bandwidth");
  if (given("--report")) options.Report = raw.Report;
  if (given("--graph")) options.Graph = raw.Graph;
  if (given("--page")) {
    options.Page = Lowered(raw.Page);
    if (options.Page != "a4" && options.Page != "letter") return "unknown page '" + raw.Page + "' (a4 or letter)";
  }
  if (given("--out")) {
    if (raw.Out.empty()) return "--out needs a folder";
    std::error_code error;
    if (!std::filesystem::is_directory(raw.Out, error)) return "--out: '" + raw.Out + "' is not a folder";
    options.OutFolder = raw.Out;
  }
  options.ReportTextGiven = given("--company") || given("--address") || (given("--project") && !options.ProjectFile) ||
                            given("--header-project") || options.NoLogo || given("--page");
  options.ParameterGiven = given("--parameter");

  const auto weighting = [](const std::vector<std::string>& value, std::optional<Weighting>& target) -> std::string {
    if (value.empty() || value[0].empty()) return {};
    const std::optional<Weighting> w = WeightingFromName(Lowered(value[0]));
    if (!w) return "unknown weighting '" + value[0] + "' (npairs/h2, npairs, ols or cressie)";
    target = w;
    return {};
  };
  std::optional<Weighting> fit_weights, all_weights;
  if (std::string problem = weighting(raw.Fit, fit_weights); !problem.empty()) return problem;
  if (std::string problem = weighting(raw.FitAll, all_weights); !problem.empty()) return problem;
  if (fit_weights && all_weights && *fit_weights != *all_weights) return "--fit and --fit-all name different weightings";
  options.FitWeightsGiven = fit_weights || all_weights;
  options.FitAll = given("--fit-all");
  if (given("--fit") || options.FitAll) options.Fit = all_weights.value_or(fit_weights.value_or(Weighting::PairsOverH2));

  if (given("--direction")) {
    const std::string& list = raw.Direction;
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      const std::string item = list.substr(start, comma - start);
      const std::optional<double> azimuth = StrictNumber(item);
      if (!azimuth) return "option --direction: '" + item + "' is not an angle in degrees";
      options.Variogram.Azimuths.push_back(*azimuth);
      start = comma + 1;
    }
  }
  for (const int i : {0, 1, 2}) {
    const char* name = i == 0 ? "--x" : i == 1 ? "--y" : "--z";
    if (!given(name)) continue;
    if (raw.Columns[i].empty()) return std::string(name) + " needs a column name or number";
    options.Columns[i] = raw.Columns[i];
  }
  if (given("--missing")) {
    for (std::size_t start = 0; start <= raw.Missing.size();) {
      const std::size_t comma = std::min(raw.Missing.find(',', start), raw.Missing.size());
      const std::string item = raw.Missing.substr(start, comma - start);
      const std::optional<double> code = StrictNumber(item);
      if (!code) return "option --missing: '" + item + "' is not a number";
      options.MissingCodes.push_back(*code);
      start = comma + 1;
    }
  }
  if (given("--delimiter")) {
    options.Separator = DelimiterFromName(raw.Delimiter);
    if (options.Separator == Delimiter::Detect) return "unknown delimiter '" + raw.Delimiter + "' (tab, comma, semicolon or space)";
  }
  if (given("--decimal")) {
    options.Decimal = DecimalMarkFromName(raw.Decimal);
    if (options.Decimal == DecimalMark::Detect) return "unknown decimal mark '" + raw.Decimal + "' (comma or point)";
    if (options.Decimal == DecimalMark::Comma && options.Separator == Delimiter::Comma) {
      return "--decimal comma and --delimiter comma: a comma cannot be both";
    }
  }
  if (given("--estimator")) {
    const std::string name = Lowered(raw.Estimator);
    if (name == "classical") options.Variogram.Estimate = Estimator::Classical;
    else if (name == "cressie") options.Variogram.Estimate = Estimator::CressieHawkins;
    else return "unknown estimator '" + raw.Estimator + "' (classical or cressie)";
  }
  if (given("--model") && raw.ModelName.find('+') != std::string::npos) {
    for (std::size_t start = 0, item_index = 0; start <= raw.ModelName.size(); ++item_index) {
      std::size_t plus = raw.ModelName.find('+', start);
      if (plus == std::string::npos) plus = raw.ModelName.size();
      const std::string item = raw.ModelName.substr(start, plus - start);
      start = plus + 1;
      // gstat's Nug: the nugget every model has, named first.
      if (Lowered(item) == "nug") {
        if (item_index > 0) return "Nug is the nugget, named first in --model (Nug+Sph)";
        continue;
      }
      const Model model = ModelFromAnyName(item);
      if (model == Model::Unknown) return "unknown model '" + item + "' in --model (Spherical, Exponential or Gaussian)";
      if (!ModelUsesSill(model)) return "Power and Linear stand alone: a nested --model joins Spherical, Exponential and Gaussian";
      options.Structures.push_back(model);
    }
    if (options.Structures.empty()) return "--model Nug needs a structure after it (Nug+Sph)";
    if (options.Structures.size() > static_cast<std::size_t>(kMaxStructures)) return "--model takes at most 3 structures";
    options.ModelName = options.Structures.front();
    if (options.Structures.size() == 1) options.Structures.clear();  // Nug+Sph is Sph
  } else if (given("--model")) {
    const Model model = ModelFromAnyName(raw.ModelName);
    if (model == Model::Unknown) return "unknown model '" + raw.ModelName + "' (Spherical, Exponential, Gaussian, Power or Linear)";
    options.ModelName = model;
  }
  if (std::string problem = ReadCvOptions(app, raw_cv, options); !problem.empty()) return problem;
  if (given("--export-model")) {
    options.Export = ExportToolFromName(raw.ExportModel);
    if (!options.Export) return "unknown tool '" + raw.ExportModel + "' for --export-model (gstat, gslib or gstools)";
  }
  for (const char* name : {"--model", "--nugget", "--sill", "--range", "--report", "--graph", "--fit", "--fit-all", "--fix-nugget",
                           "--min-pairs", "--direction", "--tolerance", "--bandwidth", "--estimator", "--anisotropy", "--export-model",
                           "--hold", "--range-max"}) {
    options.AnalysisGiven = options.AnalysisGiven || given(name);
  }
  options.AnalysisGiven = options.AnalysisGiven || options.ReportTextGiven || options.ParameterGiven;

  if (std::string problem = ReadCloudOptions(app, raw_cloud, options); !problem.empty()) return problem;
  if (std::string problem = ReadValueOptions(app, raw_values, options.Values,
                                             options.Prepare.Transform.Kind == TransformKind::NormalScores, options.Points);
      !problem.empty()) {
    return problem;
  }
  if (options.Values.BackTransform && options.Prepare.Trend != TrendKind::None) {
    return "--back-transform takes scores back to values and cannot be combined with --trend, whose residuals are no scores";
  }
  if (options.Values.Blocks() && (options.Map || options.Cloud)) {
    return "--stats, --histogram and --weights-out cannot be combined with --map or --cloud";
  }
  if (options.Help || options.Version) return {};
  if (options.ProjectFile) return CheckProjectOptions(options);
  if (options.AcceptChangedData) return "--accept-changed-data needs --project";
  if (options.File.empty()) return "no sample file given (see --help)";
  if (options.SaveProject) {
    if (options.File == "-") return "--save-project needs a sample file, not standard input: a project names its data file";
    if (options.Points || options.Map || options.Cloud) return "--save-project saves a variogram study: not with --points, --map or --cloud";
    if (std::string problem = SaveProjectProblem(*options.SaveProject, options.File); !problem.empty()) return problem;
  }
  if (options.Points) {
    if (options.AnalysisGiven) return "--points prints the points as read and cannot be combined with a model, a fit, a report, a graph, directions or an estimator";
    if (options.Map || given("--map-cell") || given("--map-lags") || given("--map-min-pairs")) {
      return "--points prints the points as read and cannot be combined with a map";
    }
    return {};
  }
  if (!options.Bin && !options.Max && options.Values.Blocks()) {
    // The values alone: no variogram to take a model, a fit or a report.
    if (options.AnalysisGiven || options.CrossValidate) {
      return "without --bin and --max, --stats, --histogram and --weights-out print the values' blocks only and cannot be combined "
             "with a model, a fit, a report, a graph, cross-validation, directions or an estimator";
    }
    if (options.Map || given("--map-cell") || given("--map-lags") || given("--map-min-pairs")) return "--map needs --bin and --max";
    return {};
  }
  if (!options.Bin || !options.Max) return "--bin and --max are required (see --help)";
  if (*options.Bin <= 0) return "the bin interval must be greater than 0";
  if (*options.Max <= 0) return "the maximum distance must be greater than 0";
  if (std::string problem = CheckMapOptions(options, given); !problem.empty()) return problem;
  if ((options.Nugget || !options.Sills.empty() || !options.Ranges.empty()) && !options.ModelName) {
    return "--nugget, --sill and --range need --model";
  }
  if (options.Range && *options.Range < 0) return "the range must not be negative";
  if (options.Fit && !options.FitAll && !options.ModelName) return "--fit needs --model (or use --fit-all)";
  if ((options.FixNugget || options.MinPairs) && !options.Fit) return "--fix-nugget and --min-pairs need --fit or --fit-all";
  if (options.FixNugget && *options.FixNugget < 0) return "the fixed nugget must not be negative";
  if (options.MinPairs && (*options.MinPairs < 1 || *options.MinPairs != std::floor(*options.MinPairs) || *options.MinPairs > 1e15)) {
    return "--min-pairs needs a whole number of at least 1";
  }
  if (options.DirectionSettingsGiven && options.Variogram.Azimuths.empty()) return "--tolerance and --bandwidth need --direction";
  std::string variogram_problem = CheckVariogramOptions(options.Variogram);
  if (variogram_problem.empty()) variogram_problem = RepeatedDirection(options.Variogram);
  if (std::string problem = variogram_problem; !problem.empty()) {
    problem[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(problem[0])));
    if (problem.back() == '.') problem.pop_back();
    return problem;
  }
  NormaliseAzimuths(options.Variogram);
  if (std::string problem = CheckNestedOptions(options); !problem.empty()) return problem;
  // A saved project keeps them for its report.
  if (options.ReportTextGiven && !options.Report && !options.SaveProject) {
    return "--company, --address, --project, --no-logo and --page need --report";
  }
  if (options.ParameterGiven && !options.Report && !options.Graph && !options.SaveProject) return "--parameter needs --report or --graph";
  if (options.Report && options.Report->empty()) return "--report needs a file name";
  if (options.Graph && options.Graph->empty()) return "--graph needs a file name";
  const auto to_stdout = [](const std::optional<std::string>& path) { return path && (*path == "-" || *path == "/dev/stdout"); };
  if (to_stdout(options.Report) && to_stdout(options.Graph)) return "--report and --graph cannot both write to standard output";
  if (options.CrossValidate && !options.ModelName && !options.Fit) return "--cv needs a model: --model, --fit or --fit-all";
  return {};
}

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
OutputBlock TextBlock(std::string name, std::string text, std::string extension = ".csv") {
  return {std::move(name), [text = std::move(text)](std::ostream& out) { out << text; }, std::move(extension)};
}

// The points as x,y,z rows; with `lines`, a fourth column gives each one's file line.
void WritePointsCsv(const SampleSet& samples, bool lines, std::ostream& out) {
  out << (lines ? "x,y,z,line\n" : "x,y,z\n");
  for (std::size_t i = 0; i < samples.size() && out; ++i) {
    const SamplePoint& p = samples.Points[i];
    out << CsvNumber(p.X) << ',' << CsvNumber(p.Y) << ',' << CsvNumber(p.Z);
    if (lines) out << ',' << samples.LineOf(i);
    out << '\n';
  }
}

// The points as WritePointsCsv writes them, and a last column: the
// back-transform of each normal score z.
void WriteBackTransformedPointsCsv(const SampleSet& samples, bool lines, const NormalScoreTable& table, const BackTransformTails& tails,
                                   std::ostream& out) {
  out << (lines ? "x,y,z,line,back_transformed\n" : "x,y,z,back_transformed\n");
  for (std::size_t i = 0; i < samples.size() && out; ++i) {
    const SamplePoint& p = samples.Points[i];
    out << CsvNumber(p.X) << ',' << CsvNumber(p.Y) << ',' << CsvNumber(p.Z);
    if (lines) out << ',' << samples.LineOf(i);
    out << ',' << CsvNumber(BackTransform(table, p.Z, tails)) << '\n';
  }
}

// Rows of --cloud: the pairs of `cloud`, sorted by SortByPoints, by the points' file lines.
void WriteCloudRows(const SampleSet& samples, const PairCloud& cloud, std::ostream& out) {
  for (std::size_t k = 0; k < cloud.Pairs.size() && out; ++k) {
    const CloudPair& pair = cloud.Pairs[k];
    out << samples.LineOf(pair.I()) << ',' << samples.LineOf(pair.J()) << ',' << CsvNumber(pair.Distance) << ','
        << CsvNumber(pair.HalfSquaredDifference) << '\n';
  }
}

// Leaves the lines of --exclude out of `samples`, naming on `err` what was
// left out and the lines that held no point.
void ApplyExclude(SampleSet& samples, const LineSelection& lines, std::ostream& err) {
  if (lines.empty()) return;
  MaskedSamples masked = ExcludeLines(samples, lines);
  const auto count = [](std::int64_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
  err << "kardelo-batch: --exclude: " << count(masked.Excluded.Count(), "point", "points") << " left out";
  if (!masked.Excluded.empty()) err << " (" << (masked.Excluded.Count() == 1 ? "line " : "lines ") << LineSelectionText(masked.Excluded) << ")";
  err << '\n';
  if (!masked.Missing.empty()) {
    err << "kardelo-batch: --exclude: " << (masked.Missing.Count() == 1 ? "line " : "lines ") << LineSelectionText(masked.Missing)
        << (masked.Missing.Count() == 1 ? " holds" : " hold") << " no point of the file\n";
  }
  samples = std::move(masked.Kept);
}

// A core problem as one line of this program's: "No column ..." -> "no column ...".
std::string AsOptionProblem(std::string problem) {
  if (!problem.empty()) problem[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(problem[0])));
  if (!problem.empty() && problem.back() == '.') problem.pop_back();
  return problem;
}

// Reads the file as a table and takes the points of the chosen columns;
// what it says about the reading goes to `err`. An empty text, or why the
// run cannot go on.
std::string ReadSamples(const BatchOptions& options, Table& table, SampleSelection& selection, ColumnChoice& columns, std::ostream& err) {
  TableOptions table_options;
  table_options.Separator = options.Separator;
  table_options.Decimal = options.Decimal;
  Outcome<Table> read = ReadTableFile(options.File, table_options);
  if (!read) return read.Problem;
  table = std::move(*read);
  if (table.Doubt) {
    return "\"" + table.Name + "\": " + AsOptionProblem(CommaDoubtText(table)) + "; give --decimal comma or --decimal point";
  }
  ColumnRequest request;
  std::optional<std::size_t>* targets[] = {&request.X, &request.Y, &request.Value};
  const char* names[] = {"--x", "--y", "--z"};
  for (const int i : {0, 1, 2}) {
    if (!options.Columns[i]) continue;
    const Outcome<std::size_t> column = FindColumn(table, *options.Columns[i]);
    if (!column) return std::string(names[i]) + ": " + AsOptionProblem(column.Problem);
    *targets[i] = *column;
    for (int j = 0; j < i; ++j) {
      if (*targets[j] == *column) {
        return std::string(names[j]) + " and " + names[i] + " name the same column (" + table.ColumnLabel(*column) + "): a column takes one role";
      }
    }
  }
  const Outcome<ColumnChoice> choice = ChooseColumns(table, request);
  if (!choice) return AsOptionProblem(choice.Problem);
  columns = *choice;
  Outcome<SampleSelection> selected = SelectSamples(table, *choice, options.MissingCodes);
  if (!selected) return AsOptionProblem(selected.Problem);
  selection = std::move(*selected);
  // Nothing to analyse is an error, not an empty table of results.
  if (!selection.Samples || selection.Samples->empty()) {
    const std::string name = "\"" + table.Name + "\"";
    if (table.RowCount() == 0) return name + (table.HasNames ? " holds names but no data" : " is empty");
    return "no point read from " + name + ": " + AsOptionProblem(DescribeReading(table, *choice, selection));
  }
  if (const std::string text = DescribeReading(table, *choice, selection); !text.empty()) err << "kardelo-batch: " << text << '\n';
  if (selection.Samples) {
    const std::vector<LikelyMissingCode> codes = FindLikelyMissingCodes(*selection.Samples);
    if (!codes.empty()) {
      err << "kardelo-batch: " << LikelyMissingCodesText(codes) << ": --missing " << SignificantText(codes.front().Value, 15)
          << " leaves " << (codes.size() == 1 ? "them" : "such rows") << " out\n";
    }
  }
  return {};
}

std::string FitsCsv(const std::vector<FitResult>& fits, Weighting weighting) {
  std::ostringstream out;
  out << "model,nugget,sill,range,weighting,weighted_ss\n";
  for (const FitResult& fit : fits) {
    out << ModelNameText(fit.FittedModel) << ',';
    if (!fit.Ok) {
      out << ",,," << WeightingName(weighting) << ",\n";
      continue;
    }
    out << CsvNumber(fit.Nugget) << ',' << (ModelUsesSill(fit.FittedModel) ? CsvNumber(fit.Sill) : std::string()) << ','
        << CsvNumber(fit.Range) << ',' << WeightingName(weighting) << ',' << CsvNumber(fit.WeightedSS) << '\n';
  }
  return out.str();
}

// The fitting options of --fit, --fix-nugget and --min-pairs.
FitOptions FitOptionsOf(const BatchOptions& options) {
  FitOptions fit_options;
  fit_options.Weights = *options.Fit;
  fit_options.FixedNugget = options.FixNugget;
  if (options.MinPairs) fit_options.MinPairs = static_cast<std::int64_t>(*options.MinPairs);
  return fit_options;
}

// Fits the asked models; the notes go to `err`. Returns the fits in the order asked.
std::vector<FitResult> RunFits(const Variogram& variogram, const BatchOptions& options, std::ostream& err) {
  const FitOptions fit_options = FitOptionsOf(options);
  std::vector<Model> models;
  if (options.FitAll) models = {Model::Spherical, Model::Exponential, Model::Gaussian, Model::Power, Model::Linear};
  else models = {*options.ModelName};
  std::vector<FitResult> fits;
  for (const Model model : models) {
    fits.push_back(FitModel(variogram, model, fit_options));
    if (!fits.back().Note.empty()) err << "kardelo-batch: " << ModelNameText(model) << ": " << fits.back().Note << '\n';
  }
  return fits;
}

// Puts a fit's parameters into the state as the model of its curve and report.
void ApplyFit(AnalysisState& state, const FitResult& fit, Weighting weighting) {
  state.ModelName = fit.FittedModel;
  state.NuggetValue = fit.Nugget;
  state.SillValue = fit.Sill;
  state.RangeValue = fit.Range;
  state.LastFit = RecordOf(fit, weighting);
  EvaluateModelCurve(state);
}

// Puts a nested fit into the state: the report and the graph show the
// fitted model whole, as the window does after Fit Model.
void ApplyNestedFit(AnalysisState& state, const NestedFitResult& fit, Weighting weighting, bool anisotropy) {
  state.Structures = fit.Fitted;
  state.FitAnisotropy = anisotropy;
  state.LastNestedFit = NestedFitRecord{fit.Fitted, weighting, fit.WeightedSS, fit.NextBasinSS};
  // The model's row as the window's boxes show it: six significant digits.
  const auto shown = [](double value) { return LeadingNumber(SignificantText(value, 6)); };
  state.ModelName = fit.Fitted.Structures.front().Type;
  state.NuggetValue = shown(fit.Fitted.Nugget);
  state.RangeValue = shown(fit.Fitted.Structures.front().Range);
  state.SillValue = shown(fit.Fitted.TotalSill());
  EvaluateModelCurve(state);
}

// The structures of --model (A+B, or the one model with --anisotropy) as a
// template for FitNestedModel.
VariogramModel NestedShape(const BatchOptions& options) {
  VariogramModel shape;
  const std::vector<Model> types = options.Structures.empty() ? std::vector<Model>{*options.ModelName} : options.Structures;
  for (const Model type : types) shape.Structures.push_back({type, 0.0, 0.0, std::nullopt});
  return shape;
}

std::string StructureNames(const VariogramModel& shape) {
  std::string names;
  for (const Structure& s : shape.Structures) names += (names.empty() ? "" : "+") + std::string(ModelNameText(s.Type));
  return names;
}

std::string JoinedRow(const std::vector<std::string>& fields) {
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) row += (i > 0 ? "," : "") + fields[i];
  return row + '\n';
}

// structure,model,partial_sill,range,angle,ratio,weighting,weighted_ss: the
// nugget as structure 0, then each structure; values empty when the fit failed.
std::string NestedFitCsv(const NestedFitResult& fit, const VariogramModel& shape, Weighting weighting) {
  const std::string w(WeightingName(weighting));
  const std::string ss = fit.Ok ? CsvNumber(fit.WeightedSS) : std::string();
  std::string csv = "structure,model,partial_sill,range,angle,ratio,weighting,weighted_ss\n";
  csv += JoinedRow({"0", "Nugget", fit.Ok ? CsvNumber(fit.Fitted.Nugget) : "", "", "", "", w, ss});
  for (std::size_t i = 0; i < shape.Structures.size(); ++i) {
    std::vector<std::string> row = {std::to_string(i + 1), std::string(ModelNameText(shape.Structures[i].Type)), "", "", "", ""};
    if (fit.Ok) {
      const Structure& s = fit.Fitted.Structures[i];
      row[2] = CsvNumber(s.PartialSill);
      row[3] = CsvNumber(s.Range);
      if (const std::optional<Anisotropy>& anis = s.Anis ? s.Anis : fit.Fitted.Anis) {
        row[4] = CsvNumber(anis->Azimuth);
        row[5] = CsvNumber(anis->Ratio);
      }
    }
    row.push_back(w);
    row.push_back(ss);
    csv += JoinedRow(row);
  }
  return csv;
}

// The curve of a nested fit: distance,model over 0..MaxDistance, or with an
// anisotropy direction,distance,model in each binned direction.
std::string NestedCurveCsv(const VariogramModel& model, const Variogram& variogram) {
  std::ostringstream out;
  if (!model.Anis) {
    out << "distance,model\n";
    for (const CurvePoint& point : SampleModelCurve(model, variogram.Grid.MaxDistance)) {
      out << CsvNumber(point.Distance) << ',' << CsvNumber(point.Semivariance) << '\n';
    }
    return out.str();
  }
  out << "direction,distance,model\n";
  for (const double azimuth : variogram.Options.Azimuths) {
    for (const CurvePoint& point : SampleModelCurve(model, variogram.Grid.MaxDistance, azimuth)) {
      out << PlainDegrees(azimuth) << ',' << CsvNumber(point.Distance) << ',' << CsvNumber(point.Semivariance) << '\n';
    }
  }
  return out.str();
}

// What the global search saw, for standard error.
std::string SearchLine(const NestedFitResult& fit) {
  std::string line = "global search: " + std::to_string(fit.BasinsRefined) + " grid minima refined; ";
  if (!fit.NextBasinSS) return line + "all led to this optimum";
  const double above = fit.WeightedSS > 0 ? 100.0 * (*fit.NextBasinSS - fit.WeightedSS) / fit.WeightedSS : 0.0;
  return line + "the next-best optimum has weighted_ss " + SignificantText(*fit.NextBasinSS, 6) + " (" + SignificantText(above, 3) +
         "% above)";
}

std::string ExportExtension(ExportTool tool) {
  switch (tool) {
    case ExportTool::Gstat:
      return ".R";
    case ExportTool::Gslib:
      return ".par";
    case ExportTool::Gstools:
      return ".py";
  }
  return ".txt";
}

// The map of --map on the variogram's classes `bins`; the notes go to `err`.
Outcome<VariogramMap> MapOf(std::span<const SamplePoint> points, const BinGrid& bins, const BatchOptions& options,
                            const Progress& progress, std::ostream& err) {
  MapGrid grid = DefaultMapGrid(bins);
  if (options.MapCell) {
    grid.CellSize = *options.MapCell;
    const std::int64_t lags = MapLagsReaching(bins.MaxDistance, grid.CellSize);
    grid.Lags = static_cast<std::int32_t>(std::min<std::int64_t>(lags, kMaxMapLags + 1));
  }
  if (options.MapLags) grid.Lags = static_cast<std::int32_t>(*options.MapLags);
  if (options.MapMinPairs) grid.MinPairs = static_cast<std::int64_t>(*options.MapMinPairs);
  if (grid.Lags > kMaxMapLags) {
    return Outcome<VariogramMap>::Failure("cells " + SignificantText(grid.CellSize, 15) + " wide need more than " +
                                         std::to_string(kMaxMapLags) + " lags each way to reach the maximum distance " +
                                         SignificantText(bins.MaxDistance, 15) + "; give --map-lags, or larger cells with --map-cell");
  }
  Outcome<VariogramMap> map = CalculateVariogramMap(points, grid, options.Variogram.Estimate, progress);
  if (map) {
    for (const std::string& note : map->Notes) err << "kardelo-batch: " << note << '\n';
  }
  return map;
}

std::string CurveCsv(const AnalysisState& state) {
  std::ostringstream out;
  out << "distance,model\n";
  for (const CurvePoint& point : state.Curve) out << CsvNumber(point.Distance) << ',' << CsvNumber(point.Semivariance) << '\n';
  return out.str();
}

void WriteCrossValidationCsv(const CrossValidation& cv, std::ostream& out) {
  out << "line,x,y,observed,predicted,variance,zscore\n";
  for (std::size_t i = 0; i < cv.Rows.size() && out; ++i) {
    const CrossValidationRow& r = cv.Rows[i];
    out << r.Line << ',' << CsvNumber(r.X) << ',' << CsvNumber(r.Y) << ',' << CsvNumber(r.Observed) << ',' << CsvNumber(r.Predicted)
        << ',' << CsvNumber(r.Variance) << ',' << CsvNumber(r.ZScore) << '\n';
  }
}

std::string CrossValidationSummaryCsv(const CrossValidationSummary& summary) {
  std::ostringstream out;
  out << "statistic,value\n"
      << "mean_error," << CsvNumber(summary.MeanError) << "\n"
      << "rmse," << CsvNumber(summary.Rmse) << "\n"
      << "mean_squared_zscore," << CsvNumber(summary.MeanSquaredZScore) << "\n"
      << "mean_zscore," << CsvNumber(summary.MeanZScore) << "\n"
      << "correlation," << (summary.Correlation ? CsvNumber(*summary.Correlation) : std::string()) << "\n";
  return out.str();
}

// The name --parameter gives the analysed variable, "z" without one.
std::string VariableName(const BatchOptions& options) { return options.Parameter.empty() ? "z" : options.Parameter; }


// Writes the blocks to `out`, an empty line between two, and (with a
// folder) each to <folder>/<name><extension>. The files replace earlier
// ones only when every block was written whole to `out` and to its own
// file: otherwise every earlier file keeps its contents. An empty text, or
// what could not be written and which files were and were not replaced.
std::string WriteBlocks(const std::vector<OutputBlock>& blocks, std::ostream& out, const CheckedStreamBuf& checked,
                        const std::optional<std::string>& folder) {
  const auto kept = [&](const char* how) {
    return folder ? std::string("; ") + how + " in \"" + *folder + "\" was changed" : std::string();
  };
  for (std::size_t i = 0; i < blocks.size() && out; ++i) {
    if (i > 0) out << '\n';
    blocks[i].Write(out);
  }
  if (!out.flush() || checked.Failed()) return "cannot write the results: " + checked.Reason() + kept("no file");
  if (!folder) return {};
  std::vector<std::unique_ptr<PendingFile>> files;
  for (const OutputBlock& block : blocks) {
    files.push_back(std::make_unique<PendingFile>((std::filesystem::path(*folder) / (block.Name + block.Extension)).string()));
    if (files.back()->Stream()) block.Write(files.back()->Stream());
    if (std::string problem = files.back()->Finish(); !problem.empty()) return problem + kept("no file");
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (std::string problem = files[i]->Commit(); !problem.empty()) {
      const auto names = [&](std::size_t from, std::size_t to) {
        std::string text;
        for (std::size_t k = from; k < to; ++k) text += (text.empty() ? "" : ", ") + blocks[k].Name + blocks[k].Extension;
        return text;
      };
      problem += i > 0 ? "; written: " + names(0, i) : std::string();
      return problem + "; kept their earlier contents: " + names(i, files.size());
    }
  }
  return {};
}

// Applies the model options, taking the program's defaults where omitted.
void ApplyModel(AnalysisState& state, Model model, const BatchOptions& options) {
  const DefaultModelParameters defaults = DefaultParameters(state.Result);
  const ParameterTexts texts = DefaultParameterTexts(state.Result, state.AxisFormat, "", "");
  state.ModelName = model;
  state.NuggetValue = options.Nugget.value_or(defaults.Nugget);
  // The default sill as the window's box shows it, in the axis' pattern.
  state.SillValue = options.Sill.value_or(LeadingNumber(*texts.Sill));
  state.RangeValue = options.Range.value_or(defaults.Range);
  EvaluateModelCurve(state);
}

// Qt ends the process when memory runs out while it draws or writes a page
// (its code is not safe against it there), so a report or a graph is begun
// only with room for it under the process's address-space limit (`ulimit
// -v`). Loading Qt and writing the one-page report took 102 MB of address
// space (Qt 6.4, Debian 12, measured with ulimit -v); 160 MB leaves room for
// larger pictures. An empty text when there is room, or no limit.
std::string ReportRoomProblem() {
  constexpr std::size_t kReportRoom = std::size_t{160} << 20;
  const std::optional<std::size_t> left = AddressSpaceLeft();
  if (!left || *left >= kReportRoom) return {};
  return "there is not enough memory for the report or the graph: writing one takes about " + MemoryText(kReportRoom) +
         " more, and this process may take only " + MemoryText(static_cast<double>(*left)) + " more (ulimit -v)";
}

// Takes everything and keeps nothing: the results when a report has
// standard output to itself.
class DiscardingBuf : public std::streambuf {
 protected:
  int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// A number of things as a user reads it: "1 point", "1,000,000 points".
std::string Counted(std::size_t count, const char* one, const char* many) {
  return FormatNumber(static_cast<double>(count), NumberPattern::Whole) + " " + (count == 1 ? one : many);
}

// The report's paper of --page ("a4", "letter", "" for the locale's) and back.
ReportPaper PaperOfPage(const std::string& page) { return ReportPaperFromName(page).value_or(ReportPaper::Default); }
std::string PageOfPaper(ReportPaper paper) { return paper == ReportPaper::Default ? std::string() : std::string(ReportPaperName(paper)); }

// The holds of --hold and --fix-nugget as the project keeps them: which
// values are held (at the model's values), and the range bound.
ParameterHolds HoldsOf(const BatchOptions& options) {
  ParameterHolds holds;
  holds.Nugget = options.Hold.Nugget.has_value() || (options.FixNugget.has_value() && NestedRun(options));
  for (std::size_t i = 0; i < static_cast<std::size_t>(kMaxStructures); ++i) {
    holds.PartialSill[i] = options.Hold.Sill[i].has_value();
    holds.Range[i] = options.Hold.Range[i].has_value();
  }
  holds.Azimuth = options.Hold.Azimuth.has_value();
  holds.Ratio = options.Hold.Ratio.has_value();
  holds.RangeMax = options.RangeMax;
  return holds;
}

// Writes the study of a run from a sample file (--save-project): the file
// and how it was read, the settings (`prepared`: the values' preparation as
// run), and the model, fits and cross-validation the run ended with. An
// empty text or what went wrong.
std::string SaveRunProject(const BatchOptions& options, const Table& table, const ColumnChoice& columns, const SampleSet& read,
                           const Preparation& prepared, const AnalysisState& state, const std::optional<CrossValidationRecord>& validation) {
  AnalysisState saved = state;
  saved.FilePath = options.File;
  if (table.Layout != TableLayout::Classic) {
    // The columns' names and how the numbers were read are all a capture takes.
    Table names;
    names.Layout = table.Layout;
    names.DecimalComma = table.DecimalComma;
    names.Thousands = table.Thousands;
    for (const TableColumn& column : table.Columns) names.Columns.push_back(TableColumn{column.Name, column.Numeric, column.Identifier, {}, {}, {}});
    saved.Source = std::make_shared<const Table>(std::move(names));
  }
  saved.SourceColumns = columns;
  saved.MissingCodes = options.MissingCodes;
  saved.ParameterName = options.Parameter.empty() ? std::string("Unknown") : options.Parameter;
  saved.IsCalculated = true;
  saved.ShownPreparation = prepared;  // with the declustering chosen (an auto cell size as found)
  saved.MaskedLines.clear();
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (options.Exclude.Contains(read.LineOf(i))) saved.MaskedLines.push_back(read.LineOf(i));
  }
  std::sort(saved.MaskedLines.begin(), saved.MaskedLines.end());
  saved.MaskedLines.erase(std::unique(saved.MaskedLines.begin(), saved.MaskedLines.end()), saved.MaskedLines.end());
  saved.StructureHolds = HoldsOf(options);
  saved.FitAnisotropy = options.Anisotropy;
  saved.LastCrossValidation = validation;

  Project project = CaptureProject(saved);
  project.Import.Separator = options.Separator;
  if (options.Decimal != DecimalMark::Detect) project.Import.Decimal = options.Decimal;
  project.Fit.Weights = options.Fit.value_or(Weighting::PairsOverH2);
  if (options.MinPairs) project.Fit.MinPairs = static_cast<std::int64_t>(*options.MinPairs);
  if (!validation) project.CrossValidation.Neighbours = options.CvNeighbourhood;
  project.Report = {options.Company, options.Address, options.Project, !options.NoLogo, PaperOfPage(options.Page)};
  if (std::string problem = StampProjectData(project); !problem.empty()) return "--save-project: " + problem;
  if (std::string problem = WriteProjectFile(*options.SaveProject, project); !problem.empty()) return "--save-project: " + problem;
  return {};
}

}  // namespace

namespace {

// What a run was doing, for the message when memory runs out: "listing
// 1,000,000 points".
struct Stage {
  std::string Doing;
};

// The analysis of a run whose options were read: its results go to `out`
// (whose failures the caller reports), what it says to `err`. The status.
int RunAnalysis(const BatchOptions& options, std::ostream& out, const CheckedStreamBuf& checked, std::ostream& err,
                bool progressOnErr, const BatchReportWriter& reportWriter, Stage& stage) {
  const auto write_blocks = [&](const std::vector<OutputBlock>& blocks, std::ostream& to, const CheckedStreamBuf& buffer) {
    if (std::string problem = WriteBlocks(blocks, to, buffer, options.OutFolder); !problem.empty()) {
      err << "kardelo-batch: " << problem << '\n';
      return kBatchWriteFailed;
    }
    return 0;
  };
  if (options.Report || options.Graph) {
    if (const std::string problem = ReportRoomProblem(); !problem.empty()) {
      err << "kardelo-batch: " << problem << '\n';
      return kBatchUsageError;
    }
  }
  stage.Doing = "reading " + options.File;
  Table table;
  SampleSelection read;
  ColumnChoice columns;
  if (std::string problem = ReadSamples(options, table, read, columns, err); !problem.empty()) {
    err << "kardelo-batch: " << problem << '\n';
    return kBatchUsageError;
  }
  // The points every analysis takes: as read (without the excluded lines), or as prepared.
  SharedSamples samples = read.Samples;
  if (!options.Exclude.empty()) {
    SampleSet kept = *samples;
    ApplyExclude(kept, options.Exclude, err);
    samples = std::make_shared<const SampleSet>(std::move(kept));
  }
  // Declustering weighs the points as read, less the excluded lines; the
  // weights go with them into the preparation (the normal scores) and the
  // values' blocks.
  Preparation prepare = options.Prepare;
  std::vector<OutputBlock> value_blocks;
  std::optional<double> cell_size;
  if (options.Values.Declustering != DeclusteringMethod::None) {
    stage.Doing = "the declustering of " + Counted(samples->size(), "point", "points");
    Outcome<ValueDeclustering> declustering = ChooseDeclustering(*samples, options.Values);
    if (!declustering) {
      err << "kardelo-batch: " << declustering.Problem << '\n';
      return kBatchUsageError;
    }
    err << "kardelo-batch: " << declustering->Note << '\n';
    prepare.Declustering = declustering->Choice;
    if (declustering->Choice.Method == DeclusteringMethod::Cell) cell_size = declustering->Choice.CellSize;
    if (!declustering->CurveCsv.empty()) value_blocks.push_back(TextBlock("declus", std::move(declustering->CurveCsv)));
  }
  std::vector<double> weights;
  std::optional<NormalScoreTable> score_table;
  std::optional<double> declustered_variance;
  if (prepare.Any() || prepare.Declustering.Any()) {
    Outcome<PreparedSamples> prepared = PrepareSamples(*samples, prepare);
    if (!prepared) {
      err << "kardelo-batch: " << prepared.Problem << '\n';
      return kBatchUsageError;
    }
    if (options.Prepare.Transform.Kind == TransformKind::Log || options.Prepare.Transform.Kind == TransformKind::Log10) {
      err << "kardelo-batch: " << TransformKindName(options.Prepare.Transform.Kind)
          << " transform applied to the values read: " << TransformedName(options.Prepare.Transform, VariableName(options)) << '\n';
    }
    if (options.Prepare.Transform.Kind == TransformKind::NormalScores) {
      err << "kardelo-batch: normal-score transform applied to the values read"
          << (prepared->Weights.empty() ? "" : ", weighted by the declustering weights") << ": "
          << TransformedName(options.Prepare.Transform, VariableName(options)) << '\n';
    }
    if (prepared->Trend) {
      err << "kardelo-batch: " << TrendKindName(options.Prepare.Trend)
          << " trend removed: " << TrendEquation(options.Prepare, *prepared->Trend, VariableName(options), 10) << '\n';
    }
    if (options.Values.WeightsOut) {
      if (std::string problem = WriteWeightsFile(*options.Values.WeightsOut, *samples, prepared->Weights); !problem.empty()) {
        err << "kardelo-batch: " << problem << '\n';
        return kBatchWriteFailed;
      }
    }
    weights = std::move(prepared->Weights);
    score_table = std::move(prepared->ScoreTable);
    if (score_table) {
      // Tails that cut into the values are refused before anything is written.
      if (const Outcome<std::vector<double>> check = BackTransformScores(*score_table, {}, options.Values.Tails); !check) {
        err << "kardelo-batch: " << check.Problem << '\n';
        return kBatchUsageError;
      }
    }
    declustered_variance = prepared->DeclusteredVariance;
    if (prepare.Any()) samples = std::make_shared<const SampleSet>(std::move(prepared->Samples));
  }
  if (options.Values.Stats || options.Values.HistogramBins) {
    const std::vector<double> values = ValuesOf(*samples);
    if (options.Values.Stats) {
      Outcome<std::string> stats = StatsCsv(values, weights, cell_size);
      if (!stats) {
        err << "kardelo-batch: " << stats.Problem << '\n';
        return kBatchUsageError;
      }
      value_blocks.push_back(TextBlock("stats", std::move(*stats)));
    }
    if (options.Values.HistogramBins) {
      Outcome<std::string> histogram = HistogramCsv(*samples, weights, *options.Values.HistogramBins, options.Values.LogHistogram);
      if (!histogram) {
        err << "kardelo-batch: " << histogram.Problem << '\n';
        return kBatchUsageError;
      }
      value_blocks.push_back(TextBlock("histogram", std::move(*histogram)));
    }
  }
  if (options.Points) {
    stage.Doing = "listing " + Counted(samples->size(), "point", "points");
    // The engine puts the points in its own order; only this listing needs them sorted.
    const bool lines = table.Layout != TableLayout::Classic;
    table = Table();
    const SampleSet sorted = SortedByX(*samples);
    samples.reset();
    read = SampleSelection();
    if (options.Values.BackTransform) {
      return write_blocks({{"points", [&](std::ostream& to) { WriteBackTransformedPointsCsv(sorted, lines, *score_table, options.Values.Tails, to); }}},
                          out, checked);
    }
    return write_blocks({{"points", [&](std::ostream& to) { WritePointsCsv(sorted, lines, to); }}}, out, checked);
  }
  if (!options.Bin) return write_blocks(value_blocks, out, checked);

  const BinSettings settings = AdjustBinSettings(*options.Bin, *options.Max);
  if (settings.BinCount > kMaxBinCount) {
    err << "kardelo-batch: these settings give "
        << (settings.BinCount >= 1000000000000000 ? "more than 10^15" : std::to_string(settings.BinCount)) << " bins; at most "
        << kMaxBinCount << " are allowed\n";
    return kBatchUsageError;
  }
  if (settings.BinCount == 0) {
    err << "kardelo-batch: these settings give no distance class: a maximum distance of " << SignificantText(*options.Max, 15)
        << " rounds to no class of width " << SignificantText(*options.Bin, 15) << "; give a larger maximum distance\n";
    return kBatchUsageError;
  }

  AnalysisState state;
  Progress progress;
  if (progressOnErr) {
    progress = [&err](double remaining) {
      err << "\rCalculating - Estimated time remaining: " << FormatNumber(remaining, NumberPattern::MinutesSeconds) << "  "
          << std::flush;
    };
  }
  stage.Doing = "the variogram of " + Counted(samples->size(), "point", "points");
  if (options.Map) {
    stage.Doing = "the variogram map of " + Counted(samples->size(), "point", "points");
    const Outcome<VariogramMap> map = MapOf(samples->Points, MakeBinGrid(*options.Bin, settings), options, progress, err);
    if (progressOnErr) err << "\r" << std::string(50, ' ') << "\r" << std::flush;
    if (!map) {
      err << "kardelo-batch: " << map.Problem << '\n';
      return kBatchUsageError;
    }
    return write_blocks({{"map", [&](std::ostream& to) { WriteMapCsv(*map, to); }}}, out, checked);
  }
  if (options.Cloud) {
    stage.Doing = "the pairs of bin " + std::to_string(*options.Cloud) + " among " + Counted(samples->size(), "point", "points");
    const std::optional<std::size_t> direction =
        options.Variogram.Azimuths.empty() ? std::nullopt : std::optional<std::size_t>(0);
    // Listed part by part, so that a bin of any size is written in bounded
    // memory; a walk over the pairs costs far less than writing their text.
    constexpr std::size_t kPartBytes = std::size_t{256} << 20;
    const Outcome<PairCloudParts> parts = PairCloudParts::Plan(samples->Points, MakeBinGrid(*options.Bin, settings), *options.Cloud,
                                                               options.Variogram, direction, kPartBytes);
    if (!parts) {
      err << "kardelo-batch: " << MessageLine(parts.Problem) << '\n';
      return kBatchUsageError;
    }
    stage.Doing = "the " + Counted(static_cast<std::size_t>(parts->PairCount()), "pair", "pairs") + " of bin " +
                  std::to_string(*options.Cloud);
    const auto write = [&](std::ostream& to) {
      to << "line_i,line_j,distance,half_squared_difference\n";
      for (std::size_t k = 0; k < parts->PartCount() && to; ++k) {
        const Outcome<PairCloud> part = parts->Part(k);
        if (!part) throw std::bad_alloc();  // said as the memory the stage ran out of
        WriteCloudRows(*samples, *part, to);
      }
    };
    return write_blocks({{"cloud", write}}, out, checked);
  }
  Outcome<Variogram> calculated =
      CalculateVariogram(samples->Points, MakeBinGrid(*options.Bin, settings), options.Variogram, progress);
  if (progressOnErr) err << "\r" << std::string(50, ' ') << "\r" << std::flush;
  if (!calculated) {
    err << "kardelo-batch: " << calculated.Problem << '\n';
    return kBatchUsageError;
  }
  state.Result = std::move(*calculated);
  for (const std::string& note : state.Result.Notes) err << "kardelo-batch: " << note << '\n';
  ChooseNumberFormats(state);

  state.ShownDeclusteredVariance = declustered_variance;
  state.ShownScoreTable = score_table;
  std::vector<OutputBlock> blocks = std::move(value_blocks);
  blocks.push_back({"table", [&](std::ostream& to) { WriteResultsCsv(state.Result, to); }});
  std::optional<Model> model = options.ModelName;
  std::optional<VariogramModel> exported;  // the model of the curve, at full precision
  int status = 0;
  if (options.Fit && NestedRun(options)) {
    const VariogramModel shape = NestedShape(options);
    NestedFitOptions nested;
    nested.Weights = *options.Fit;
    nested.FixedNugget = options.FixNugget;
    if (options.MinPairs) nested.MinPairs = static_cast<std::int64_t>(*options.MinPairs);
    nested.FitAnisotropy = options.Anisotropy;
    const BatchOptions::Holds& hold = options.Hold;
    if (hold.Nugget) nested.FixedNugget = hold.Nugget;
    nested.FixedStructures.resize(shape.Structures.size());
    for (std::size_t i = 0; i < nested.FixedStructures.size(); ++i) nested.FixedStructures[i] = {hold.Sill[i], hold.Range[i]};
    nested.FixedAzimuth = hold.Azimuth;
    nested.FixedRatio = hold.Ratio;
    nested.RangeMax = options.RangeMax;
    const NestedFitResult fit = FitNestedModel(state.Result, shape, nested);
    if (!fit.Note.empty()) err << "kardelo-batch: " << StructureNames(shape) << ": " << fit.Note << '\n';
    blocks.push_back(TextBlock("fit", NestedFitCsv(fit, shape, *options.Fit)));
    if (fit.Ok) {
      err << "kardelo-batch: " << SearchLine(fit) << '\n';
      blocks.push_back(TextBlock("curve", NestedCurveCsv(fit.Fitted, state.Result)));
      exported = fit.Fitted;
      ApplyNestedFit(state, fit, *options.Fit, options.Anisotropy);
    } else {
      err << "kardelo-batch: the fit found no parameters\n";
      status = kBatchFitFailed;
    }
  } else if (options.Fit) {
    const std::vector<FitResult> fits = RunFits(state.Result, options, err);
    blocks.push_back(TextBlock("fit", FitsCsv(fits, *options.Fit)));
    // The model of the curve and the report: the fit, or the best of all fits.
    const FitResult* best = nullptr;
    for (const FitResult& fit : fits) {
      if (fit.Ok && (!best || fit.WeightedSS < best->WeightedSS)) best = &fit;
    }
    if (!best) {
      err << "kardelo-batch: " << (options.FitAll ? "no model could be fitted" : "the fit found no parameters")
          << (options.Report || options.Graph ? "; no report or graph was written" : "") << '\n';
      status = kBatchFitFailed;
    } else {
      // The curve and the report take the parameters as a page shows them.
      ApplyFit(state, RoundedFit(state.Result, *best, FitOptionsOf(options)), *options.Fit);
      model = best->FittedModel;
      exported = ClassicModel(best->FittedModel, best->Nugget, best->Sill, best->Range);
      if (!options.FitAll) blocks.push_back(TextBlock("curve", CurveCsv(state)));
    }
  } else if (options.Structures.size() > 1) {
    // A nested model as given: its curve, export and cross-validation.
    VariogramModel given{options.Nugget.value_or(0.0), {}, std::nullopt};
    for (std::size_t i = 0; i < options.Structures.size(); ++i) {
      given.Structures.push_back({options.Structures[i], options.Sills[i], options.Ranges[i], std::nullopt});
    }
    state.Structures = given;
    blocks.push_back(TextBlock("curve", NestedCurveCsv(given, state.Result)));
    exported = given;
  } else if (model) {
    ApplyModel(state, *model, options);
    blocks.push_back(TextBlock("curve", CurveCsv(state)));
    exported = state.CurrentModel();
  }
  if (options.Export && exported) {
    const Outcome<std::string> text = ExportModel(*exported, *options.Export);
    if (text) {
      blocks.push_back(TextBlock("model", *text, ExportExtension(*options.Export)));
    } else {
      err << "kardelo-batch: --export-model " << ExportToolName(*options.Export) << ": " << MessageLine(text.Problem) << '\n';
      if (status == 0) status = kBatchUsageError;
    }
  }
  if (score_table && status == 0) {
    // What the model of the scores means in the values' units.
    std::string note;
    const Outcome<std::string> back = BackTransformCsv(*score_table, exported.value_or(state.CurrentModel()), options.Values.Tails, note);
    if (!back) {
      err << "kardelo-batch: " << back.Problem << '\n';
      return kBatchUsageError;
    }
    err << "kardelo-batch: " << note << '\n';
    if (!back->empty()) blocks.push_back(TextBlock("back_transform", *back));
  }
  std::optional<CrossValidation> validation;
  if (options.CrossValidate && status == 0) {
    stage.Doing = "the cross-validation of " + Counted(samples->size(), "point", "points");
    // A run that would take too long or too much memory is refused before it starts.
    if (const std::string problem = CrossValidationCostProblem(*samples, options.CvNeighbourhood); !problem.empty()) {
      err << "kardelo-batch: " << problem << " Give --neighbours N (for example --neighbours 32) to krige each point from its N nearest points only.\n";
      return kBatchUsageError;
    }
    // The model of the curve: a nested or anisotropic fit too.
    Outcome<CrossValidation> cv = CrossValidate(*samples, exported.value_or(state.CurrentModel()), options.CvNeighbourhood, {}, progress);
    if (progressOnErr) err << "\r" << std::string(50, ' ') << "\r" << std::flush;
    if (!cv) {
      err << "kardelo-batch: " << cv.Problem << '\n';
      return kBatchUsageError;
    }
    validation = std::move(*cv);
    blocks.push_back({"cv", [&](std::ostream& to) { WriteCrossValidationCsv(*validation, to); }});
    blocks.push_back(TextBlock("cv_summary", CrossValidationSummaryCsv(validation->Summary)));
  }
  // A report written to standard output takes it alone: the results would
  // only spoil the PDF.
  const auto to_stdout = [](const std::optional<std::string>& path) { return path && (*path == "-" || *path == "/dev/stdout"); };
  const bool report_to_stdout = to_stdout(options.Report) || to_stdout(options.Graph);
  stage.Doing = "writing the results";
  DiscardingBuf nothing;
  CheckedStreamBuf discarding(&nothing);
  std::ostream discarded(&discarding);
  if (const int failed = report_to_stdout ? write_blocks(blocks, discarded, discarding) : write_blocks(blocks, out, checked);
      failed != 0) {
    return failed;
  }
  if (status != 0) return status;
  if (options.Report || options.Graph) {
    if (!model) ApplyModel(state, Model::Spherical, options);
    state.ParameterName = options.Parameter.empty() ? "Unknown" : options.Parameter;
    if (options.Prepare.Any()) state.ParameterName = PreparationText(options.Prepare, state.ParameterName);
    state.IsCalculated = true;
    const BatchReportRequest request{options.Report.value_or(""), options.Company,         options.Address, options.Project,
                                     !options.NoLogo,             options.Graph.value_or(""), options.Page};
    // The results go out before the report, so that a report to
    // /dev/stdout follows them and does not interleave with them.
    if (!out.flush() || checked.Failed()) {
      err << "kardelo-batch: cannot write the results: " << checked.Reason() << '\n';
      return kBatchWriteFailed;
    }
    stage.Doing = "the report";
    if (const std::string problem = ReportRoomProblem(); !problem.empty()) {
      err << "kardelo-batch: " << problem << '\n';
      return kBatchUsageError;
    }
    if (const std::string problem = reportWriter(state, request); !problem.empty()) {
      err << "kardelo-batch: " << problem << '\n';
      return kBatchWriteFailed;
    }
  }
  if (options.SaveProject) {
    stage.Doing = "the project";
    std::optional<CrossValidationRecord> record;
    if (validation) record = CrossValidationRecord{exported.value_or(state.CurrentModel()), options.CvNeighbourhood, *validation};
    if (const std::string problem = SaveRunProject(options, table, columns, *read.Samples, prepare, state, record); !problem.empty()) {
      err << "kardelo-batch: " << problem << '\n';
      return kBatchWriteFailed;
    }
  }
  return 0;
}


// A status line on `err` for a problem found in a replayed project.
int ProjectProblem(std::ostream& err, const std::string& problem) {
  err << "kardelo-batch: " << problem << '\n';
  return kBatchUsageError;
}

// Puts the settings given beside --project over the project's (every one
// but the model's, which needs the calculated variogram for its defaults).
// An empty text, or why the settings cannot be run.
std::string OverrideProject(const BatchOptions& options, Project& project) {
  const auto given = [&](const char* name) { return options.Given.count(name) > 0; };
  ProjectColumn* columns[] = {&project.Import.X, &project.Import.Y, &project.Import.Value};
  for (const int i : {0, 1, 2}) {
    if (!options.Columns[i]) continue;
    if (project.Data.Layout == ProjectLayout::Classic) return "--x, --y and --z choose columns of a table; the project's data file is read as x, y and z lines";
    const std::string& text = *options.Columns[i];
    const bool number = std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }) && text.size() < 10;
    *columns[i] = number ? ProjectColumn{"", static_cast<std::size_t>(std::stoul(text))} : ProjectColumn{text, 0};
    if (number && columns[i]->Number == 0) return "the columns are numbered from 1";
  }
  if (given("--missing")) project.Import.MissingCodes = options.MissingCodes;
  if (given("--delimiter")) project.Import.Separator = options.Separator;
  if (given("--decimal")) project.Import.Decimal = options.Decimal;
  if (options.ParameterGiven) project.Description = options.Parameter;

  ProjectVariogram& variogram = project.Variogram;
  if (options.Bin || options.Max) {
    if (!variogram.Calculated && !(options.Bin && options.Max)) return "the project was saved before a calculation: give both --bin and --max";
    variogram.Calculated = true;
    if (options.Bin) variogram.BinWidth = *options.Bin;
    if (options.Max) variogram.MaxDistance = *options.Max;
    // A maximum confirmed for another width is rounded up to whole classes of this one.
    variogram.MaxDistance = AdjustBinSettings(variogram.BinWidth, variogram.MaxDistance).MaxDistance;
  }
  if (!variogram.Calculated) return "the project was saved before a calculation: give --bin and --max to calculate it";
  const BinSettings settings = AdjustBinSettings(variogram.BinWidth, variogram.MaxDistance);
  if (settings.BinCount > kMaxBinCount || settings.BinCount == 0) {
    return "these settings give " + (settings.BinCount == 0 ? std::string("no") : "more than " + std::to_string(kMaxBinCount)) +
           " distance classes";
  }
  if (given("--direction")) variogram.Options.Azimuths = options.Variogram.Azimuths;
  if (given("--tolerance")) variogram.Options.Tolerance = options.Variogram.Tolerance;
  if (given("--bandwidth")) variogram.Options.Bandwidth = options.Variogram.Bandwidth;
  if (given("--estimator")) variogram.Options.Estimate = options.Variogram.Estimate;
  std::string problem = CheckVariogramOptions(variogram.Options);
  if (problem.empty()) problem = RepeatedDirection(variogram.Options);
  if (!problem.empty()) return AsOptionLine(problem);
  NormaliseAzimuths(variogram.Options);

  if (given("--transform") || given("--indicator")) project.Prepare.Transform = options.Prepare.Transform;
  if (given("--trend")) project.Prepare.Trend = options.Prepare.Trend;
  if (given("--exclude")) {
    if (options.Exclude.Count() > kMaxProjectMaskedLines) {
      return "--exclude names more than " + std::to_string(kMaxProjectMaskedLines) + " lines, more than a project keeps";
    }
    project.MaskedLines.clear();
    for (const LineRange& range : options.Exclude.Ranges) {
      for (std::int64_t line = range.First; line <= range.Last; ++line) project.MaskedLines.push_back(line);
    }
  }
  if (options.ModelName) {
    // Held values belong to the model they were held in.
    project.Fit.Holds = ParameterHolds{};
    project.Fit.FitAnisotropy = false;
  }
  if (options.Fit) {
    if (options.FitWeightsGiven) project.Fit.Weights = *options.Fit;
    if (options.MinPairs) project.Fit.MinPairs = static_cast<std::int64_t>(*options.MinPairs);
    if (options.Anisotropy) project.Fit.FitAnisotropy = true;
    if (options.RangeMax) project.Fit.Holds.RangeMax = options.RangeMax;
  }
  if (given("--neighbours") || given("--radius")) project.CrossValidation.Neighbours = options.CvNeighbourhood;
  if (given("--company")) project.Report.Company = options.Company;
  if (given("--address")) project.Report.Address = options.Address;
  if (given("--header-project")) project.Report.Project = options.Project;
  if (options.NoLogo) project.Report.Logo = false;
  if (given("--page")) project.Report.Paper = PaperOfPage(options.Page);
  return {};
}

// The model given beside --project, over the project's: a classic model with
// the program's defaults for what is omitted, or nested structures whole.
void OverrideModel(const BatchOptions& options, AnalysisState& state) {
  if (options.Structures.size() > 1) {
    VariogramModel given{options.Nugget.value_or(0.0), {}, std::nullopt};
    for (std::size_t i = 0; i < options.Structures.size(); ++i) {
      given.Structures.push_back({options.Structures[i], i < options.Sills.size() ? options.Sills[i] : 0.0,
                                  i < options.Ranges.size() ? options.Ranges[i] : 0.0, std::nullopt});
    }
    state.Structures = given;
    state.ModelName = options.Structures.front();
    EvaluateModelCurve(state);
    return;
  }
  state.Structures.reset();
  ApplyModel(state, *options.ModelName, options);
}

// Fits the model of a replayed project again (--fit beside --project), as
// Fit Model would: a nested or anisotropic model by the global search with
// the project's holds, a classic one by FitModel. Adds the fit's block; the
// status (kBatchFitFailed when nothing was found).
int RefitProject(const Project& project, AnalysisState& state, std::vector<OutputBlock>& blocks, std::ostream& err) {
  const Weighting weighting = project.Fit.Weights;
  if (state.Structures || project.Fit.FitAnisotropy) {
    const VariogramModel shape = state.CurrentModel();
    NestedFitOptions base;
    base.Weights = weighting;
    base.MinPairs = project.Fit.MinPairs;
    base.FitAnisotropy = project.Fit.FitAnisotropy;
    const NestedFitResult fit = FitNestedModel(state.Result, shape, WithHolds(base, shape, project.Fit.Holds));
    if (!fit.Note.empty()) err << "kardelo-batch: " << StructureNames(shape) << ": " << fit.Note << '\n';
    blocks.push_back(TextBlock("fit", NestedFitCsv(fit, shape, weighting)));
    if (!fit.Ok) {
      err << "kardelo-batch: the fit found no parameters\n";
      return kBatchFitFailed;
    }
    err << "kardelo-batch: " << SearchLine(fit) << '\n';
    ApplyNestedFit(state, fit, weighting, project.Fit.FitAnisotropy);
    return 0;
  }
  FitOptions fit_options;
  fit_options.Weights = weighting;
  fit_options.MinPairs = project.Fit.MinPairs;
  const FitResult fit = FitModel(state.Result, state.ModelName, fit_options);
  if (!fit.Note.empty()) err << "kardelo-batch: " << ModelNameText(state.ModelName) << ": " << fit.Note << '\n';
  blocks.push_back(TextBlock("fit", FitsCsv({fit}, weighting)));
  if (!fit.Ok) {
    err << "kardelo-batch: the fit found no parameters\n";
    return kBatchFitFailed;
  }
  ApplyFit(state, RoundedFit(state.Result, fit, fit_options), weighting);
  return 0;
}

// Replays the study of --project: reads the project and its data file
// (checked against what was saved), applies every setting and those given
// beside it, calculates as the window does, and writes what was asked for.
int RunProject(const BatchOptions& options, std::ostream& out, const CheckedStreamBuf& checked, std::ostream& err, bool progressOnErr,
               const BatchReportWriter& reportWriter, Stage& stage) {
  stage.Doing = "reading the project " + *options.ProjectFile;
  Outcome<Project> read = ReadProjectFile(*options.ProjectFile);
  if (!read) return ProjectProblem(err, read.Problem);
  Project project = std::move(*read);
  if (std::string problem = OverrideProject(options, project); !problem.empty()) return ProjectProblem(err, problem);
  if (options.SaveProject) {
    if (std::string problem = SaveProjectProblem(*options.SaveProject, project.Data.Path); !problem.empty()) return ProjectProblem(err, problem);
  }
  if (options.Report || options.Graph) {
    if (const std::string problem = ReportRoomProblem(); !problem.empty()) return ProjectProblem(err, problem);
  }

  stage.Doing = "reading " + project.Data.Path;
  const ProjectDataRead data = ReadProjectData(project, options.AcceptChangedData);
  if (!data.Data) {
    const bool changed = data.Difference == DataDifference::Changed;
    return ProjectProblem(err, data.Message + (changed ? " Nothing was written; --accept-changed-data runs the project on it as it is now." : " Nothing was written."));
  }
  if (data.Difference == DataDifference::Changed) err << "kardelo-batch: " << data.Message << " (--accept-changed-data: run on it as it is now)\n";
  if (data.Data->Selection.Samples->empty()) return ProjectProblem(err, "no point read from \"" + data.Data->Source->Name + "\"");

  AnalysisState state;
  if (std::string problem = ApplyProjectData(project, *data.Data, state); !problem.empty()) return ProjectProblem(err, problem);
  if (state.MaskedLines.size() < project.MaskedLines.size()) {
    err << "kardelo-batch: " << Counted(project.MaskedLines.size() - state.MaskedLines.size(), "masked line holds", "masked lines hold")
        << " no point of the data file\n";
  }
  Progress progress;
  if (progressOnErr) {
    progress = [&err](double remaining) {
      err << "\rCalculating - Estimated time remaining: " << FormatNumber(remaining, NumberPattern::MinutesSeconds) << "  "
          << std::flush;
    };
  }
  stage.Doing = "the variogram of " + Counted(state.IncludedPoints()->size(), "point", "points");
  const std::string calculated = CalculateShownVariogram(state, *ProjectBinGrid(project), progress);
  if (progressOnErr) err << "\r" << std::string(50, ' ') << "\r" << std::flush;
  if (!calculated.empty()) return ProjectProblem(err, calculated);
  for (const std::string& note : state.Result.Notes) err << "kardelo-batch: " << note << '\n';
  ApplyProjectModel(project, state);
  if (options.ModelName) OverrideModel(options, state);

  std::vector<OutputBlock> blocks = {{"table", [&](std::ostream& to) { WriteResultsCsv(state.Result, to); }}};
  int status = 0;
  if (options.Fit) {
    if (!state.Structures && state.ModelName == Model::Unknown) return ProjectProblem(err, "the project has no model to fit: give --model");
    status = RefitProject(project, state, blocks, err);
  }
  const bool has_model = state.Structures || state.ModelName != Model::Unknown;
  if (status == 0 && has_model) {
    blocks.push_back(state.Structures ? TextBlock("curve", NestedCurveCsv(*state.Structures, state.Result)) : TextBlock("curve", CurveCsv(state)));
  }
  if (options.Export && status == 0) {
    if (!has_model) return ProjectProblem(err, "--export-model needs a model, and the project has none: give --model");
    const Outcome<std::string> text = ExportModel(state.CurrentModel(), *options.Export);
    if (!text) return ProjectProblem(err, "--export-model " + std::string(ExportToolName(*options.Export)) + ": " + MessageLine(text.Problem));
    blocks.push_back(TextBlock("model", *text, ExportExtension(*options.Export)));
  }
  // The window's report shows the cross-validation of the current model:
  // a project saved with one runs it for its report too (a model given or
  // fitted anew is another model, which that run did not validate).
  const bool cv_for_report = project.CrossValidation.Run && options.Report && !options.ModelName && !options.Fit;
  if ((options.CrossValidate || cv_for_report) && status == 0) {
    if (!has_model) return ProjectProblem(err, "--cv needs a model, and the project has none: give --model");
    const SharedSamples samples = state.AnalysedSamples();
    stage.Doing = "the cross-validation of " + Counted(samples->size(), "point", "points");
    const Neighbourhood& neighbours = project.CrossValidation.Neighbours;
    if (const std::string problem = CrossValidationCostProblem(*samples, neighbours); !problem.empty()) {
      return ProjectProblem(err, problem + " Give --neighbours N (for example --neighbours 32) to krige each point from its N nearest points only.");
    }
    Outcome<CrossValidation> cv = CrossValidate(*samples, state.CurrentModel(), neighbours, {}, progress);
    if (progressOnErr) err << "\r" << std::string(50, ' ') << "\r" << std::flush;
    if (!cv) return ProjectProblem(err, cv.Problem);
    state.LastCrossValidation = CrossValidationRecord{state.CurrentModel(), neighbours, std::move(*cv)};
    const CrossValidation& validation = state.LastCrossValidation->Results;
    if (options.CrossValidate) {
      blocks.push_back({"cv", [&validation](std::ostream& to) { WriteCrossValidationCsv(validation, to); }});
      blocks.push_back(TextBlock("cv_summary", CrossValidationSummaryCsv(validation.Summary)));
    }
  }

  const auto to_stdout = [](const std::optional<std::string>& path) { return path && (*path == "-" || *path == "/dev/stdout"); };
  stage.Doing = "writing the results";
  DiscardingBuf nothing;
  CheckedStreamBuf discarding(&nothing);
  std::ostream discarded(&discarding);
  const bool report_to_stdout = to_stdout(options.Report) || to_stdout(options.Graph);
  if (std::string problem = report_to_stdout ? WriteBlocks(blocks, discarded, discarding, options.OutFolder)
                                             : WriteBlocks(blocks, out, checked, options.OutFolder);
      !problem.empty()) {
    err << "kardelo-batch: " << problem << '\n';
    return kBatchWriteFailed;
  }
  if (status != 0) return status;
  if (options.Report || options.Graph) {
    const BatchReportRequest request{options.Report.value_or(""), project.Report.Company, project.Report.Address, project.Report.Project,
                                     project.Report.Logo,         options.Graph.value_or(""), PageOfPaper(project.Report.Paper)};
    if (!out.flush() || checked.Failed()) {
      err << "kardelo-batch: cannot write the results: " << checked.Reason() << '\n';
      return kBatchWriteFailed;
    }
    stage.Doing = "the report";
    if (const std::string problem = reportWriter(state, request); !problem.empty()) {
      err << "kardelo-batch: " << problem << '\n';
      return kBatchWriteFailed;
    }
  }
  if (options.SaveProject) {
    stage.Doing = "the project";
    Project saved = CaptureProject(state);
    saved.Data.Size = data.Data->Stamp.Size;
    saved.Data.Sha256 = data.Data->Stamp.Sha256;
    saved.Import.Separator = project.Import.Separator;
    if (project.Import.Decimal != DecimalMark::Detect) saved.Import.Decimal = project.Import.Decimal;
    saved.Fit.Weights = project.Fit.Weights;
    saved.Fit.MinPairs = project.Fit.MinPairs;
    if (!state.LastCrossValidation) saved.CrossValidation = project.CrossValidation;
    saved.Report = project.Report;
    if (std::string problem = WriteProjectFile(*options.SaveProject, saved); !problem.empty()) {
      err << "kardelo-batch: --save-project: " << problem << '\n';
      return kBatchWriteFailed;
    }
  }
  return 0;
}
}  // namespace

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressOnErr,
             const BatchReportWriter& reportWriter) {
  BatchOptions options;
  if (std::string problem = ParseOptions(args, options); !problem.empty()) {
    err << "kardelo-batch: " << problem << '\n';
    return kBatchUsageError;
  }
  // Everything written to `out` goes through a buffer that keeps the
  // system's reason for the first write it could not complete.
  CheckedStreamBuf checked(out.rdbuf());
  std::ostream results(&checked);
  // The status of a run, or kBatchWriteFailed with the reason when the
  // results were not all written.
  // Said once: a run that failed to write has said why.
  const auto finish = [&](int status) {
    results.flush();
    if ((!checked.Failed() && results) || status == kBatchWriteFailed) return status;
    err << "kardelo-batch: cannot write the results: " << checked.Reason() << '\n';
    return status == 0 || status == kBatchFitFailed ? kBatchWriteFailed : status;
  };
  if (options.Version) {
    results << "kardelo-batch " << kVersion << '\n';
    return finish(0);
  }
  if (options.Help) {
    results << kUsage;
    return finish(0);
  }
  if ((options.Report || options.Graph) && !reportWriter) {
    err << "kardelo-batch: this build cannot write reports or graphs\n";
    return kBatchUsageError;
  }
  Stage stage;
  try {
    if (options.ProjectFile) return finish(RunProject(options, results, checked, err, progressOnErr, reportWriter, stage));
    return finish(RunAnalysis(options, results, checked, err, progressOnErr, reportWriter, stage));
  } catch (const std::bad_alloc&) {
    results.flush();
    if (progressOnErr) err << "\r" << std::string(50, ' ') << "\r";
    err << "kardelo-batch: there is not enough memory for " << stage.Doing << '\n';
    return kBatchUsageError;
  }
}

}  // namespace kardelo
