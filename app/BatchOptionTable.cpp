/*
 * Holds the program's options in one table and serves both the help text and the command-line
 * parser from it, so that the two share names and order. The constructor of OptionTexts registers
 * the rows with CLI11 and binds them to the object's own storage. The parser fills that storage
 * when it reads the command line, so the readers Given, Text, Values and FirstRefused have
 * something to tell only after that. UsageText needs no parser: it strings the rows' help together
 * between a fixed head and a fixed tail. Only the constructor writes to the shared maps here; the
 * readers are const.
 */
#include "app/BatchOptionTable.h"

#include <CLI/CLI.hpp>

#include <iterator>

namespace kardelo::batch {
namespace {

// The head of the help text. Adjacent literals join into one with nothing between them, so each
// line has to carry its own \n, and nothing here wraps or indents the text later: breaks and
// columns are as typed. The usage lines are written by hand and not built from kOptions, so an
// option added to the table shows up in the list below but stays out of the synopsis until it is
// added here too. The last empty line sets the text apart from the first option's paragraph.
constexpr std::string_view kSynopsis =
    "Usage: kardelo-batch FILE --bin W --max D [--points]\n"
        "                     [--x COL --y COL --z COL[,COL...] [--pseudo-cross]]\n"
        "                     [--elevation COL [--hole COL [--pairs all|downhole|between]]]\n"
        "                     [--missing CODE,...]\n"
        "                     [--delimiter tab|comma|semicolon|space] [--decimal comma|point]\n"
        "                     [--model NAME [--nugget N] [--sill S] [--range A]]\n"
        "                     [--direction A1[/D1],A2[/D2],... [--tolerance T] [--bandwidth B]\n"
        "                     [--dip-tolerance T] [--vertical-bandwidth B]]\n"
        "                     [--estimator classical|cressie]\n"
        "                     [--fit [WEIGHTS] | --fit-all [WEIGHTS]] [--report FILE.pdf]\n"
        "                     [--hold NAME=V,...] [--range-max R]\n"
        "                     [--graph FILE.png|FILE.svg|FILE.pdf]\n"
        "                     [--anisotropy [--downhole-nugget]] [--export-model gstat|gslib|gstools]\n"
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
        "\n";

// The tail of the help text, after the last option. It opens with an empty line because the
// table's last paragraph ends with just its own line break. This is wording only: a kernel name or
// an exit status changed here changes what the user is told and not what the program does, so both
// have to be kept in step by hand with the code that acts on them.
constexpr std::string_view kNotes =
    "\n"
        "Numbers are written with 17 significant digits and \".\" as decimal point.\n"
        "KARDELO_KERNEL=scalar|sse2|avx2|avx512 picks the pair kernel (the result is\n"
        "the same with each); one this processor lacks is refused.\n"
        "Exit status: 0 on success; 1 when the results or the report could not be\n"
        "written whole; 2 on bad options, an unreadable file or settings that cannot\n"
        "be calculated, and on a damaged or newer project or a data file that moved\n"
        "or changed since its project was saved; 3 when a fit that was asked for\n"
        "found no parameters.\n";

// A row gives the option's name, how it is parsed, the modes it may not go with (joined by |) and
// its help. One new row is enough to have an option parsed, described and checked by FirstRefused.
// Order matters twice: it is the order of the help and the order in which FirstRefused looks.
// Mode::Points | Mode::Cloud on --estimator, for instance, leaves it free to go with --map.
// Mode::None only means that FirstRefused passes the option over; what an option needs beside it,
// as --hole needs --elevation, has no field here and stands in its help alone.
constexpr OptionSpec kOptions[] = {
    {"--bin", OptionKind::Value, Mode::None,
     "  --bin W        width of a distance class (> 0)\n"},
    {"--max", OptionKind::Value, Mode::None,
     "  --max D        maximum distance (> 0); rounded up to the fewest whole\n"
        "                 classes that cover it, e.g. --bin 10 --max 95 gives 10\n"
        "                 classes to 100, --bin 2.5 --max 5 two\n"},
    {"--points", OptionKind::Flag, Mode::None,
     "  --points       print the points as read, sorted by x (x,y,z), instead, to\n"
        "                 check how a file was understood; --bin and --max not needed,\n"
        "                 and no analysis option may be given with it; for a table\n"
        "                 a fourth column, line, gives the file line of each point\n"},
    {"--x", OptionKind::Value, Mode::None,
     "  --x COL, --y COL, --z COL\n"
        "                 the columns of a table taken as x, y and the value: a name\n"
        "                 (in any case) or a number from 1; by default the columns\n"
        "                 named x/y, east/north, easting/northing, lon/lat or\n"
        "                 x_coord/y_coord, else the first two numeric columns, and\n"
        "                 for the value the first other numeric column (R's row\n"
        "                 names and a column named id are never taken by default)\n"},
    {"--y", OptionKind::Value, Mode::None,
     ""},
    {"--z", OptionKind::Value, Mode::None,
     ""},
    {"--z", OptionKind::Paragraph, Mode::None,
     "  --z A,B,...    several variables (names or numbers): the table then lists\n"
        "                 every direct and cross-variogram, as CSV\n"
        "                 first,second,bin,pairs,mean_distance,semivariance (see\n"
        "                 SEVERAL VARIABLES in the README); a point is read when it\n"
        "                 has x, y and any of them\n"},
    {"--pseudo-cross", OptionKind::Flag, Mode::Points | Mode::Map | Mode::Cloud,
     "  --pseudo-cross with several variables: pseudo-cross-variograms (each\n"
        "                 variable's residual from its mean at one point against the\n"
        "                 other's at the other point), for variables seldom or never\n"
        "                 measured at the same points\n"},
    {"--lmc-scaling", OptionKind::Value, Mode::Points | Mode::Map | Mode::Cloud,
     "  --lmc-scaling raw|standardised\n"
        "                 with several variables and --fit: how the variograms count\n"
        "                 in the coregionalization's sum of squares: raw (the\n"
        "                 default, in the data's units, as gstat's fit.lmc) or\n"
        "                 standardised (each divided by the product of its variables'\n"
        "                 variances, so that every variable counts alike)\n"},
    {"--elevation", OptionKind::Value, Mode::None,
     "  --elevation COL\n"
        "                 the column of a table taken as each point's elevation, as\n"
        "                 --x takes x: the points then lie in 3-D and every distance\n"
        "                 is 3-D. Elevation is up, in the units of x and y: a column\n"
        "                 of depths below a collar is no elevation (take the collar's\n"
        "                 elevation less the depth). Never chosen by default; a row\n"
        "                 without an elevation is skipped. A trend is then in x, y\n"
        "                 and z, cells are cuboids (--declus-vertical), several --z\n"
        "                 fit an isotropic coregionalization; polygonal\n"
        "                 declustering refuses it\n"},
    {"--hole", OptionKind::Value, Mode::None,
     "  --hole COL     with --elevation: the column naming each point's drillhole\n"
        "                 (text or numbers, \"DH-001\"); a row without one is skipped\n"},
    {"--pairs", OptionKind::Value, Mode::Points,
     "  --pairs all|downhole|between\n"
        "                 with --hole: the pairs of the table, all of them (the\n"
        "                 default), those of two points of the same hole (the\n"
        "                 downhole variogram, at their 3-D distance) or those of two\n"
        "                 points of different holes; with all, the graph and the\n"
        "                 report draw the downhole and between-holes series beside\n"
        "                 the variogram (the table stays the chosen pairs')\n"},
    {"--missing", OptionKind::Value, Mode::None,
     "  --missing CODE,...\n"
        "                 numbers that mean a missing value, e.g. -999,-99 (empty\n"
        "                 fields, NA and NaN always do): a row whose x, y or value is\n"
        "                 missing is skipped, and counted on standard error\n"},
    {"--delimiter", OptionKind::Value, Mode::None,
     "  --delimiter tab|comma|semicolon|space\n"
        "                 read the file as a table with this delimiter (space: runs\n"
        "                 of spaces and tabs) instead of finding it\n"},
    {"--decimal", OptionKind::Value, Mode::None,
     "  --decimal comma|point\n"
        "                 the decimal mark of the file's numbers: comma (the file is\n"
        "                 then read as a table, never split at commas) or point (a\n"
        "                 comma between groups of three digits then separates\n"
        "                 thousands: 181,072.5); without it a table with semicolons\n"
        "                 or tabs has decimal commas when none of its numbers has a\n"
        "                 point, and one whose commas could be either (181,072,\n"
        "                 1,022) is refused until this option says which\n"},
    {"--model", OptionKind::Value, Mode::Points | Mode::Map | Mode::Cloud,
     "  --model NAME   Spherical, Exponential, Gaussian, Power or Linear (in any\n"
        "                 case; gstat's Sph, Exp and Gau too): adds the 101-point\n"
        "                 model curve after the table, after an empty line, as\n"
        "                 distance,model rows\n"},
    {"--nugget", OptionKind::Value, Mode::Points | Mode::Map | Mode::Cloud,
     "  --nugget N, --sill S, --range A\n"
        "                 model parameters; an omitted one takes the program's\n"
        "                 default (nugget 0, range half the maximum distance, sill\n"
        "                 the mean semivariance of the upper half of the classes)\n"},
    {"--sill", OptionKind::Value, Mode::Points | Mode::Map | Mode::Cloud,
     ""},
    {"--range", OptionKind::Value, Mode::Points | Mode::Map | Mode::Cloud,
     ""},
    {"--report", OptionKind::Value, Mode::Points | Mode::Map | Mode::Cloud,
     "  --report FILE.pdf\n"
        "                 also write the one-page variogram report as a PDF, with the\n"
        "                 model of --model (Spherical with the defaults when omitted);\n"
        "                 FILE may also be a pipe or a device; - (or /dev/stdout)\n"
        "                 writes the PDF to standard output, and the CSV is left out\n"},
    {"--parameter", OptionKind::Value, Mode::Points | Mode::Cloud,
     "  --parameter TEXT, --company TEXT, --address TEXT, --project TEXT\n"
        "                 texts of the report: the analysed parameter (\"Unknown\" when\n"
        "                 omitted) and the header lines\n"},
    {"--company", OptionKind::Value, Mode::Points | Mode::Map | Mode::Cloud,
     ""},
    {"--address", OptionKind::Value, Mode::Points | Mode::Map | Mode::Cloud,
     ""},
    {"--no-logo", OptionKind::Flag, Mode::Points | Mode::Map | Mode::Cloud,
     "  --no-logo      leave the logo off the report\n"},
    {"--page", OptionKind::Value, Mode::Points | Mode::Map | Mode::Cloud,
     "  --page a4|letter\n"
        "                 the report's paper (default: letter where the locale's\n"
        "                 measurement system is US, otherwise A4)\n"},
    {"--graph", OptionKind::Value, Mode::Points | Mode::Map | Mode::Cloud,
     "  --graph FILE   also write the graph, as Save Graph As writes it: the\n"
        "                 plot with its axis titles, the model curve of the report,\n"
        "                 --parameter's text as its caption and the directions and\n"
        "                 estimator when they are not the defaults; PNG, SVG or PDF\n"
        "                 by the name's suffix (PNG for any other); - writes a PNG to\n"
        "                 standard output, and the CSV is left out\n"},
    {"--fit", OptionKind::OptionalValue, Mode::Points | Mode::Map | Mode::Cloud,
     "  --fit [WEIGHTS] fit the model of --model by least squares: WEIGHTS is\n"
        "                 npairs/h2 (pairs over squared distance, the default),\n"
        "                 npairs, ols or cressie; after the table, an empty line and\n"
        "                 model,nugget,sill,range,weighting,weighted_ss\n"
        "                 (sill empty for Power and Linear, whose range is the shape)\n"},
    {"--fit-all", OptionKind::OptionalValue, Mode::Points | Mode::Map | Mode::Cloud,
     "  --fit-all [WEIGHTS]\n"
        "                 fit all five models, one row each (the best is reported),\n"
        "                 with the weighting given here or to --fit\n"},
    {"--model", OptionKind::Paragraph, Mode::None,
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
        "                 when isotropic; then the fitted curve\n"},
    {"--anisotropy", OptionKind::Flag, Mode::Points | Mode::Map | Mode::Cloud,
     "  --anisotropy   with --direction and --fit: fit one geometric anisotropy\n"
        "                 (major azimuth, degrees clockwise from north, and ratio\n"
        "                 minor/major range in (0, 1]) shared by the structures, to\n"
        "                 every direction's bins at once; output as for A+B, and a\n"
        "                 curve per direction (direction,distance,model). Two\n"
        "                 directions cannot tell the azimuth from the ratio: hold\n"
        "                 one of them with --hold (azimuth=D, say). With\n"
        "                 --elevation, one 3-D anisotropy (GSLIB's ang1, ang2, ang3,\n"
        "                 anis1, anis2) fitted to the directions A/D; the block is\n"
        "                 structure,model,partial_sill,range,ang1,ang2,ang3,anis1,\n"
        "                 anis2,weighting,weighted_ss and the curve is\n"
        "                 direction,distance,model with direction A/D. What the\n"
        "                 directions cannot tell is held (at --hold's value, or 0\n"
        "                 for an angle and 1 for a ratio) and standard error says so.\n"
        "                 With several variables in --z: one anisotropy shared by\n"
        "                 every structure and variable, fitted to every direct and\n"
        "                 cross-variogram of every direction; angle,ratio follow\n"
        "                 range in the block and the curve is\n"
        "                 direction,first,second,distance,model\n"},
    {"--downhole-nugget", OptionKind::Flag, Mode::Points | Mode::Map | Mode::Cloud,
     "  --downhole-nugget\n"
        "                 with --hole, --anisotropy and --fit: take the nugget from\n"
        "                 the downhole variogram (pairs within holes, all\n"
        "                 directions), fitted with the structures of --model, and\n"
        "                 hold it in the 3-D fit\n"},
    {"--export-model", OptionKind::Value, Mode::Points | Mode::Map | Mode::Cloud,
     "  --export-model gstat|gslib|gstools\n"
        "                 add the model of the curve as the last block, in that\n"
        "                 tool's terms: one R expression (vgm), the variogram lines\n"
        "                 of a GSLIB parameter file, or GSTools Python code; --out\n"
        "                 writes it to model.R, model.par or model.py\n"},
    {"--fix-nugget", OptionKind::Value, Mode::Points | Mode::Map | Mode::Cloud,
     "  --fix-nugget V hold the nugget at V while fitting\n"},
    {"--hold", OptionKind::Value, Mode::Points | Mode::Map | Mode::Cloud,
     "  --hold NAME=V,...\n"
        "                 with --fit: hold the values named at V while the rest is\n"
        "                 fitted; names nugget, sill1, range1, sill2, range2, sill3,\n"
        "                 range3 (by the structures of --model) and, with\n"
        "                 --anisotropy, azimuth and ratio (with --elevation: ang1,\n"
        "                 ang2, ang3, anis1 and anis2). The output is the\n"
        "                 structure table of A+B. With several variables in --z:\n"
        "                 range1..range3, azimuth and ratio only\n"},
    {"--range-max", OptionKind::Value, Mode::Points | Mode::Map | Mode::Cloud,
     "  --range-max R  with --fit: fitted ranges stay at most R (held ones may\n"
        "                 exceed it); a nested or anisotropic fit's ranges are at most\n"
        "                 3 times the maximum distance when this is not given, and\n"
        "                 standard error says when a range stopped at its bound\n"},
    {"--min-pairs", OptionKind::Value, Mode::Points | Mode::Map | Mode::Cloud,
     "  --min-pairs N  fit only bins with at least N pairs\n"},
    {"--direction", OptionKind::Value, Mode::Points | Mode::Map,
     "  --direction A1,A2,...\n"
        "                 also bin each direction: azimuths in degrees clockwise\n"
        "                 from north (+y), A and A+180 being the same direction. The\n"
        "                 table gains a first column, direction: the omnidirectional\n"
        "                 rows first (omni), then each direction in the order given\n"},
    {"--direction", OptionKind::Paragraph, Mode::None,
     "  --direction A1/D1,A2/D2,...\n"
        "                 with --elevation: each direction an azimuth A and a dip D,\n"
        "                 degrees from the horizontal, negative down (-90 straight\n"
        "                 down), positive up, as GSLIB's gamv takes it\n"
        "                 (30/0,120/0,0/-90: two horizontal directions and the\n"
        "                 vertical); a plain A is horizontal. The azimuth's tolerance\n"
        "                 and bandwidth hold at every dip: a steep direction wants\n"
        "                 --tolerance 90. A dip other than 0 needs --elevation\n"},
    {"--tolerance", OptionKind::Value, Mode::Points | Mode::Map,
     "  --tolerance T  angular tolerance of a direction in degrees, greater than 0\n"
        "                 and at most 90 (default 22.5): a pair belongs to direction\n"
        "                 A when the angle between its axis and A is at most T; a\n"
        "                 pair at distance 0 belongs to every direction\n"},
    {"--bandwidth", OptionKind::Value, Mode::Points | Mode::Map,
     "  --bandwidth B  also at most B from the line through A (default: no limit);\n"
        "                 in 3-D, horizontally, as GSLIB's gamv\n"},
    {"--dip-tolerance", OptionKind::Value, Mode::Points | Mode::Map,
     "  --dip-tolerance T, --vertical-bandwidth B\n"
        "                 with --elevation and --direction: the tolerance of the dip\n"
        "                 in degrees, greater than 0 and at most 90 (default: that\n"
        "                 of --tolerance), and the vertical bandwidth (default: no\n"
        "                 limit), as GSLIB's gamv takes them\n"},
    {"--vertical-bandwidth", OptionKind::Value, Mode::Points | Mode::Map,
     ""},
    {"--estimator", OptionKind::Value, Mode::Points | Mode::Cloud,
     "  --estimator classical|cressie\n"
        "                 semivariance of a class of n pairs with differences dz:\n"
        "                 classical sum(dz^2) / 2n (the default), or cressie, the\n"
        "                 robust 0.5 (sum(|dz|^0.5) / n)^4 / (0.457 + 0.494 / n)\n"},
    {"--transform", OptionKind::Value, Mode::None,
     "  --transform log|log10|nscore\n"
        "                 analyse the natural or base-10 logarithm of z (a value of 0\n"
        "                 or below is refused, naming its line), or its normal scores:\n"
        "                 Phi^-1 of each value's cumulative probability, the middle\n"
        "                 of its step in the (declustered) distribution, so that equal\n"
        "                 values share one score; with a model whose structures all\n"
        "                 have a sill, a block statistic,value with score_sill and\n"
        "                 back_transformed_variance (the variance of the values that a\n"
        "                 Gaussian score of that variance takes back to) follows the\n"
        "                 curve\n"},
    {"--back-transform", OptionKind::Flag, Mode::None,
     "  --back-transform\n"
        "                 with --points and --transform nscore: a last column,\n"
        "                 back_transformed, takes each score back to its value\n"},
    {"--tails", OptionKind::Value, Mode::None,
     "  --tails linear|power:W, --tail-bounds LOW,HIGH\n"
        "                 how the back-transform goes beyond the smallest and largest\n"
        "                 values, as a function of p = Phi(score): to LOW in\n"
        "                 proportion to p, or to its power W (GSLIB's power tails);\n"
        "                 by default linear to the values' range widened by a tenth\n"
        "                 on each side (never below 0 for values of 0 or above)\n"},
    {"--tail-bounds", OptionKind::Value, Mode::None,
     ""},
    {"--stats", OptionKind::Flag, Mode::None,
     "  --stats        print the summary of the values the analysis takes (as\n"
        "                 read, less --exclude, transformed and detrended as asked)\n"
        "                 as statistic,value rows: count, mean, variance (n - 1),\n"
        "                 std_dev, cv, skewness (m3 / m2^1.5), minimum, q1, median,\n"
        "                 q3 (R's type 7) and maximum, then with --declus\n"
        "                 declustered_mean, declustered_variance (weighted, divided by\n"
        "                 the sum of the weights) and, for cells, cell_size. Without\n"
        "                 --bin and --max only the values' blocks are printed; with\n"
        "                 them, these blocks come before the variogram's\n"},
    {"--histogram", OptionKind::Value, Mode::None,
     "  --histogram N|auto\n"
        "                 print lower,upper,count,weight rows of N bins of equal width\n"
        "                 from the minimum to the maximum (auto: Sturges' rule,\n"
        "                 ceil(log2 n) + 1); a bin holds lower <= z < upper, the last\n"
        "                 also its upper edge; weight is its share of the total weight\n"},
    {"--histogram-log", OptionKind::Flag, Mode::None,
     "  --histogram-log\n"
        "                 bins of equal width in log10(z); values must be above 0\n"},
    {"--declus", OptionKind::Value, Mode::None,
     "  --declus SIZE|auto|polygon\n"
        "                 declustering weights for the statistics, the histogram and\n"
        "                 the normal scores: cell declustering with square cells of\n"
        "                 side SIZE, each sample weighing 1 / (samples in its cell),\n"
        "                 averaged over origins shifted by SIZE / origins (GSLIB's\n"
        "                 declus); auto takes the size of the extreme declustered\n"
        "                 mean over a range of sizes and prints that curve first as\n"
        "                 cell_size,declustered_mean rows; polygon weighs each sample\n"
        "                 by the area nearer to it than to any other, within the\n"
        "                 points' bounding rectangle. Standard error says the choice.\n"
        "                 With --elevation the cells are cuboids (see\n"
        "                 --declus-vertical), and polygon is refused\n"},
    {"--declus-pick", OptionKind::Value, Mode::None,
     "  --declus-pick minimum|maximum\n"
        "                 with auto: the minimum mean (the default; the rich zones\n"
        "                 were sampled densely) or the maximum (the poor ones were)\n"},
    {"--declus-sizes", OptionKind::Value, Mode::None,
     "  --declus-sizes SMALLEST,LARGEST,COUNT\n"
        "                 with auto: the sizes tried (default 25 from L / 50 to L / 2,\n"
        "                 L the larger side of the points' bounding rectangle)\n"},
    {"--declus-origins", OptionKind::Value, Mode::None,
     "  --declus-origins N\n"
        "                 origins averaged for cells, 1 to 100 (default 5)\n"},
    {"--declus-vertical", OptionKind::Value, Mode::None,
     "  --declus-vertical FACTOR\n"
        "                 with --elevation: cells FACTOR times as high as wide (GSLIB\n"
        "                 declus's anisotropy factor; default 1, cubes); auto keeps\n"
        "                 the factor for every size it tries\n"},
    {"--declus-region", OptionKind::Value, Mode::None,
     "  --declus-region XMIN,YMIN,XMAX,YMAX\n"
        "                 with polygon: the rectangle the polygons fill instead\n"},
    {"--weights-out", OptionKind::Value, Mode::None,
     "  --weights-out FILE\n"
        "                 write the weights (mean 1) as line,x,y,z,weight rows in\n"
        "                 the order of the file's lines (line,x,y,elevation,z,weight\n"
        "                 with --elevation)\n"},
    {"--indicator", OptionKind::Value, Mode::None,
     "  --indicator T  analyse the indicator of z below T: 1 where z < T, else 0\n"},
    {"--trend", OptionKind::Value, Mode::None,
     "  --trend linear|quadratic\n"
        "                 fit a trend in x and y (1, x, y; quadratic adds x^2, x y,\n"
        "                 y^2) to the (transformed) values by least squares and analyse\n"
        "                 the residuals; the trend's equation is written to stderr.\n"
        "                 With --elevation the trend is in x, y and z (1, x, y, z;\n"
        "                 quadratic adds x^2, y^2, z^2, x y, x z, y z); points all at\n"
        "                 one elevation are refused.\n"
        "                 With --points, the points are listed with these values\n"},
    {"--cv", OptionKind::Flag, Mode::Map | Mode::Cloud,
     "  --cv           cross-validate the model of --model (or the fit): krige each\n"
        "                 point from the others by ordinary kriging; after the other\n"
        "                 blocks, an empty line and line,x,y,observed,predicted,\n"
        "                 variance,zscore, one row per point in file order (line is\n"
        "                 the file line; zscore = (observed - predicted) /\n"
        "                 sqrt(variance)), then an empty line and statistic,value rows\n"
        "                 mean_error, rmse, mean_squared_zscore, mean_zscore and\n"
        "                 correlation (empty when the values do not vary); --out\n"
        "                 writes them to cv.csv and cv_summary.csv. Observed values\n"
        "                 are those analysed (transformed, trend removed). With\n"
        "                 several variables in --z and --model ... --fit: the first\n"
        "                 variable is cokriged (ordinary cokriging with the fitted\n"
        "                 coregionalization) from every variable at the other points,\n"
        "                 one row per point where it is measured. With\n"
        "                 --elevation the points are kriged in 3-D (neighbours by\n"
        "                 3-D distance, the model at the 3-D lag) and an elevation\n"
        "                 column follows y\n"},
    {"--neighbours", OptionKind::Value, Mode::None,
     "  --neighbours N krige each point from its N nearest points only\n"},
    {"--radius", OptionKind::Value, Mode::None,
     "  --radius R     krige each point from the points at most R away only\n"},
    {"--map", OptionKind::Flag, Mode::None,
     "  --map          print the variogram map instead of the table (map.csv with\n"
        "                 --out): CSV dx,dy,pairs,semivariance, one row per cell (a, b),\n"
        "                 a and b from -N to N, centred on the lag (a C, b C); rows\n"
        "                 by dy from N C down to -N C, each by dx from -N C up to N C;\n"
        "                 semivariance empty where a cell has no pairs. Each ordered\n"
        "                 pair of points (every pair once each way) falls in the cell\n"
        "                 of its lag (dx, dy) = (xj - xi, yj - yi): a = dx / C and\n"
        "                 b = dy / C rounded, halves away from zero (GSLIB's rule;\n"
        "                 gstat rounds x halves up and y halves down). Takes\n"
        "                 --estimator; no model, fit, report or direction\n"},
    {"--map-cell", OptionKind::Value, Mode::None,
     "  --map-cell C   width of a map cell (> 0; default: the bin width W)\n"},
    {"--map-lags", OptionKind::Value, Mode::None,
     "  --map-lags N   cells each way from the centre, 1 to 1000 (default: as\n"
        "                 many as reach the maximum distance, D / C)\n"},
    {"--map-min-pairs", OptionKind::Value, Mode::None,
     "  --map-min-pairs N\n"
        "                 leave the semivariance of a cell with fewer than N pairs\n"
        "                 empty (default 1)\n"},
    {"--map-plane", OptionKind::Value, Mode::None,
     "  --map-plane horizontal|section\n"
        "                 with --elevation, the plane of the map: horizontal (every\n"
        "                 pair's lag projected onto the plan, as above; the\n"
        "                 default) or a vertical section along --map-azimuth, whose\n"
        "                 CSV is along,dz,pairs,semivariance: along = dx sin A +\n"
        "                 dy cos A the lag along the azimuth A, dz the vertical\n"
        "                 one (rows from dz = N C down), every pair projected\n"},
    {"--map-azimuth", OptionKind::Value, Mode::None,
     "  --map-azimuth A\n"
        "                 the azimuth of the section, degrees clockwise from north\n"
        "                 (default 0)\n"},
    {"--map-vertical-lag", OptionKind::Value, Mode::None,
     "  --map-vertical-lag V\n"
        "                 height of a section's rows (> 0; default: the cell width\n"
        "                 C): row b holds dz / V rounded as above, centred on dz =\n"
        "                 b V; needs --map-plane section\n"},
    {"--map-thickness", OptionKind::Value, Mode::None,
     "  --map-thickness T\n"
        "                 with --elevation, map only the pairs at most T off the\n"
        "                 map's plane (> 0; default: every pair, projected): |dz|\n"
        "                 <= T in the horizontal plane, |dx cos A - dy sin A| <= T\n"
        "                 across a section\n"},
    {"--cloud", OptionKind::Value, Mode::None,
     "  --cloud K      print the pairs of bin K (1 for the first class) instead of\n"
        "                 the table (cloud.csv with --out): CSV line_i,line_j,distance,\n"
        "                 half_squared_difference, one row per pair of the bin, line_i\n"
        "                 and line_j the two points' 1-based file lines (line_i <\n"
        "                 line_j), rows by line_i, then line_j; with one --direction,\n"
        "                 the pairs of that direction. No model, fit, report, graph,\n"
        "                 cross-validation, map or estimator. With --elevation the\n"
        "                 pairs at their 3-D distance, by --pairs and the\n"
        "                 direction's dip as the table takes them\n"},
    {"--exclude", OptionKind::Value, Mode::None,
     "  --exclude LINES\n"
        "                 leave the points of these 1-based file lines out of every\n"
        "                 analysis (and of --points): a list such as 3,17,42-45;\n"
        "                 lines that hold no point are named on stderr\n"},
    {"--project", OptionKind::Value, Mode::None,  // as the report's line it counts through ReportTextGiven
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
        "                 --tolerance --bandwidth --dip-tolerance --vertical-bandwidth\n"
        "                 --pairs --estimator --transform --indicator\n"
        "                 --trend --exclude (replaces the masked lines) --model\n"
        "                 --nugget --sill --range, --fit [WEIGHTS] (fits the\n"
        "                 project's model again, with --min-pairs --anisotropy\n"
        "                 --range-max), --neighbours --radius, --company --address\n"
        "                 --header-project --no-logo --page. Any other option is\n"
        "                 refused with status 2 (--stats, --histogram, --declus and\n"
        "                 the other values' options run on a sample file). A data file\n"
        "                 that is not where the project says, whose size or SHA-256\n"
        "                 changed, or that lost a column the project takes stops the\n"
        "                 run with status 2 and a message naming what differs, and\n"
        "                 nothing is written; so does a damaged project or one from a\n"
        "                 newer version. With a FILE, --project TEXT is the report's\n"
        "                 project line, as always\n"},
    {"--accept-changed-data", OptionKind::Flag, Mode::None,
     "  --accept-changed-data\n"
        "                 with --project: run on a data file whose bytes changed since\n"
        "                 the project was saved (the difference is named on stderr);\n"
        "                 a moved file or a lost column is never accepted\n"},
    {"--save-project", OptionKind::Value, Mode::None,
     "  --save-project FILE.kardelo\n"
        "                 also write the study of this run as a project file, which\n"
        "                 the window opens (File > Open Project) and --project replays;\n"
        "                 the data file's path is kept relative to the project's folder\n"
        "                 when it lies in it or below. It keeps several --z variables\n"
        "                 (their study runs again whole: variograms, fit, --cv) and a\n"
        "                 3-D anisotropic fit (its five numbers). Not for standard\n"
        "                 input, --points, --map or --cloud\n"},
    {"--header-project", OptionKind::Value, Mode::Points | Mode::Map | Mode::Cloud,
     "  --header-project TEXT\n"
        "                 the report's project line (the same as --project TEXT beside\n"
        "                 a FILE)\n"},
    {"--out", OptionKind::Value, Mode::None,
     "  --out DIR      also write each block of the output to its own CSV file in\n"
        "                 the folder DIR (which must exist): table.csv, fit.csv,\n"
        "                 curve.csv, points.csv, each with its header row, so that\n"
        "                 R's read.csv and pandas read them as they are; files of\n"
        "                 the same names are replaced only when written whole\n"},
    {"--help", OptionKind::Flag, Mode::None,
     "  --help         show this text\n"},
    {"--version", OptionKind::Flag, Mode::None,
     "  --version      show the version\n"},
};

}  // namespace

// Hands out a view of the table, not a copy. The array is constexpr at namespace scope, so the
// span stays valid for the whole run and can be taken even while other globals are being
// initialized. A caller that walks it meets --z, --model and --direction twice, once as a Value
// row and once as a Paragraph; the Value row comes first for all three, so a search by name that
// stops at the first match finds the row that is parsed.
std::span<const OptionSpec> OptionTable() { return kOptions; }

// Builds the whole help text anew at each call from constants alone, so it can be called before
// any parser exists and gives the same text whatever was on the command line. The descriptions go
// straight from the table into the text: the constructor of OptionTexts gives CLI11 none of them,
// so help generated by the library would list the options without their explanations.
std::string UsageText() {
  // A string is made from a string_view only explicitly, hence the parentheses rather than an
  // equals sign. The copy is needed because the rows are appended to it.
  std::string text(kSynopsis);
  // Paragraph rows count here like the others; adding their text is all they are for. A row with
  // an empty help adds nothing, as its option is described in a neighbouring row: the text at
  // --nugget also covers --sill and --range, and the one at --tails also covers --tail-bounds.
  // Moving such a row is harmless to the parser, but moving the row that holds the text moves the
  // description of the whole group.
  for (const OptionSpec& option : kOptions) text += option.Help;
  // The conversion is needed because operator+ between a string and a string_view does not exist
  // before C++26, while += in the loop above takes a view as it is.
  return text + std::string(kNotes);
}

// Registers the table's options with the parser given. CLI11 keeps references to the variables
// bound below and writes to them while parsing, so this object must be alive, and at the same
// place, when the command line is parsed; a copy would not receive the values. app must outlive
// the object too, as Given asks it again later. One app takes one OptionTexts: CLI11 throws when a
// name is added a second time. The positional FILE is not a row of the table and so is not added
// here.
OptionTexts::OptionTexts(CLI::App& app) : app_(app) {
  // The loop goes on adding entries to the maps after CLI11 has taken references to earlier ones.
  // That works only with containers whose elements stay where they are when others are inserted,
  // as those of std::map and std::unordered_map do; a sorted vector in their place would leave the
  // parser writing to old addresses.
  for (const OptionSpec& option : kOptions) {
    // One string serves as the name for CLI11 and as the key of the map, dashes included, so the
    // readers are asked for "--bin" and not for "bin".
    const std::string name(option.Name);
    // The kind decides which map receives the entry, and with it which reader may be asked for the
    // option later. There is no default case: a kind added to the enumeration needs its own case
    // here, or its rows would appear in the help while the parser did not know them, and Given
    // would throw when asked about one.
    switch (option.Kind) {
      // A flag takes no value of its own. Whether it was on the command line is asked through
      // Given, which goes by the parser's count; Text and Values have no entry for it.
      case OptionKind::Flag:
        // Only --help gets a short form. Both spellings belong to one option, so Given("--help")
        // is also true after -h, and the map's key stays the long name. CLI11 gives a new App a
        // help flag of its own under the same two names, and a name cannot be added twice, so that
        // flag has to be removed from app before it is handed to this constructor. The option is
        // then a plain flag: parsing goes on past it, and showing the text is left to whoever asks
        // Given.
        app.add_flag(name == "--help" ? "--help,-h" : name, flags_[name]);
        break;
      // Exactly one value must follow the option, or be joined to it by an equals sign; CLI11
      // reports an error when it is missing. Lists such as --hold nugget=0,range1=50 are one value
      // too, since no delimiter is set for splitting at the commas.
      case OptionKind::Value:
        // The variable is a string even for options that take numbers, so the parser does no
        // conversion: --bin abc passes here as readily as --bin 50. Turning the text into a number
        // and judging its range is up to the reader of Text, which can then word the message
        // itself.
        app.add_option(name, texts_[name]);
        break;
      // For --fit and --fit-all, which mean something with and without a weighting. --fit ols
      // stores ols; in --fit --cv the next word is an option itself, so --fit is given without a
      // weighting and --cv is still read as its own flag.
      case OptionKind::OptionalValue:
        // The variable is a list, so that it can hold no value or one. Left to its default, CLI11
        // would ask for at least one value for a list and go on taking words after the first;
        // expected(0, 1) sets both limits, so that a bare --fit is accepted and a second word
        // after the weighting is not swallowed by the option.
        app.add_option(name, values_[name])->expected(0, 1);
        break;
      // A further paragraph of help on an option that already has a Value row, such as --model A+B
      // beside --model NAME. It must not be registered: its name is already in the parser and
      // CLI11 would throw on the second one, at every start of the program and whatever the user
      // typed. The case is spelled out so that the switch names all the kinds the table uses.
      case OptionKind::Paragraph:
        break;
    }
  }
}

// True when the option was on the command line, with or without a value, by CLI11's own count of
// what it read. Before parsing the count is 0 and the answer is false. This is the way to tell an
// option left out from one given with an empty text, as in --company "", for which Text returns
// the same. The name has to be one the constructor registered, since get_option throws for others;
// for --z, --model and --direction the answer is about the Value row. get_option takes a
// std::string, hence the conversion.
bool OptionTexts::Given(std::string_view name) const { return app_.get_option(std::string(name))->count() > 0; }

// The value as typed, or an empty string when the option was left out: the constructor makes an
// entry for each Value row whether or not the user gives it. Precondition: name is that of a Value
// row; flags, and --fit and --fit-all, have no entry in this map. find is used because operator[]
// would insert and cannot be called in a const method. It is handed the string_view itself, which
// a map with std::string keys accepts only with a transparent comparison. The reference lasts as
// long as this object.
const std::string& OptionTexts::Text(std::string_view name) const { return texts_.find(name)->second; }

// The counterpart of Text for OptionalValue rows, which means --fit and --fit-all; the same
// precondition holds, that name is of a row of that kind. The list is empty when the option was
// left out, so ask Given first to learn whether a fit was asked for, and look here only for the
// weighting that may have come with it.
const std::vector<std::string>& OptionTexts::Values(std::string_view name) const { return values_.find(name)->second; }

// Names an option that was given but does not go with the mode, or nothing when there is none. The
// caller says which mode the run is in; the method does not work it out from --points, --map or
// --cloud. With several offenders the first in the table is named, not the first typed: --points
// --fit --model Gau gives --model, because its row stands above that of --fit. The view returned
// refers to a literal of the table, so it outlives this object and the parser.
std::optional<std::string_view> OptionTexts::FirstRefused(Mode mode) const {
  // A walk over the table rather than over the parser's options, because the modes an option
  // refuses are kept in the table and CLI11 knows nothing of them.
  for (const OptionSpec& option : kOptions) {
    // Paragraph rows are left out because they share their name with a Value row: Given would
    // answer for that row, and a mask on the paragraph would then refuse an option whose own row
    // allows it. Given comes last since it builds a string and searches the parser, which is
    // needed only for rows whose mask has the mode. For --cloud 2 --direction 30 --estimator
    // cressie the row of --direction (Points | Map) drops out at the mask, and that of --estimator
    // (Points | Cloud) passes all three tests and is returned.
    if (option.Kind != OptionKind::Paragraph && Refuses(option.NotWith, mode) && Given(option.Name)) return option.Name;
  }
  // Says only that no mask in the table is against the options given. Conditions between two
  // options, or on the values themselves, are not looked at here: --map-azimuth without --map, for
  // instance, also ends at this line.
  return std::nullopt;
}

}  // namespace kardelo::batch
