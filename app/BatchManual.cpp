/*
 * Builds the options section of a roff manual page from the option table's help texts and the
 * longer sentences kept here. ManualOptions walks the table, collects the details that belong to a
 * help paragraph and hands both to ManualEntry. That function tells the option from its
 * description by the column the text starts in, then writes a tagged paragraph followed by one
 * indented paragraph for each detail. Text from either source is cut into lines, trimmed and
 * escaped by RoffText before it reaches the page, so the help and the details are written as plain
 * text without roff markup.
 */
#include "app/BatchManual.h"

#include <vector>

#include "app/BatchOptionTable.h"

namespace kardelo::batch {
namespace {

// In the order of the option table. A sentence here says what --help leaves
// out; what --help says is not said again.
constexpr ManualDetail kManualDetails[] = {
    {"--max", "The count of classes is ceil(D / W) with a relative tolerance of 1e-9, as the window rounds it, so that an "
              "exact multiple keeps its count; --bin 10 --max 0.4 gives one class, to 10. Settings that give more than "
              "100000 classes are refused."},
    {"--points", "Refused beside it: a model, a fit, a report, a graph, directions, an estimator, --cv, --map, --cloud, "
                 "--stats and --histogram. With --transform or --indicator, as with --trend, the values listed are those "
                 "the analysis takes."},
    {"--lmc-scaling", "With several variables in --z, --model A[+B] --fit fits their linear model of coregionalization: "
                      "after the table, a block of columns first, second, structure, model, partial_sill, range, weighting "
                      "and weighted_ss (the nugget as structure 0, for each pair of variables), and on standard error the sum, the "
                      "next-best optimum of the search and each sill matrix's eigenvalues. Every matrix is positive "
                      "semi-definite. --export-model gstat or gslib writes the model for cokriging; gstools is refused. With "
                      "--anisotropy and --direction one anisotropy shared by every structure and variable is fitted to every "
                      "direction's direct and cross-variograms: angle and ratio follow range, a curve block direction, first, "
                      "second, distance, model follows, and --hold takes range1=, azimuth= and ratio=."},
    {"--missing", "The codes apply to a plain x, y, z file as well as to a table."},
    {"--decimal", "Its commas could be either when every number with a comma in the file's first hundred lines has groups "
                  "of three digits after it and does not begin with 0, as 181,072 and 1,022; one such as 12,5 or 0,537 "
                  "settles it."},
    {"--nugget", "They need --model. The sill of a single model is its total sill, the nugget included."},
    {"--report", "The model of the report is that of --model, or the fitted one (with --fit-all, the best fit's). The page is "
                 "the one that File > Print Variogram Report prints in kardelo(1)."},
    {"--parameter", "These texts, --no-logo and --page need --report, or --save-project, which keeps them for the report; "
                    "--parameter may also go with --graph alone, whose caption it is."},
    {"--fit", "The fit keeps nugget >= 0, sill >= nugget and range > 0 (for Power and Linear, nugget >= 0 and shape > 0); "
              "the weightings and the search are described in FITTING."},
    {"--fit-all", "The best is the fit of the smallest weighted_ss: its model is that of the report, of --export-model and "
                  "of --cv. A nested model, --anisotropy, --hold and --range-max are fitted with --fit only."},
    {"--anisotropy", "It needs at least two directions in --direction. Nested models and the anisotropy, and how they are "
                     "fitted, are described in NESTED AND ANISOTROPIC MODELS."},
    {"--export-model", "The model exported is that of the curve: the fitted one, the best of --fit-all, or that of --model "
                       "with its parameters, a nested one too; it needs --model or --fit-all. The terms of each tool are "
                       "described in EXPORTS."},
    {"--fix-nugget", "V must be 0 or above; it needs --fit or --fit-all."},
    {"--hold", "Held partial sills and the nugget must be 0 or above, held ranges above 0 and a held ratio in (0, 1]. For "
               "example: --model Nug+Sph+Sph --fit --hold nugget=0.05,range2=1000."},
    {"--range-max", "R must be above 0. Without it, a single isotropic model is fitted as FITTING describes."},
    {"--min-pairs", "N is a whole number, 1 or more; it needs --fit or --fit-all."},
    {"--direction", "At most 16 directions are taken at once."},
    {"--tolerance", "Sectors may overlap: a pair within T of two directions counts in both."},
    {"--bandwidth", "B must be above 0."},
    {"--estimator", "The cressie estimator is the robust one of Cressie and Hawkins."},
    {"--transform", "Of several values of 0 or below, the first one's line is named. The normal scores are described in "
                    "VALUES, DECLUSTERING AND NORMAL SCORES."},
    {"--tail-bounds", "LOW and HIGH are the values the tails reach at scores of minus and plus infinity."},
    {"--declus-sizes", "The COUNT sizes are evenly spaced from SMALLEST to LARGEST."},
    {"--declus-region", "The rectangle must hold every sample."},
    {"--weights-out", "FILE is replaced only when written whole."},
    {"--trend", "Points that do not determine the surface are refused: fewer than 3 (linear) or 6 (quadratic), all on one "
                "line, or for a quadratic trend all on one conic. With --elevation, fewer than 4 or 10, all on one plane "
                "or one quadric surface (the points of a few straight drillholes lie on one), or all at one elevation: the "
                "trend in z is then refused rather than fitted without z. The coordinates are centred and scaled before "
                "the fit, the elevation by a scale of its own."},
    {"--declus-vertical", "FACTOR must be above 0; it needs --elevation and --declus SIZE or auto. A project keeps cubes "
                          "only: --save-project refuses other cells."},
    {"--cv", "The model is that of --model as given (a nested one too) or the fitted one, the best with --fit-all, a 3-D "
             "fit (--elevation --anisotropy) with its anisotropy; --cv "
             "needs one of them. The columns and the summary are described in CROSS-VALIDATION. With several variables "
             "in --z it needs --model and --fit: each point where the first variable is measured is cokriged from every "
             "value of every variable at its neighbours (the neighbours are points, all of the point's own values left out), "
             "with one constraint per variable (the first's weights sum to 1, each other's to 0), as gstat's ordinary "
             "cokriging and gstat.cv(remove.all = TRUE)."},
    {"--neighbours", "N is a whole number, 1 or more; it needs --cv."},
    {"--radius", "R must be above 0; it needs --cv. With --neighbours too, each point is kriged from the N nearest of the "
                 "points at most R away."},
    {"--map", "The map is described in VARIOGRAM MAP."},
    {"--map-lags", "N is a whole number. Its default is D / C rounded up, D being the maximum distance as rounded up to whole "
                   "classes: --bin 50 --max 480 --map-cell 30 gives 17 (500 / 30)."},
    {"--map-min-pairs", "N is a whole number, 1 or more."},
    {"--map-vertical-lag", "Drillholes are usually far denser down the hole than across, so that a section with rows as "
                           "high as its columns are wide has few rows with pairs across holes; V apart from C gives them "
                           "each their own scale. Without it the output is that of the section with rows C high."},
    {"--map-thickness", "Without it a pair counts on the plane whatever its distance off it (its lag projected: the plan's "
                        "lag whatever its dz, the section's whatever its offset across A), so that every pair counts "
                        "somewhere. With it a pair exactly T off the plane counts and one farther is left out; the cells, "
                        "the rounding and the symmetry stay the same. A thin slice of composites that seldom share an "
                        "elevation may leave most cells empty."},
    {"--cloud", "A bin of any size can be printed: its pairs are gathered and written in parts of at most 256 MB of memory "
                "(the pairs of one point that take more are a part of their own)."},
    {"--exclude", "Standard error also names how many points were left out, and their lines."},
    {"--project", "The saved model and fit are replayed, not fitted again, and the report's text is the window's apart from "
                  "the date. The cross-validation a project was saved with shows in the report's summary; its rows are "
                  "written only with --cv, and a model given or fitted beside the project is cross-validated only with --cv. "
                  "Of the options that override the project: --parameter is its description; the parameters of --model that "
                  "are not given take the program's defaults; --fit keeps the project's weighting unless one is given, and "
                  "its held parameters unless --model gives another model. A project saved before a calculation needs --bin "
                  "and --max."},
    {"--save-project", "The model it keeps is the one the run ended with, a fit's parameters as the report shows them. It is "
                       "written last, and only when everything before it succeeded. With several variables in --z the project keeps the "
                       "further columns, --pseudo-cross, the structures of --model with --fit, --lmc-scaling, --min-pairs, "
                       "--range-max and whether --cv cokriged, and --project runs that study again whole; a 3-D anisotropic fit "
                       "keeps its five angles and ratios."},
    {"--help", "Also -h. It prints the synopsis, the options and the notes of this page in short, as plain text on "
               "standard output, and exits."},
    {"--version", "It prints the program's name and version on standard output, and exits."},
};

// `text` as roff shows it as it stands: a backslash and a minus escaped (a
// plain "-" may become a hyphen), a line that would read as a request
// guarded.
std::string RoffText(std::string_view text) {
  // Roff takes a line that starts with a dot or an apostrophe as a request and would swallow it;
  // the zero-width \& in front makes it text, so ".5 is" becomes "\&.5 is". Just the start of
  // `text` is tested, so callers have to pass one line at a time.
  std::string roff = text.starts_with('.') || text.starts_with('\'') ? "\\&" : "";
  // One pass over the characters keeps the backslashes added here from being escaped again, which
  // successive replacements over the whole text could do. "--bin" becomes "\-\-bin".
  for (const char c : text) {
    if (c == '\\') roff += "\\e";
    else if (c == '-') roff += "\\-";
    else roff += c;
  }
  return roff;
}

// The lines of `text`, without their ends.
std::vector<std::string_view> LinesOf(std::string_view text) {
  // The views point into the caller's text, which has to outlive them. An empty text gives no
  // lines at all, which ManualEntry relies on to recognise an empty paragraph.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    // A line break at the very end adds no empty line: "a\nb\n" gives two lines, while "a\n\nb"
    // gives three with an empty one in the middle.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  // Without this return a text of nothing but spaces would reach substr with npos as its start,
  // which throws. Tabs are not trimmed.
  if (first == std::string_view::npos) return {};
  // Both positions are inclusive, hence the + 1: for "  ab " first is 2 and last is 3, a length of
  // 2.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// The table has static storage, so the span and the entries it shows stay valid for as long as the
// program runs.
std::span<const ManualDetail> ManualDetails() { return kManualDetails; }

// The first line of `paragraph` must be the option's own line; the lines after it are description.
// An empty paragraph gives an empty entry, and its `details` are then dropped too.
std::string ManualEntry(std::string_view paragraph, std::span<const std::string_view> details) {
  // The text column of --help: "  --bin W        width of ..." (or one
  // column further when the option's line fills it: "  --fit [WEIGHTS] fit").
  // A text is words; what follows a long option's line at that column
  // without a space is the rest of its values ("  --map-min-pairs N").
  constexpr std::size_t kTextColumn = 17;
  const std::vector<std::string_view> lines = LinesOf(paragraph);
  if (lines.empty()) return {};
  // Until a text column is found the whole first line counts as the option, and the description
  // begins with the next line.
  std::string_view option = lines[0];
  std::string_view first_text;
  // In "  --bin W        width of" the text starts at index 17, so the first column matches. In "
  // --fit [WEIGHTS] fit the model" index 17 is a space and the text starts at 18. "
  // --map-min-pairs N" also has a word at 18, but no space follows it, so N stays part of the
  // option.
  for (const std::size_t column : {kTextColumn, kTextColumn + 1}) {
    // The length is tested first because the indexing after it is not checked: a line as short as
    // "  --cv" must not be read at index 17.
    if (lines[0].size() > column && lines[0][column - 1] == ' ' && lines[0][column] != ' ' &&
        lines[0].find(' ', column) != std::string_view::npos) {
      option = lines[0].substr(0, column);
      first_text = lines[0].substr(column);
      break;
    }
  }
  // .TP takes the next output line as the tag of a hanging paragraph, and .B sets that line in
  // bold. Trimming removes the help's indent and the padding before its text column.
  std::string entry = ".TP\n.B " + RoffText(Trimmed(option)) + "\n";
  if (!first_text.empty()) entry += RoffText(Trimmed(first_text)) + "\n";
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Roff breaks the line at a blank line or a leading space, which would carry the layout of
    // --help into the page. Trimmed lines without blanks between them are filled as one paragraph.
    if (const std::string_view text = Trimmed(lines[i]); !text.empty()) entry += RoffText(text) + "\n";
  }
  for (const std::string_view detail : details) {
    // .IP without arguments starts a new paragraph at the indent of the .TP text above, so a
    // detail reads as part of the same option.
    entry += ".IP\n";
    for (const std::string_view line : LinesOf(detail)) {
      if (const std::string_view text = Trimmed(line); !text.empty()) entry += RoffText(text) + "\n";
    }
  }
  return entry;
}

std::string ManualOptions() {
  // Not hyphenated: the texts name columns, values and files (statistic,value).
  // Not spread to the margin either: a long list of columns on a line of its
  // own cannot be, and the gaps of a spread line read as separators.
  std::string section = ".nh\n.ad l\n";
  const std::span<const OptionSpec> table = OptionTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    // A row without help has no entry of its own; the loop below picks up its details for the
    // paragraph above it.
    if (table[i].Help.empty()) continue;
    // The details of the rows the paragraph covers: its own, and those after
    // it without one; a further paragraph about an option takes none.
    std::vector<std::string_view> details;
    if (table[i].Kind != OptionKind::Paragraph) {
      // The test row == i lets the paragraph's own row in, although its Help is not empty; after
      // it the scan runs on to the next row that has help. With help on the first and third of
      // three rows, the first paragraph takes the details of rows one and two.
      for (std::size_t row = i; row < table.size() && (row == i || table[row].Help.empty()); ++row) {
        // Details follow the order of the option table's rows, and for one row the order of
        // kManualDetails. A detail whose name equals no covered row is left out without a message,
        // so renaming an option means renaming it in both tables.
        for (const ManualDetail& detail : kManualDetails) {
          if (detail.Option == table[row].Name) details.push_back(detail.Text);
        }
      }
    }
    section += ManualEntry(table[i].Help, details);
  }
  // Turns adjusting to both margins and hyphenation back on, so that the settings made for the
  // options do not carry over into the sections after them.
  return section + ".ad b\n.hy\n";
}

}  // namespace kardelo::batch
