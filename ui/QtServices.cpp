/*
 * Answers the program's requests to the user with Qt dialogs, all opened over the same parent
 * window. Each dialog runs to its end before the method returns, and a cancelled choice comes back
 * as an empty optional, or as an empty string from AskText. File dialogs start in the folder last
 * used for their kind, read from the settings. The Open dialog stores that folder itself, whereas
 * a save dialog leaves it to FileSaved.
 */
#include "ui/QtServices.h"

#include "draw/DayCount.h"
#include "ui/dialogs/DirectionsDialog.h"
#include "ui/dialogs/FitDialogs.h"
#include "ui/dialogs/ImportDialog.h"
#include "ui/dialogs/PreparationDialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <QSettings>
#include <QWidget>

namespace kardelo {

// Turns message text into what a Qt label shows well: "a\r\n\tb" becomes a, a plain line break,
// four spaces and b.
QString QtServices::DisplayText(const QString& text) {
  QString out = text;
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(QLatin1Char('\t'), QStringLiteral("    "));
  return out;
}

Answer QtServices::ShowMessage(const QString& text, MessageButtons buttons, const QString& title) {
  QMessageBox box(parent_);
  box.setWindowTitle(title.isEmpty() ? kApplicationTitle : title);
  box.setText(DisplayText(text));
  // Messages can contain file names and error texts; plain text keeps Qt from reading anything in
  // them as markup.
  box.setTextFormat(Qt::PlainText);
  if (buttons == MessageButtons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setIcon(QMessageBox::Question);
    // Any way of leaving the box other than Yes counts as No.
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return Answer::Ok;
}

// Returns the position of the chosen text in choices, counted from 0. With an empty list the box
// offers only Cancel, and there is no value to return.
std::optional<std::size_t> QtServices::AskChoice(const QString& text, const QString& title, const QStringList& choices) {
  QMessageBox box(parent_);
  box.setWindowTitle(title.isEmpty() ? kApplicationTitle : title);
  box.setText(DisplayText(text));
  box.setTextFormat(Qt::PlainText);
  box.setIcon(QMessageBox::Question);
  std::vector<QAbstractButton*> buttons;
  for (const QString& choice : choices) buttons.push_back(box.addButton(choice, QMessageBox::AcceptRole));
  QAbstractButton* cancel = box.addButton(QMessageBox::Cancel);
  box.setEscapeButton(cancel);
  if (!buttons.empty()) box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
  box.exec();
  // The choices share one role, so the clicked button is recognised by its pointer. Cancel was not
  // put in the list, hence it is not found and gives no value.
  const auto taken = std::find(buttons.begin(), buttons.end(), box.clickedButton());
  if (taken == buttons.end()) return std::nullopt;
  return static_cast<std::size_t>(taken - buttons.begin());
}

QString QtServices::AskText(const QString& prompt, const QString& title, const QString& defaultText) {
  QInputDialog dialog(parent_);
  dialog.setWindowTitle(title.isEmpty() ? kApplicationTitle : title);
  dialog.setLabelText(DisplayText(prompt));
  // QInputDialog has no text format setting of its own, so its label is looked up among the
  // children, after setLabelText has made sure there is one.
  for (QLabel* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  dialog.setTextValue(defaultText);
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setMinimumWidth(360);
  // Cancel and an accepted empty line look the same to the caller; OpenSampleFile names the
  // parameter "Unknown" for both.
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.textValue();
}

// Translates a list of description and pattern pairs into Qt's form: "Text
// (*.txt;*.dat)|*.txt;*.dat|All Files (*.*)|*.*" gives "Text (*.txt *.dat)" and "All Files (*)". A
// last part without a partner is ignored.
QStringList QtServices::NameFilters(const QString& barSeparated) {
  const QStringList parts = barSeparated.split(QLatin1Char('|'));
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& p : patterns) {
      // In Qt "*.*" asks for a dot in the name, so files without a suffix would be left out.
      if (p == QLatin1String("*.*")) p = QStringLiteral("*");
    }
    // "Text (*.txt;*.dat)" already names its patterns; Qt wants them once, blank-separated.
    QString description = parts[i];
    const int open = description.lastIndexOf(QLatin1String(" ("));
    if (open > 0 && description.endsWith(QLatin1Char(')'))) description.truncate(open);
    filters << QStringLiteral("%1 (%2)").arg(description, patterns.join(QLatin1Char(' ')));
  }
  return filters;
}

// The folder a file dialog of one kind (Open, or each save) used last, kept
// between sessions.
static QString LastFolder(const QString& kind) {
  // Blanks are dropped from the key: "Save Graph As" is kept under folders/SaveGraphAs. The result
  // is empty when nothing has been stored yet. RememberFolder has to build the key in the same
  // way.
  return QSettings().value(QStringLiteral("folders/") + QString(kind).remove(QLatin1Char(' '))).toString();
}

static void RememberFolder(const QString& kind, const QString& file) {
  QSettings().setValue(QStringLiteral("folders/") + QString(kind).remove(QLatin1Char(' ')), QFileInfo(file).absolutePath());
}

std::optional<FileChoice> QtServices::ChooseFileToOpen(const QString& title, const QString& filter) {
  QFileDialog dialog(parent_, title);
  // The dialog does not insist on an existing file: the command says what is wrong with a typed name.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(NameFilters(filter));
  if (const QString folder = LastFolder(QStringLiteral("Open")); !folder.isEmpty()) dialog.setDirectory(folder);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString path = dialog.selectedFiles().first();
  // Stored as soon as a file is chosen, even if reading it fails later.
  RememberFolder(QStringLiteral("Open"), path);
  return FileChoice{path, QFileInfo(path).fileName()};
}

// The title doubles as the key of the remembered folder, so rewording a title loses the folder
// stored under the old one.
std::optional<QString> QtServices::ChooseFileToSave(const QString& title, const QString& filter, const QString& suggestedName) {
  QFileDialog dialog(parent_, title);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(NameFilters(filter));
  // The suffix of the first file type ("PDF Files (*.pdf)|*.pdf" gives "pdf").
  const qsizetype star = filter.lastIndexOf(QStringLiteral("*."));
  if (star >= 0) dialog.setDefaultSuffix(filter.mid(star + 2).section(QLatin1Char(';'), 0, 0).section(QLatin1Char(')'), 0, 0));
  if (const QString folder = LastFolder(title); !folder.isEmpty()) dialog.setDirectory(folder);
  dialog.selectFile(suggestedName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

void QtServices::Beep() { QApplication::beep(); }

void QtServices::SetBusyCursor(bool on) {
  // Qt stacks override cursors, and each one set needs its own restore. The flag keeps at most one
  // from here on the stack, so repeated calls with the same value do nothing and the first false
  // ends the busy state.
  if (on == busy_) return;
  busy_ = on;
  if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

double QtServices::CurrentDateTime() { return DaysSince1899(QDateTime::currentDateTime()); }

std::optional<GraphFileChoice> QtServices::ChooseGraphFile(const QString& suggestedName) {
  const QStringList filters = {QStringLiteral("PNG image, screen size (*.png)"), QStringLiteral("PNG image, 2\u00D7 (*.png)"),
                               QStringLiteral("PNG image, 4\u00D7 (*.png)"), QStringLiteral("SVG drawing (*.svg)"),
                               QStringLiteral("PDF document (*.pdf)")};
  // Parallel to filters: entry i is the suffix for filter i, so both lists must change together.
  const char* suffixes[] = {"png", "png", "png", "svg", "pdf"};
  QFileDialog dialog(parent_, QStringLiteral("Save Graph As"));
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(QStringLiteral("png"));
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
    // An unknown filter has index -1, which is raised to 0 and gives "png". The references stay
    // valid because the dialog is destroyed before the locals they refer to.
    dialog.setDefaultSuffix(QLatin1String(suffixes[std::max<qsizetype>(0, filters.indexOf(filter))]));
  });
  if (const QString folder = LastFolder(QStringLiteral("Save Graph As")); !folder.isEmpty()) dialog.setDirectory(folder);
  dialog.selectFile(suggestedName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // The three PNG types share a suffix, so only the selected filter tells the scale: index 1 gives
  // 2, index 2 gives 4, and everything else, SVG and PDF included, gives 1.
  const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
  return GraphFileChoice{dialog.selectedFiles().first(), chosen == 1 ? 2 : chosen == 2 ? 4 : 1};
}

// The first argument must equal the title the save dialog was opened with, or its next opening
// will not find the folder.
void QtServices::FileSaved(const QString& dialog, const QString& path) { RememberFolder(dialog, path); }

// This and the choosers below add only the parent window; the dialog functions make the result,
// which is passed back unchanged.
std::optional<VariogramOptions> QtServices::ChooseDirections(const VariogramOptions& current, bool space) {
  return RunDirectionsDialog(parent_, current, space);
}

std::optional<ImportChoice> QtServices::ChooseImport(const Table& table, const ImportChoice& defaults) {
  return RunImportDialog(parent_, table, defaults);
}

std::optional<ValueTransform> QtServices::ChooseTransform(const ValueTransform& current) {
  return RunTransformDialog(parent_, current);
}

std::optional<TrendKind> QtServices::ChooseTrend(TrendKind current, bool space) { return RunTrendDialog(parent_, current, space); }

std::optional<ModelStructuresChoice> QtServices::ChooseModelStructures(const ModelStructuresChoice& current, bool directions,
                                                                       double defaultRange, bool holes) {
  return RunModelStructuresDialog(parent_, current, directions, defaultRange, holes);
}

std::optional<FitOptions> QtServices::ChooseFitOptions(const FitOptions& current) {
  return RunFitOptionsDialog(parent_, current);
}

std::optional<std::size_t> QtServices::ChooseFit(const std::vector<FitResult>& fits, Weighting weighting) {
  return RunFitChoiceDialog(parent_, fits, weighting);
}

// Shows a change at once, for use while long work keeps the event loop from running. Posted events
// are still delivered during processEvents, so a waiting Mailbox call can run inside this one. A
// null widget is ignored.
void QtServices::RefreshNow(QWidget* widget) {
  if (!widget) return;
  // A window is repainted whole, after the window system has been told of
  // any dialog that has just closed over it; no user input is handled here.
  if (widget->isWindow()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // Paints before returning, where update() would only queue the painting.
  widget->repaint();
}

}  // namespace kardelo
