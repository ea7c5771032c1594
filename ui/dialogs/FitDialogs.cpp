/*
 * Two modal dialogs for fitting: one edits the weighting and the least number of pairs, the other
 * shows a list of finished fits and lets the user pick one. Both work on local widgets and hand
 * back a value, empty on Cancel, so the caller does the applying. Each relies on positions: a
 * combo index stands for an entry of kWeightings, and a table row for the same index in the fits
 * passed in.
 */
#include "ui/dialogs/FitDialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/models/Models.h"
#include "core/formats/NumberFormat.h"

namespace kardelo {
namespace {

// The order of the combo box's items. RunFitOptionsDialog turns the chosen index back into a
// weighting through this array.
constexpr Weighting kWeightings[] = {Weighting::PairsOverH2, Weighting::Pairs, Weighting::Ordinary, Weighting::Cressie};

QString Number(double value) { return QString::fromStdString(SignificantText(value, 6)); }

}  // namespace

// The switch has no default; a value outside the four cases falls through to an empty caption.
QString WeightingCaption(Weighting weighting) {
  switch (weighting) {
    case Weighting::PairsOverH2:
      return QStringLiteral("pairs / distance\u00B2 (npairs/h2)");
    case Weighting::Pairs:
      return QStringLiteral("pairs (npairs)");
    case Weighting::Ordinary:
      return QStringLiteral("none, ordinary least squares (ols)");
    case Weighting::Cressie:
      return QStringLiteral("Cressie (cressie)");
  }
  return {};
}

// Returns a changed copy of the current options, or nothing on Cancel; the caller's options are
// not touched.
std::optional<FitOptions> RunFitOptionsDialog(QWidget* parent, const FitOptions& current) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("FitOptionsDialog"));
  dialog.setWindowTitle(QStringLiteral("Fit Options"));
  auto* weights = new QComboBox(&dialog);
  weights->setObjectName(QStringLiteral("FitWeighting"));
  for (const Weighting w : kWeightings) {
    weights->addItem(WeightingCaption(w));
    // The item just added is the last one, hence count() - 1. If no entry matches, the combo box
    // stays on its first item.
    if (w == current.Weights) weights->setCurrentIndex(weights->count() - 1);
  }
  auto* min_pairs = new QSpinBox(&dialog);
  min_pairs->setObjectName(QStringLiteral("FitMinPairs"));
  min_pairs->setRange(1, 1000000000);
  // Clamped while still 64 bits wide, so the cast to int cannot overflow: 5000000000 becomes
  // 1000000000, the top of the box's range.
  min_pairs->setValue(static_cast<int>(std::clamp<std::int64_t>(current.MinPairs, 1, 1000000000)));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* form = new QFormLayout(&dialog);
  form->addRow(QStringLiteral("Weights:"), weights);
  form->addRow(QStringLiteral("Bins with at least this many pairs:"), min_pairs);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Starting from the current options keeps the fields this dialog does not show, such as
  // FixedNugget.
  FitOptions options = current;
  // A combo box without a selection reports -1, which the clamp turns into the first entry. The 3
  // is the last index of kWeightings and has to change with its length.
  options.Weights = kWeightings[std::clamp(weights->currentIndex(), 0, 3)];
  options.MinPairs = min_pairs->value();
  return options;
}

// Returns the index in `fits` of the chosen row. Failed fits are listed too, but choosing one
// gives the same empty answer as Cancel.
std::optional<std::size_t> RunFitChoiceDialog(QWidget* parent, const std::vector<FitResult>& fits, Weighting weighting) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("FitAllDialog"));
  dialog.setWindowTitle(QStringLiteral("Fit All Models"));
  auto* table = new QTableWidget(static_cast<int>(fits.size()), 5, &dialog);
  table->setObjectName(QStringLiteral("FitTable"));
  table->setHorizontalHeaderLabels({QStringLiteral("Model"), QStringLiteral("Nugget"), QStringLiteral("Sill"),
                                    QStringLiteral("Range"), QStringLiteral("Weighted SS (%1)").arg(QString::fromLatin1(WeightingName(weighting).data()))});
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the table for Apply and Cancel; the arrows move between fits.
  table->setTabKeyNavigation(false);
  table->verticalHeader()->hide();
  for (std::size_t i = 0; i < fits.size(); ++i) {
    const FitResult& fit = fits[i];
    const int row = static_cast<int>(i);
    const QString name = QString::fromLatin1(ModelNameText(fit.FittedModel).data());
    table->setItem(row, 0, new QTableWidgetItem(name));
    // A failed fit keeps its row, which holds rows and indices in step; its note stands in the
    // Nugget column and the other cells stay empty.
    if (!fit.Ok) {
      table->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(fit.Note)));
      continue;
    }
    table->setItem(row, 1, new QTableWidgetItem(Number(fit.Nugget)));
    // A model that uses no sill gets a blank cell, so that no number there is taken for a fitted
    // one.
    table->setItem(row, 2, new QTableWidgetItem(ModelUsesSill(fit.FittedModel) ? Number(fit.Sill) : QString()));
    table->setItem(row, 3, new QTableWidgetItem(Number(fit.Range)));
    table->setItem(row, 4, new QTableWidgetItem(Number(fit.WeightedSS)));
  }
  table->resizeColumnsToContents();
  // Apply works at once on the first fit. With an empty list there is no row to select, and the
  // check after exec returns nothing.
  table->selectRow(0);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &dialog);
  QPushButton* apply = buttons->addButton(QStringLiteral("&Apply"), QDialogButtonBox::AcceptRole);
  apply->setObjectName(QStringLiteral("FitApply"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // A double click accepts just as Apply does and goes through the same checks below.
  QObject::connect(table, &QTableWidget::cellDoubleClicked, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(table);
  layout->addWidget(buttons);
  dialog.resize(560, 240);
  if (dialog.exec() != QDialog::Accepted || table->currentRow() < 0) return std::nullopt;
  const auto row = static_cast<std::size_t>(table->currentRow());
  // Accepting is possible on any row, so a failed fit is turned away here, after the dialog has
  // closed.
  if (row >= fits.size() || !fits[row].Ok) return std::nullopt;
  return row;
}

}  // namespace kardelo
