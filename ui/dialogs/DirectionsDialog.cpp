#include "ui/dialogs/DirectionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QApplication>
#include <QRegularExpression>

#include <cmath>

#include "core/formats/NumberFormat.h"
#include "core/engine/Variogram.h"
#include "draw/LocaleFormat.h"

namespace kardelo {
namespace {

const std::vector<double> kTwo = {0, 90};
const std::vector<double> kFour = {0, 45, 90, 135};

std::optional<double> NumberIn(const QString& text) { return ReadTypedNumber(text); }

QString Plain(double value) { return ToQ(PlainDegrees(value)); }

}  // namespace

DirectionTexts TextsOf(const VariogramOptions& current) {
  DirectionTexts texts;
  if (current.Azimuths.empty()) texts.Preset = DirectionPreset::None;
  else if (current.Azimuths == kTwo) texts.Preset = DirectionPreset::Two;
  else if (current.Azimuths == kFour) texts.Preset = DirectionPreset::Four;
  else texts.Preset = DirectionPreset::Typed;
  QStringList list;
  for (const double azimuth : current.Azimuths) list << Plain(azimuth);
  texts.List = list.join(QStringLiteral(", "));
  texts.Tolerance = Plain(current.Tolerance);
  texts.UseBandwidth = current.Bandwidth.has_value();
  texts.Bandwidth = current.Bandwidth ? ToQ(SignificantText(*current.Bandwidth, 15)) : QString();
  return texts;
}

DirectionReading ReadDirectionTexts(const DirectionTexts& texts, const VariogramOptions& current) {
  VariogramOptions options;
  options.Estimate = current.Estimate;
  switch (texts.Preset) {
    case DirectionPreset::None:
      break;
    case DirectionPreset::Two:
      options.Azimuths = kTwo;
      break;
    case DirectionPreset::Four:
      options.Azimuths = kFour;
      break;
    case DirectionPreset::Typed: {
      const QStringList items = texts.List.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
      if (items.isEmpty()) return {std::nullopt, QStringLiteral("Type one or more directions in degrees, such as 30, 120.")};
      for (const QString& item : items) {
        const std::optional<double> azimuth = NumberIn(item);
        if (!azimuth) return {std::nullopt, QStringLiteral("\"%1\" is not a direction in degrees.").arg(item)};
        options.Azimuths.push_back(*azimuth);
      }
      break;
    }
  }
  if (!options.Azimuths.empty()) {
    const std::optional<double> tolerance = NumberIn(texts.Tolerance);
    if (!tolerance) return {std::nullopt, QStringLiteral("The angular tolerance must be a number of degrees.")};
    options.Tolerance = *tolerance;
    if (texts.UseBandwidth) {
      const std::optional<double> bandwidth = NumberIn(texts.Bandwidth);
      if (!bandwidth) return {std::nullopt, QStringLiteral("The bandwidth must be a number.")};
      options.Bandwidth = *bandwidth;
    }
  } else {
    options.Tolerance = current.Tolerance;  // kept for the next time directions are chosen
  }
  if (const std::string problem = CheckVariogramOptions(options); !problem.empty()) return {std::nullopt, ToQ(problem)};
  if (const std::string problem = RepeatedDirection(options); !problem.empty()) return {std::nullopt, ToQ(problem)};
  NormaliseAzimuths(options);
  return {options, {}};
}

std::optional<VariogramOptions> RunDirectionsDialog(QWidget* parent, const VariogramOptions& current) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("DirectionsDialog"));
  dialog.setWindowTitle(QStringLiteral("Directions"));
  const DirectionTexts start = TextsOf(current);

  auto* choice = new QComboBox(&dialog);
  choice->setObjectName(QStringLiteral("DirectionChoice"));
  choice->addItems({QStringLiteral("None (omnidirectional only)"), QStringLiteral("Two: 0\u00B0 and 90\u00B0"),
                    QStringLiteral("Four: 0\u00B0, 45\u00B0, 90\u00B0 and 135\u00B0"), QStringLiteral("Typed below")});
  choice->setCurrentIndex(static_cast<int>(start.Preset));
  auto* list = new QLineEdit(start.List, &dialog);
  list->setObjectName(QStringLiteral("DirectionList"));
  list->setPlaceholderText(QStringLiteral("e.g. 30, 120"));
  auto* tolerance = new QLineEdit(start.Tolerance, &dialog);
  tolerance->setObjectName(QStringLiteral("DirectionTolerance"));
  auto* use_band = new QCheckBox(QStringLiteral("Bandwidth:"), &dialog);
  use_band->setObjectName(QStringLiteral("UseBandwidth"));
  use_band->setChecked(start.UseBandwidth);
  auto* band = new QLineEdit(start.Bandwidth, &dialog);
  band->setObjectName(QStringLiteral("DirectionBandwidth"));
  auto* help = new QLabel(QStringLiteral("Azimuths in degrees clockwise from north; 0 and 180 are the same direction.\n"
                                         "A pair belongs to a direction when its axis is within the tolerance of it\n"
                                         "(edges included) and, with a bandwidth, at most that far from its line.\n"
                                         "Pairs at the same location count in every direction."),
                          &dialog);
  help->setTextFormat(Qt::PlainText);
  const auto update = [&] {
    const bool any = choice->currentIndex() != static_cast<int>(DirectionPreset::None);
    list->setEnabled(choice->currentIndex() == static_cast<int>(DirectionPreset::Typed));
    tolerance->setEnabled(any);
    use_band->setEnabled(any);
    band->setEnabled(any && use_band->isChecked());
  };
  QObject::connect(choice, &QComboBox::currentIndexChanged, &dialog, update);
  QObject::connect(use_band, &QCheckBox::toggled, &dialog, update);
  update();

  // What is wrong with the entries, said in the dialog (which stays open),
  // as plain text: it quotes what the user typed.
  auto* problem = new QLabel(&dialog);
  problem->setObjectName(QStringLiteral("DirectionProblem"));
  problem->setTextFormat(Qt::PlainText);
  problem->setWordWrap(true);
  problem->setStyleSheet(QStringLiteral("color: #b00020;"));
  problem->hide();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  std::optional<VariogramOptions> chosen;
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    const DirectionReading reading = ReadDirectionTexts(
        {static_cast<DirectionPreset>(choice->currentIndex()), list->text(), tolerance->text(), use_band->isChecked(), band->text()},
        current);
    if (!reading.Options) {
      problem->setText(reading.Problem);
      problem->show();
      QApplication::beep();
      return;
    }
    chosen = reading.Options;
    dialog.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* form = new QFormLayout(&dialog);
  form->addRow(QStringLiteral("Directions:"), choice);
  form->addRow(QStringLiteral("Typed directions:"), list);
  form->addRow(QStringLiteral("Angular tolerance (\u00B1 degrees):"), tolerance);
  form->addRow(use_band, band);
  form->addRow(help);
  form->addRow(problem);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return chosen;
}

}  // namespace kardelo
