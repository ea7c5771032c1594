/*
 * Turns direction options into box texts and back, and runs the dialog between the two. TextsOf
 * fills the boxes; on OK, ReadDirectionTexts reads them all again and returns either complete
 * options or one sentence about the first problem found. Reading and showing work on plain
 * DirectionTexts, without widgets. The dialog closes with OK only after a successful reading, so
 * its caller gets checked options or nothing.
 */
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

#include <algorithm>
#include <cmath>

#include "core/formats/NumberFormat.h"
#include "core/engine/Variogram.h"
#include "draw/LocaleFormat.h"

namespace kardelo {
namespace {

// TextsOf compares these lists exactly, order included: 0, 90 shows as the preset, but 90, 0 shows
// as a typed list.
const std::vector<double> kTwo = {0, 90};
const std::vector<double> kFour = {0, 45, 90, 135};

std::optional<double> NumberIn(const QString& text) { return ReadTypedNumber(text); }

QString Plain(double value) { return ToQ(PlainDegrees(value)); }

// The dips and the 3-D tolerances of the boxes into `options`, whose
// azimuths are read; `typed` holds the dip each typed item gives. In the
// plan only a dip of 0 is taken. An empty text, or what is wrong.
std::string ReadSpaceTexts(const DirectionTexts& texts, bool space, std::vector<std::optional<double>> typed, VariogramOptions& options) {
  // The presets type no dips, so their list arrives empty and is padded here; an empty entry means
  // the direction takes the shared dip.
  typed.resize(options.Azimuths.size());
  // In the plan the dip box is not read and the shared dip stays 0, so only a dip typed in the
  // list can be other than 0.
  std::optional<double> shared = 0.0;
  if (space) {
    shared = NumberIn(texts.Dip);
    if (!shared) return "The dip must be a number of degrees.";
  }
  std::vector<DirectionDip> dips;
  bool dipped = false;
  for (const std::optional<double>& dip : typed) {
    DirectionDip d;
    // A direction's own dip wins over the shared one: with -30 in the dip box, the list 45,
    // 120/-60 gives dips of -30 and -60.
    d.Dip = dip.value_or(*shared);
    dipped = dipped || d.Dip != 0;
    dips.push_back(d);
  }
  if (!space) {
    // In the plan 30/10 is refused but 30/0 passes; the dip tolerance and the vertical bandwidth
    // are left unread.
    if (dipped) return "A dip needs points with an elevation: open the file with an Elevation column.";
    return {};
  }
  // When every dip is 0, Dips stays empty; TextsOf reads a missing dip as 0, so both forms show
  // alike.
  if (dipped) options.Dips = std::move(dips);
  // An empty box leaves the option unset, which stands for the angular tolerance; it is not an
  // error.
  if (!texts.DipTolerance.trimmed().isEmpty()) {
    options.DipTolerance = NumberIn(texts.DipTolerance);
    if (!options.DipTolerance) return "The dip tolerance must be a number of degrees.";
  }
  if (texts.UseVerticalBandwidth) {
    options.VerticalBandwidth = NumberIn(texts.VerticalBandwidth);
    if (!options.VerticalBandwidth) return "The vertical bandwidth must be a number.";
  }
  return {};
}

}  // namespace

// The inverse of ReadDirectionTexts. Non-zero dips go into the list, item by item, and the dip box
// keeps its default 0. The preset Two read with a shared dip of -30 therefore comes back as a
// typed list, 0/-30, 90/-30, which reads as the same directions.
DirectionTexts TextsOf(const VariogramOptions& current) {
  DirectionTexts texts;
  // A preset cannot show a dip, so one dip other than 0 is enough to make the choice a typed list,
  // even for the azimuths of a preset.
  const bool dipped = std::any_of(current.Dips.begin(), current.Dips.end(), [](const DirectionDip& d) { return d.Dip != 0; });
  if (current.Azimuths.empty()) texts.Preset = DirectionPreset::None;
  else if (dipped) texts.Preset = DirectionPreset::Typed;
  else if (current.Azimuths == kTwo) texts.Preset = DirectionPreset::Two;
  else if (current.Azimuths == kFour) texts.Preset = DirectionPreset::Four;
  else texts.Preset = DirectionPreset::Typed;
  QStringList list;
  for (std::size_t i = 0; i < current.Azimuths.size(); ++i) {
    // Dips may be shorter than Azimuths or empty; a direction without an entry has a dip of 0.
    const double dip = i < current.Dips.size() ? current.Dips[i].Dip : 0.0;
    list << (dip != 0 ? Plain(current.Azimuths[i]) + QLatin1Char('/') + Plain(dip) : Plain(current.Azimuths[i]));
  }
  texts.List = list.join(QStringLiteral(", "));
  texts.DipTolerance = current.DipTolerance ? Plain(*current.DipTolerance) : QString();
  texts.UseVerticalBandwidth = current.VerticalBandwidth.has_value();
  // Fifteen digits, so that a bandwidth typed with up to that many comes back unchanged when the
  // dialog is opened again.
  texts.VerticalBandwidth = current.VerticalBandwidth ? ToQ(SignificantText(*current.VerticalBandwidth, 15)) : QString();
  texts.Tolerance = Plain(current.Tolerance);
  texts.UseBandwidth = current.Bandwidth.has_value();
  texts.Bandwidth = current.Bandwidth ? ToQ(SignificantText(*current.Bandwidth, 15)) : QString();
  return texts;
}

// Starts from default options and takes over the estimator; the boxes supply the rest. It stops at
// the first problem, so a reading never carries both options and a problem. The checks run on the
// finished options, after the single boxes have been read.
DirectionReading ReadDirectionTexts(const DirectionTexts& texts, const VariogramOptions& current, bool space) {
  VariogramOptions options;
  options.Estimate = current.Estimate;
  std::vector<std::optional<double>> typed_dips;  // per direction: the dip its item gives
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
      // A run of separators counts as one. A comma always separates items here, so 22,5 gives two
      // directions, 22 and 5; a decimal needs the point.
      const QStringList items = texts.List.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
      if (items.isEmpty()) return {std::nullopt, QStringLiteral("Type one or more directions in degrees, such as 30, 120.")};
      for (const QString& item : items) {
        const qsizetype slash = item.indexOf(QLatin1Char('/'));
        const std::optional<double> azimuth = NumberIn(slash < 0 ? item : item.left(slash));
        // No slash leaves the dip empty, to be filled from the dip box; a slash makes a readable
        // dip compulsory.
        const std::optional<double> dip = slash < 0 ? std::nullopt : NumberIn(item.mid(slash + 1));
        if (!azimuth && slash < 0) return {std::nullopt, QStringLiteral("\"%1\" is not a direction in degrees.").arg(item)};
        if (!azimuth || (slash >= 0 && !dip)) return {std::nullopt, QStringLiteral("\"%1\" is not an azimuth and a dip in degrees (azimuth/dip).").arg(item)};
        options.Azimuths.push_back(*azimuth);
        // Pushed together with the azimuth, so that both lists have the same length and one index
        // serves for both.
        typed_dips.push_back(dip);
      }
      break;
    }
  }
  // Without directions the tolerance, bandwidth and 3-D boxes are not read, so a bad text in them
  // cannot block the choice None.
  if (!options.Azimuths.empty()) {
    const std::optional<double> tolerance = NumberIn(texts.Tolerance);
    if (!tolerance) return {std::nullopt, QStringLiteral("The angular tolerance must be a number of degrees.")};
    options.Tolerance = *tolerance;
    // The text of an unticked bandwidth box is ignored, whatever it holds.
    if (texts.UseBandwidth) {
      const std::optional<double> bandwidth = NumberIn(texts.Bandwidth);
      if (!bandwidth) return {std::nullopt, QStringLiteral("The bandwidth must be a number.")};
      options.Bandwidth = *bandwidth;
    }
    if (std::string problem = ReadSpaceTexts(texts, space, typed_dips, options); !problem.empty()) return {std::nullopt, ToQ(problem)};
  } else {
    options.Tolerance = current.Tolerance;  // kept for the next time directions are chosen
  }
  // Both checks see the azimuths as typed; they are normalised only once the options have passed.
  if (const std::string problem = CheckVariogramOptions(options); !problem.empty()) return {std::nullopt, ToQ(problem)};
  if (const std::string problem = RepeatedDirection(options); !problem.empty()) return {std::nullopt, ToQ(problem)};
  NormaliseAzimuths(options);
  return {options, {}};
}

// Runs the dialog modally. The widgets are children of the local dialog and go with it, and the
// lambdas below may capture locals by reference because exec returns before those go out of scope.
std::optional<VariogramOptions> RunDirectionsDialog(QWidget* parent, const VariogramOptions& current, bool space) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("DirectionsDialog"));
  dialog.setWindowTitle(QStringLiteral("Directions"));
  const DirectionTexts start = TextsOf(current);

  auto* choice = new QComboBox(&dialog);
  choice->setObjectName(QStringLiteral("DirectionChoice"));
  // The items stand in the order of DirectionPreset: the index is cast to the enum and back, so a
  // change to one needs the same change in the other.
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
  auto* dip = new QLineEdit(start.Dip, &dialog);
  dip->setObjectName(QStringLiteral("DirectionDip"));
  dip->setToolTip(QStringLiteral("Degrees from the horizontal, negative down (-90: straight down); a direction typed as azimuth/dip keeps its own."));
  auto* dip_tolerance = new QLineEdit(start.DipTolerance, &dialog);
  dip_tolerance->setObjectName(QStringLiteral("DirectionDipTolerance"));
  dip_tolerance->setPlaceholderText(QStringLiteral("as the angular tolerance"));
  auto* use_vertical = new QCheckBox(QStringLiteral("Vertical bandwidth:"), &dialog);
  use_vertical->setObjectName(QStringLiteral("UseVerticalBandwidth"));
  use_vertical->setChecked(start.UseVerticalBandwidth);
  auto* vertical = new QLineEdit(start.VerticalBandwidth, &dialog);
  vertical->setObjectName(QStringLiteral("DirectionVerticalBandwidth"));
  auto* space_note = new QLabel(space ? QStringLiteral("The points lie in 3-D: a direction has a dip, and distances are 3-D.")
                                      : QStringLiteral("The dip and its tolerances need points with an elevation."),
                                &dialog);
  space_note->setObjectName(QStringLiteral("DirectionSpaceNote"));
  space_note->setTextFormat(Qt::PlainText);
  auto* help = new QLabel(QStringLiteral("Azimuths in degrees clockwise from north; 0 and 180 are the same direction.\n"
                                         "A pair belongs to a direction when its axis is within the tolerance of it\n"
                                         "(edges included) and, with a bandwidth, at most that far from its line.\n"
                                         "Pairs at the same location count in every direction."),
                          &dialog);
  help->setTextFormat(Qt::PlainText);
  // Enables the boxes that ReadDirectionTexts would read for the present choice. A bandwidth box
  // needs its check box ticked as well, and the 3-D ones also need points with an elevation.
  const auto update = [&] {
    const bool any = choice->currentIndex() != static_cast<int>(DirectionPreset::None);
    list->setEnabled(choice->currentIndex() == static_cast<int>(DirectionPreset::Typed));
    tolerance->setEnabled(any);
    use_band->setEnabled(any);
    band->setEnabled(any && use_band->isChecked());
    dip->setEnabled(any && space);
    dip_tolerance->setEnabled(any && space);
    use_vertical->setEnabled(any && space);
    vertical->setEnabled(any && space && use_vertical->isChecked());
  };
  QObject::connect(choice, &QComboBox::currentIndexChanged, &dialog, update);
  QObject::connect(use_band, &QCheckBox::toggled, &dialog, update);
  QObject::connect(use_vertical, &QCheckBox::toggled, &dialog, update);
  // The signals come only with a later change, so the opening state has to be set once by hand.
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
  // OK does not accept the dialog directly: the texts are read first, and a problem leaves it open
  // with the entries untouched.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    // The values are matched to the fields of DirectionTexts by position, so this list must follow
    // the order of that struct.
    const DirectionReading reading = ReadDirectionTexts({static_cast<DirectionPreset>(choice->currentIndex()), list->text(), tolerance->text(),
                                                         use_band->isChecked(), band->text(), dip->text(), dip_tolerance->text(),
                                                         use_vertical->isChecked(), vertical->text()},
                                                        current, space);
    if (!reading.Options) {
      problem->setText(reading.Problem);
      problem->show();
      QApplication::beep();
      return;
    }
    // Set just before accept, so an accepted dialog always has a value to return.
    chosen = reading.Options;
    dialog.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* form = new QFormLayout(&dialog);
  form->addRow(QStringLiteral("Directions:"), choice);
  form->addRow(QStringLiteral("Typed directions:"), list);
  form->addRow(QStringLiteral("Angular tolerance (\u00B1 degrees):"), tolerance);
  // The check box takes the place of the row's label, beside the box it switches on; the vertical
  // bandwidth is laid out the same way.
  form->addRow(use_band, band);
  form->addRow(QStringLiteral("Dip (degrees, negative down):"), dip);
  form->addRow(QStringLiteral("Dip tolerance (\u00B1 degrees):"), dip_tolerance);
  form->addRow(use_vertical, vertical);
  form->addRow(space_note);
  form->addRow(help);
  form->addRow(problem);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return chosen;
}

}  // namespace kardelo
