/*
 * Builds and runs the modal import dialog: a preview table above lists for the column roles and a
 * box for the codes. Each change of a control runs `update`, which reads the controls into an
 * ImportChoice through `read`, then refreshes the counts, the problem text and the marks in the
 * preview's header. OK calls `read` again and closes the dialog only when a choice comes out. The
 * lists carry the table's column index as item data, since a list position is not a column number
 * once text columns are left out.
 */
#include "ui/dialogs/ImportDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "draw/LocaleFormat.h"

namespace kardelo {
namespace {

// Rows shown in the preview; the file's first hundred lines are at hand.
constexpr std::size_t kPreviewRows = 20;

// Builds the preview from at most kPreviewRows data rows. The table widget belongs to `parent`,
// and the items set on it belong to the table widget.
QTableWidget* PreviewTable(QWidget* parent, const Table& table) {
  const std::vector<PreviewRow> rows = PreviewDataRows(table);
  const std::size_t shown = std::min(rows.size(), kPreviewRows);
  std::size_t columns = table.Columns.size();
  // A row may have more fields than the table has columns; the widest shown row sets the width so
  // that no field is lost.
  for (std::size_t r = 0; r < shown; ++r) columns = std::max(columns, rows[r].Fields.size());
  auto* preview = new QTableWidget(static_cast<int>(shown), static_cast<int>(columns), parent);
  preview->setObjectName(QStringLiteral("ImportPreview"));
  preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
  preview->setSelectionMode(QAbstractItemView::NoSelection);
  QStringList lines;
  for (std::size_t r = 0; r < shown; ++r) {
    lines << QString::number(rows[r].Line);
    for (std::size_t c = 0; c < rows[r].Fields.size(); ++c) {
      auto* item = new QTableWidgetItem(ToQ(rows[r].Fields[c]));
      // Text columns are greyed, as the header's tooltip explains. Fields beyond the known columns
      // have no kind to ask for and keep the normal colour.
      if (c < table.Columns.size() && !table.Columns[c].Numeric) item->setForeground(QApplication::palette().color(QPalette::Disabled, QPalette::Text));
      preview->setItem(static_cast<int>(r), static_cast<int>(c), item);
    }
  }
  // Rows are labelled with their file lines, as the counts name them.
  preview->setVerticalHeaderLabels(lines);
  for (std::size_t c = 0; c < columns; ++c) {
    // Each column gets a header item of its own, which `update` in RunImportDialog later fetches
    // and rewrites. Surplus columns are named by position, so the fifth reads "column 5".
    auto* header = new QTableWidgetItem(c < table.Columns.size() ? ToQ(table.ColumnLabel(c)) : QStringLiteral("column %1").arg(c + 1));
    if (c < table.Columns.size() && !table.Columns[c].Numeric) header->setToolTip(QStringLiteral("Text: it cannot be x, y or the value."));
    preview->setHorizontalHeaderItem(static_cast<int>(c), header);
  }
  preview->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Seven rows and the header stay visible; RunImportDialog lowers this minimum when the screen is
  // short.
  preview->setMinimumHeight(preview->verticalHeader()->defaultSectionSize() * 7 + preview->horizontalHeader()->sizeHint().height());
  return preview;
}

// Fills a list with the numeric columns. If `chosen` is not among them, the first item stays
// current, as a combo box selects the first item it is given.
QComboBox* ColumnList(QWidget* parent, const char* name, const Table& table, std::size_t chosen) {
  auto* list = new QComboBox(parent);
  list->setObjectName(QLatin1String(name));
  for (const std::size_t column : ChoosableColumns(table)) {
    // With text in column 0 and numbers in columns 1 and 2, list position 0 carries 1 and position
    // 1 carries 2.
    list->addItem(ColumnItemText(table, column), static_cast<qulonglong>(column));
    if (column == chosen) list->setCurrentIndex(list->count() - 1);
  }
  return list;
}

// An empty list has no current data and reads as 0, which is also a real column; the header marks
// therefore look at count() first.
std::size_t ColumnOf(const QComboBox* list) { return static_cast<std::size_t>(list->currentData().toULongLong()); }

// A list whose first item, "(none)", chooses no column; then `columns`.
QComboBox* OptionalColumnList(QWidget* parent, const char* name, const Table& table, const std::vector<std::size_t>& columns,
                              std::optional<std::size_t> chosen) {
  auto* list = new QComboBox(parent);
  list->setObjectName(QLatin1String(name));
  // This item gets no data, and that absence is how OptionalColumnOf knows it from column 0.
  list->addItem(QStringLiteral("(none)"));
  for (const std::size_t column : columns) {
    list->addItem(ColumnItemText(table, column), static_cast<qulonglong>(column));
    if (chosen && column == *chosen) list->setCurrentIndex(list->count() - 1);
  }
  return list;
}

// Validity is tested before the conversion, because missing data would convert to 0 and pass for
// the first column.
std::optional<std::size_t> OptionalColumnOf(const QComboBox* list) {
  if (!list->currentData().isValid()) return std::nullopt;
  return static_cast<std::size_t>(list->currentData().toULongLong());
}

// Gives the indices 0 to n-1, text columns included, for the hole list.
std::vector<std::size_t> EveryColumn(const Table& table) {
  std::vector<std::size_t> columns(table.Columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) columns[c] = c;
  return columns;
}

}  // namespace

// The dialog lives on the stack and owns its controls, so everything needed from them is copied
// into `chosen` before the function returns.
std::optional<ImportChoice> RunImportDialog(QWidget* parent, const Table& table, const ImportChoice& defaults) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("ImportDialog"));
  dialog.setWindowTitle(QStringLiteral("Import %1").arg(ToQ(table.Name)));

  QTableWidget* preview = PreviewTable(&dialog, table);
  QComboBox* x = ColumnList(&dialog, "ImportX", table, defaults.Columns.X);
  QComboBox* y = ColumnList(&dialog, "ImportY", table, defaults.Columns.Y);
  QComboBox* value = ColumnList(&dialog, "ImportValue", table, defaults.Columns.Value);
  QComboBox* elevation = OptionalColumnList(&dialog, "ImportElevation", table, ChoosableColumns(table), defaults.Columns.Elevation);
  elevation->setToolTip(QStringLiteral("A third coordinate: the points then lie in 3-D."));
  QComboBox* hole = OptionalColumnList(&dialog, "ImportHole", table, EveryColumn(table), defaults.Columns.Hole);
  hole->setToolTip(QStringLiteral("The drillhole of each sample (text or numbers), for the downhole variogram."));
  auto* elevationNote = new QLabel(QStringLiteral("Elevation is up, in the units of x and y: a column of depths below a collar is not an elevation."), &dialog);
  elevationNote->setObjectName(QStringLiteral("ImportElevationNote"));
  elevationNote->setTextFormat(Qt::PlainText);
  elevationNote->setWordWrap(true);
  // Further variables beside the value, for their direct and cross-variograms (Analysis > Variables).
  auto* more = new QListWidget(&dialog);
  more->setObjectName(QStringLiteral("ImportMoreValues"));
  more->setToolTip(QStringLiteral("Further variables for Analysis > Variables: each one's variogram and its cross-variograms with the others."));
  for (const std::size_t column : ChoosableColumns(table)) {
    auto* item = new QListWidgetItem(ColumnItemText(table, column), more);
    item->setData(Qt::UserRole, static_cast<qulonglong>(column));
    // The items can be ticked but not selected, so the tick is the one state a row shows.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    const auto& chosen = defaults.Columns.MoreValues;
    item->setCheckState(std::find(chosen.begin(), chosen.end(), column) != chosen.end() ? Qt::Checked : Qt::Unchecked);
  }
  // Four rows at most; a longer list scrolls instead of pushing the form down.
  more->setMaximumHeight(more->sizeHintForRow(0) * 4 + 2 * more->frameWidth());
  auto* codes = new QLineEdit(MissingCodesText(defaults.MissingCodes), &dialog);
  codes->setObjectName(QStringLiteral("ImportMissing"));
  codes->setPlaceholderText(QStringLiteral("e.g. -999, -99"));
  codes->setToolTip(QStringLiteral("Numbers that mean a missing value; empty fields, NA and NaN always do."));
  auto* counts = new QLabel(&dialog);
  counts->setObjectName(QStringLiteral("ImportCounts"));
  counts->setTextFormat(Qt::PlainText);  // it quotes names and fields of the file
  counts->setWordWrap(true);
  auto* problem = new QLabel(&dialog);
  problem->setObjectName(QStringLiteral("ImportProblem"));
  problem->setTextFormat(Qt::PlainText);
  problem->setWordWrap(true);
  problem->setStyleSheet(QStringLiteral("color: #b00020;"));
  problem->hide();

  // The choice as the controls say it; nothing (and why) while the codes are unsound.
  const auto read = [&]() -> std::pair<std::optional<ImportChoice>, QString> {
    // Codes are read before the roles are judged, so a bad code hides a clash of columns until it
    // is put right.
    const CodesReading reading = ReadMissingCodes(codes->text());
    if (!reading.Codes) return {std::nullopt, reading.Problem};
    // The braces follow the member order of ColumnChoice: the empty pair between elevation and
    // hole leaves MoreValues to the loop below.
    ImportChoice choice{{ColumnOf(x), ColumnOf(y), ColumnOf(value), OptionalColumnOf(elevation), {}, OptionalColumnOf(hole)}, *reading.Codes};
    for (int row = 0; row < more->count(); ++row) {
      if (more->item(row)->checkState() == Qt::Checked) {
        choice.Columns.MoreValues.push_back(static_cast<std::size_t>(more->item(row)->data(Qt::UserRole).toULongLong()));
      }
    }
    // OK and the live display both go through this check, so what is shown as a problem is also
    // what OK refuses.
    if (const QString why = ImportChoiceProblem(choice); !why.isEmpty()) return {std::nullopt, why};
    return {choice, {}};
  };
  // Unsound codes are named as they are typed, and the counts wait for them.
  const auto update = [&] {
    const auto [choice, why] = read();
    // The counts are worked out anew from the whole table at each change, and emptied when there
    // is no choice to count.
    counts->setText(choice ? ImportCountsText(table, *choice) : QString());
    problem->setText(why);
    problem->setVisible(!choice);
    // The chosen columns are marked in the preview's header.
    const std::pair<QComboBox*, QString> roles[] = {{x, QStringLiteral("X")}, {y, QStringLiteral("Y")}, {value, QStringLiteral("Value")}};
    const std::pair<QComboBox*, QString> optional_roles[] = {{elevation, QStringLiteral("Elevation")}, {hole, QStringLiteral("Hole")}};
    // All headers are written afresh, so the marks of the previous choice vanish. A column in two
    // roles shows both, as in "[X, Y]", even while the problem text rejects that choice.
    for (std::size_t c = 0; c < table.Columns.size(); ++c) {
      QStringList marks;
      for (const auto& [list, role] : roles) {
        // Without the count test, an empty list would mark column 0.
        if (list->count() > 0 && ColumnOf(list) == c) marks << role;
      }
      for (const auto& [list, role] : optional_roles) {
        if (OptionalColumnOf(list) == c) marks << role;
      }
      for (int row = 0; row < more->count(); ++row) {
        if (more->item(row)->checkState() == Qt::Checked && more->item(row)->data(Qt::UserRole).toULongLong() == c) marks << QStringLiteral("Further");
      }
      QString text = ToQ(table.ColumnLabel(c));
      if (!marks.isEmpty()) text += QStringLiteral("\n[%1]").arg(marks.join(QStringLiteral(", ")));
      if (QTableWidgetItem* header = preview->horizontalHeaderItem(static_cast<int>(c))) header->setText(text);
    }
  };
  // The signals are connected after the lists are filled and the defaults set, so filling them
  // triggers nothing; the single call to `update` below draws the first state.
  for (QComboBox* list : {x, y, value, elevation, hole}) QObject::connect(list, &QComboBox::currentIndexChanged, &dialog, update);
  QObject::connect(codes, &QLineEdit::textChanged, &dialog, update);
  QObject::connect(more, &QListWidget::itemChanged, &dialog, update);
  update();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  std::optional<ImportChoice> chosen;
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    // The controls are read once more, and `chosen` is set just before accept(), so it holds a
    // value whenever the dialog was accepted.
    const std::optional<ImportChoice> choice = read().first;
    if (!choice) {
      QApplication::beep();
      return;
    }
    chosen = choice;
    dialog.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

  auto* form = new QFormLayout;
  // Each label's & letter is different, and the form layout makes the field its label's buddy, so
  // Alt with that letter moves the focus there.
  form->addRow(QStringLiteral("&X:"), x);
  form->addRow(QStringLiteral("&Y:"), y);
  form->addRow(QStringLiteral("&Value:"), value);
  form->addRow(QStringLiteral("&Elevation:"), elevation);
  form->addRow(QString(), elevationNote);
  form->addRow(QStringLiteral("&Hole:"), hole);
  form->addRow(QStringLiteral("F&urther values:"), more);
  form->addRow(QStringLiteral("&Missing-value codes:"), codes);
  auto* layout = new QVBoxLayout(&dialog);
  auto* intro = new QLabel(QStringLiteral("The file's first rows, under the names it gives its columns:"), &dialog);
  intro->setTextFormat(Qt::PlainText);
  layout->addWidget(intro);
  // The stretch of 1 gives spare height to the preview when the dialog is enlarged.
  layout->addWidget(preview, 1);
  layout->addLayout(form);
  layout->addWidget(counts);
  layout->addWidget(problem);
  layout->addWidget(buttons);
  // Tall enough for the preview and every row of the form, the elevation
  // and hole lists included, but within the screen: on a small screen or at
  // a large scale the preview gives up rows (down to three) first.
  int height = std::max(480, dialog.sizeHint().height());
  if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    // Nine tenths of the height free of taskbars leaves space for the window's frame: 800 pixels
    // give a room of 720.
    const int room = screen->availableGeometry().height() * 9 / 10;
    if (height > room) {
      const int row = preview->verticalHeader()->defaultSectionSize();
      const int fewest = row * 3 + preview->horizontalHeader()->sizeHint().height();
      // The preview gives up just the overshoot, down to three rows. With rows and header of 30
      // pixels its minimum is 240; a height of 900 in a room of 720 asks for 240 - 180 = 60, and
      // the floor of 120 wins.
      preview->setMinimumHeight(std::max(fewest, preview->minimumHeight() - (height - room)));
      // The layout's minimum is asked for after the preview has shrunk; when even that exceeds the
      // room, it wins over the room so that no control is squeezed.
      height = std::max(room, dialog.minimumSizeHint().height());
    }
  }
  dialog.resize(720, height);
  x->setFocus();  // not the preview's first cell, which is only to look at
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return chosen;
}

}  // namespace kardelo
