#pragma once
// What the import dialog decides for a table file: which columns are x, y
// and the value, and which numbers mean a missing value. Plain functions,
// so that the dialog's rules are tested without showing it.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/reading/ColumnChoice.h"
#include "core/reading/TableReader.h"

namespace kardelo {

struct ImportChoice {
  ColumnChoice Columns;
  std::vector<double> MissingCodes;  // in the order typed; empty: none
};

bool operator==(const ImportChoice& a, const ImportChoice& b);

struct CodesReading {
  std::optional<std::vector<double>> Codes;  // set when every code is a number
  QString Problem;                           // else one sentence for the dialog
};

// Reads a missing-value codes box: numbers separated by commas, semicolons
// or blanks ("-999, -99"); "." is the decimal point. An empty box is no code.
CodesReading ReadMissingCodes(const QString& text);

// The codes as the box shows them: "-999, -99".
QString MissingCodesText(const std::vector<double>& codes);

// The columns that may be x, y or the value: the numeric ones, in file order.
std::vector<std::size_t> ChoosableColumns(const Table& table);

// "zinc (column 7)", or "column 3" for a column without a name; as the
// dialog's lists show them.
QString ColumnItemText(const Table& table, std::size_t column);

// A choice as it is remembered for a file: x, y and value each as the
// column's name (its 1-based number when it has none), then the codes; a
// choice with an elevation, a hole or further values then names the
// elevation and the hole ("" for none), then the further values, one item
// each.
QStringList ImportChoiceTexts(const Table& table, const ImportChoice& choice);

// A remembered choice read back against the file as it is now; nothing when
// a column it names is gone, holds text, or a code is no number.
std::optional<ImportChoice> ImportChoiceFromTexts(const Table& table, const QStringList& texts);

// The dialog's first choice: `remembered` when it still fits the file, else
// the core's ChooseColumns without codes; nothing (with the core's reason in
// `problem`) when the file has too few numeric columns.
std::optional<ImportChoice> DefaultImportChoice(const Table& table, const std::optional<ImportChoice>& remembered, QString* problem);

// Why `choice` cannot be taken (one column in two roles, a hole without an
// elevation), or an empty text.
QString ImportChoiceProblem(const ImportChoice& choice);

// False when a table's row of names leaves more than one column unnamed
// (R's row names are the one an unnamed column may be): the row then names
// not the columns, and its names would mislead.
bool NamesFitColumns(const Table& table);

// What taking `choice` from `table` gives, for the dialog's counts: the
// core's DescribeReading ("...; 153 points, 2 rows skipped (the first, line
// 14: zinc is missing)."), "153 points, no row skipped." when it has nothing
// to say, or why the columns cannot be taken.
QString ImportCountsText(const Table& table, const ImportChoice& choice);

// The rows of table.Preview that hold data (names and title lines left out).
std::vector<PreviewRow> PreviewDataRows(const Table& table);

}  // namespace kardelo
