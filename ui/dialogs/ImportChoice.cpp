/*
 * Holds the rules for which column of a table may play which role, and turns a choice into the
 * strings it is remembered by and back. A remembered list passes through ImportChoiceFromTexts,
 * which looks its columns up again, while DefaultImportChoice checks a choice's indices and roles
 * before falling back on ChooseColumns. ImportChoiceProblem compares the roles only with each
 * other and never sees the table, so range and kind must be checked apart from it. No state is
 * kept between calls.
 */
#include "ui/dialogs/ImportChoice.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "core/formats/NumberFormat.h"
#include "draw/LocaleFormat.h"

namespace kardelo {
namespace {

// The range is tested first, so an index remembered from a wider file gives false instead of
// reaching past Columns.
bool Choosable(const Table& table, std::size_t column) { return column < table.Columns.size() && table.Columns[column].Numeric; }

}  // namespace

// The further values and the codes are compared in order: "-999, -99" and "-99, -999" are two
// different choices.
bool operator==(const ImportChoice& a, const ImportChoice& b) {
  return a.Columns.X == b.Columns.X && a.Columns.Y == b.Columns.Y && a.Columns.Value == b.Columns.Value &&
         a.Columns.Elevation == b.Columns.Elevation && a.Columns.Hole == b.Columns.Hole && a.Columns.MoreValues == b.Columns.MoreValues &&
         a.MissingCodes == b.MissingCodes;
}

CodesReading ReadMissingCodes(const QString& text) {
  std::vector<double> codes;
  // A run of separators counts as one: "-999,, -99;" gives two codes. A comma always separates, so
  // "1,5" reads as the codes 1 and 5.
  for (const QString& item : text.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts)) {
    bool ok = false;
    const double code = QLocale::c().toDouble(item, &ok);
    // "nan" and "inf" can parse as doubles, so finiteness is a test of its own.
    if (!ok || !std::isfinite(code)) {
      return {std::nullopt, QStringLiteral("\"%1\" is not a number: give missing-value codes as numbers, such as -999, -99.").arg(item)};
    }
    codes.push_back(code + 0.0);  // -0 and 0 are one code
  }
  // An empty box ends here with a set but empty vector, which callers must tell apart from the
  // nullopt of a bad code.
  return {codes, {}};
}

QString MissingCodesText(const std::vector<double>& codes) {
  QStringList texts;
  for (const double code : codes) texts << ToQ(SignificantText(code, 15));
  return texts.join(QStringLiteral(", "));
}

std::vector<std::size_t> ChoosableColumns(const Table& table) {
  std::vector<std::size_t> columns;
  for (std::size_t c = 0; c < table.Columns.size(); ++c) {
    if (table.Columns[c].Numeric) columns.push_back(c);
  }
  return columns;
}

QString ColumnItemText(const Table& table, std::size_t column) {
  const QString label = ToQ(table.ColumnLabel(column));
  // The label stands alone for an unnamed column; otherwise the 1-based number is added. The index
  // is not checked here and must be within the table.
  if (table.Columns[column].Name.empty()) return label;
  return QStringLiteral("%1 (column %2)").arg(label).arg(column + 1);
}

namespace {

QString RememberedColumn(const Table& table, std::size_t column) {
  // The conditional yields a temporary string, which the reference keeps alive to the end of the
  // function. A column out of range is treated as an unnamed one.
  const std::string& name = column < table.Columns.size() ? table.Columns[column].Name : std::string();
  return name.empty() ? QString::number(column + 1) : ToQ(name);
}

// A remembered elevation or hole: none for an empty text; a column that is
// gone (or, for the elevation, holds text) spoils the whole choice.
bool ReadOptionalColumn(const Table& table, const QString& text, bool numeric, std::optional<std::size_t>& column) {
  // The caller's optional is left as it was, so "none" relies on its starting out empty.
  if (text.isEmpty()) return true;
  const Outcome<std::size_t> found = FindColumn(table, FromQ(text));
  // Only the elevation is asked to be numeric; a hole may be named by text.
  if (!found || (numeric && !Choosable(table, *found))) return false;
  column = *found;
  return true;
}

}  // namespace

// The result has four items, or six and more, never five. Columns named x, y and zinc with code
// -999 give "x", "y", "zinc", "-999"; adding a further value lead gives "x", "y", "zinc", "-999",
// "", "", "lead".
QStringList ImportChoiceTexts(const Table& table, const ImportChoice& choice) {
  QStringList texts;
  for (const std::size_t column : {choice.Columns.X, choice.Columns.Y, choice.Columns.Value}) texts << RememberedColumn(table, column);
  texts << MissingCodesText(choice.MissingCodes);
  // A survey in the plan with one variable is remembered as it always was;
  // an elevation, a hole or further values take the elevation and the hole
  // ("" for none), then the further values, one item each.
  if (choice.Columns.Elevation || choice.Columns.Hole || !choice.Columns.MoreValues.empty()) {
    // Both items are written even when empty, so that the further values start at index 6.
    texts << (choice.Columns.Elevation ? RememberedColumn(table, *choice.Columns.Elevation) : QString())
          << (choice.Columns.Hole ? RememberedColumn(table, *choice.Columns.Hole) : QString());
  }
  for (const std::size_t more : choice.Columns.MoreValues) texts << RememberedColumn(table, more);
  return texts;
}

std::optional<ImportChoice> ImportChoiceFromTexts(const Table& table, const QStringList& texts) {
  // A list of fewer than four items or of exactly five is refused before any index is used.
  if (texts.size() != 4 && texts.size() < 6) return std::nullopt;
  std::vector<std::size_t> columns;
  for (int i = 0; i < texts.size(); ++i) {
    if (i >= 3 && i <= 5) continue;  // the codes, the elevation and the hole
    // With indices 3 to 5 passed over, texts[6] lands in columns[3], right behind x, y and the
    // value.
    const Outcome<std::size_t> found = FindColumn(table, FromQ(texts[i]));
    if (!found || !Choosable(table, *found)) return std::nullopt;
    columns.push_back(*found);
  }
  const CodesReading codes = ReadMissingCodes(texts[3]);
  if (!codes.Codes) return std::nullopt;
  ImportChoice choice{{columns[0], columns[1], columns[2]}, *codes.Codes};
  // For a list of four items this range is empty and no further values result.
  choice.Columns.MoreValues.assign(columns.begin() + 3, columns.end());
  // Roles that clash, such as one column as both x and elevation, are not looked for here;
  // DefaultImportChoice asks ImportChoiceProblem about them.
  if (texts.size() >= 6 && (!ReadOptionalColumn(table, texts[4], true, choice.Columns.Elevation) ||
                            !ReadOptionalColumn(table, texts[5], false, choice.Columns.Hole))) {
    return std::nullopt;
  }
  return choice;
}

std::optional<ImportChoice> DefaultImportChoice(const Table& table, const std::optional<ImportChoice>& remembered, QString* problem) {
  // A single misfit drops the whole remembered choice, its codes included. The range checks on the
  // roles come before ImportChoiceProblem, and the hole needs only to exist because it may hold
  // text.
  if (remembered && Choosable(table, remembered->Columns.X) && Choosable(table, remembered->Columns.Y) &&
      Choosable(table, remembered->Columns.Value) &&
      std::all_of(remembered->Columns.MoreValues.begin(), remembered->Columns.MoreValues.end(),
                  [&table](std::size_t more) { return Choosable(table, more); }) &&
      (!remembered->Columns.Elevation || Choosable(table, *remembered->Columns.Elevation)) &&
      (!remembered->Columns.Hole || *remembered->Columns.Hole < table.Columns.size()) && ImportChoiceProblem(*remembered).isEmpty()) {
    return remembered;
  }
  const Outcome<ColumnChoice> columns = ChooseColumns(table);
  if (!columns) {
    // `problem` may be null, and it is written only on this path; after success it keeps what it
    // held.
    if (problem) *problem = ToQ(columns.Problem);
    return std::nullopt;
  }
  return ImportChoice{*columns, {}};
}

// The first broken rule is the one reported, so of several clashes the user sees one at a time.
QString ImportChoiceProblem(const ImportChoice& choice) {
  if (choice.Columns.X == choice.Columns.Y) return QStringLiteral("X and Y must be two different columns.");
  if (choice.Columns.Value == choice.Columns.X || choice.Columns.Value == choice.Columns.Y) {
    return QStringLiteral("The value must be a column other than X and Y.");
  }
  for (const std::size_t more : choice.Columns.MoreValues) {
    if (more == choice.Columns.X || more == choice.Columns.Y || more == choice.Columns.Value) {
      return QStringLiteral("A further value must be a column other than X, Y and the value.");
    }
  }
  const ColumnChoice& c = choice.Columns;
  const auto taken = [&](std::size_t column) {
    return column == c.X || column == c.Y || column == c.Value || std::find(c.MoreValues.begin(), c.MoreValues.end(), column) != c.MoreValues.end();
  };
  if (c.Elevation && taken(*c.Elevation)) return QStringLiteral("The elevation must be a column other than X, Y and the value.");
  // Both sides are optionals; as the hole is set here, they are equal only when the elevation is
  // set to the same column.
  if (c.Hole && (taken(*c.Hole) || c.Hole == c.Elevation)) {
    return QStringLiteral("The hole must be a column other than X, Y, the value and the elevation.");
  }
  if (c.Hole && !c.Elevation) return QStringLiteral("Holes need an elevation: drillholes are a survey in 3-D.");
  return {};
}

bool NamesFitColumns(const Table& table) {
  if (!table.HasNames) return true;
  // One empty name is allowed: the names "", "x", "y", "zinc" fit, while "", "", "y", "zinc" do
  // not.
  return std::count_if(table.Columns.begin(), table.Columns.end(), [](const TableColumn& c) { return c.Name.empty(); }) <= 1;
}

QString ImportCountsText(const Table& table, const ImportChoice& choice) {
  const Outcome<SampleSelection> selection = SelectSamples(table, choice.Columns, choice.MissingCodes);
  // A failed selection is shown as text in place of the counts, so the caller needs no error path.
  if (!selection) return ToQ(selection.Problem);
  const std::string text = DescribeReading(table, choice.Columns, *selection);
  if (!text.empty()) return ToQ(text);
  // Samples may be unset even when the selection succeeded; that counts as 0 points.
  const std::size_t points = selection->Samples ? selection->Samples->size() : 0;
  return QStringLiteral("%1 %2, no row skipped.")
      .arg(ToQ(FormatNumber(static_cast<double>(points), NumberPattern::Whole)), points == 1 ? QStringLiteral("point") : QStringLiteral("points"));
}

std::vector<PreviewRow> PreviewDataRows(const Table& table) {
  // Data start at the first row's line; a file without rows shows what
  // follows its names.
  const std::int64_t first = table.RowCount() > 0 ? table.LineOf(0) : (table.HasNames ? table.NamesLine + 1 : 1);
  std::vector<PreviewRow> rows;
  for (const PreviewRow& row : table.Preview) {
    if (row.Line >= first) rows.push_back(row);
  }
  return rows;
}

}  // namespace kardelo
