/*
 * Turns a variogram model and its fitting choices into editable text, and edited text back into a
 * checked model. RunModelStructuresDialog fills its boxes from TextsOf, and on OK gathers them
 * into a StructureTexts that ReadStructureTexts parses. A refused reading puts its one sentence
 * into the dialog, which stays open; an accepted one becomes the result. The parsing and
 * formatting functions touch no widgets, so they work without a dialog. The choice passed in is
 * not altered: the caller gets a new one, or nothing on cancel.
 */
#include "ui/dialogs/ModelStructuresDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>
#include <cmath>

#include "core/models/ModelTable.h"
#include "core/formats/NumberFormat.h"
#include "core/engine/VariogramOptions.h"
#include "draw/LocaleFormat.h"
#include "ui/windows/ViewWindow.h"

namespace kardelo {
namespace {

std::optional<double> NumberIn(const QString& text) { return ReadTypedNumber(text); }

QString Digits(double value) { return ToQ(SignificantText(value, 6)); }

// The types offered in each combo box. ReadStructureTexts accepts just these three, so a type
// added here must be added to its check too, or choosing it would be refused.
const Model kStructureTypes[] = {Model::Spherical, Model::Exponential, Model::Gaussian};

// An azimuth in [0, 360).
double FullCircle(double degrees) {
  // fmod keeps the sign of its first argument, so a negative remainder is lifted by one turn: -30
  // stays -30 and becomes 330, while 725 becomes 5.
  const double turned = std::fmod(degrees, 360.0);
  return turned < 0 ? turned + 360.0 : turned;
}

}  // namespace

// The braces fill Anisotropy3d by position: first the three angles, then the two ratios. Plan and
// depth values therefore interleave, and swapping two of them would still compile.
Anisotropy3d WholeAnisotropy(const Anisotropy& plan, const AnisotropyInDepth& depth) {
  return {plan.Azimuth, depth.Ang2, depth.Ang3, plan.Ratio, depth.Anis2};
}

// Checks the texts from the nugget downwards and returns at the first one that fails, with a
// sentence for the user and no choice. The half-filled choice is dropped then, so a caller sees
// either a complete model or none.
StructureReading ReadStructureTexts(const StructureTexts& texts, double defaultRange) {
  ModelStructuresChoice choice;
  // Blank text, spaces included, yields the default given for that box, while text that is not a
  // number yields nothing. A blank nugget is thus 0, but "abc" is an error and not 0.
  const auto number = [](const QString& text, double empty) -> std::optional<double> {
    return text.trimmed().isEmpty() ? std::optional<double>(empty) : NumberIn(text);
  };
  const std::optional<double> nugget = number(texts.Nugget, 0.0);
  if (!nugget || *nugget < 0) return {std::nullopt, QStringLiteral("The nugget must be a number not below 0.")};
  choice.Model.Nugget = *nugget;
  for (std::size_t i = 0; i < texts.Rows.size(); ++i) {
    const StructureTexts::Row& row = texts.Rows[i];
    // A row without a type is passed over before its numbers are parsed, so unreadable text left
    // in its sill or range box causes no error.
    if (row.Type.isEmpty()) continue;
    const Model type = ModelFromName(FromQ(row.Type));
    if (type != Model::Spherical && type != Model::Exponential && type != Model::Gaussian) {
      // The number in these messages is the row's place in the dialog, not the structure's place
      // in the model: with row 1 set to none, a bad range in row 2 is still reported as structure
      // 2.
      return {std::nullopt, QStringLiteral("Structure %1 must be Spherical, Exponential or Gaussian.").arg(i + 1)};
    }
    const std::optional<double> sill = number(row.Sill, 0.0);
    const std::optional<double> range = number(row.Range, defaultRange);
    if (!sill || *sill < 0) return {std::nullopt, QStringLiteral("The partial sill of structure %1 must be a number not below 0.").arg(i + 1)};
    // Written as a negated "above 0" so that NaN is refused too; a test for "at most 0" would let
    // it through, since every ordered comparison with NaN is false.
    if (!range || !(*range > 0)) return {std::nullopt, QStringLiteral("The range of structure %1 must be a number above 0.").arg(i + 1)};
    // Rows without a type leave no gap in the model, so the holds go by the structure's index and
    // not the row's. If row 1 is empty and row 2 is Spherical with its sill held, that structure
    // gets index 0 and the hold goes to PartialSill[0]. The index must be taken before push_back,
    // which raises the size.
    const std::size_t at = choice.Model.Structures.size();
    choice.Holds.PartialSill[at] = row.HoldSill;
    choice.Holds.Range[at] = row.HoldRange;
    // No structure gets an anisotropy of its own here; the shared one is set on the model further
    // down.
    choice.Model.Structures.push_back({type, *sill, *range, std::nullopt});
  }
  choice.Holds.Nugget = texts.HoldNugget;
  // A blank bound leaves RangeMax unset, which TextsOf shows as an empty box again. It does not go
  // through the lambda above because no number stands for "no bound typed".
  if (!texts.RangeMax.trimmed().isEmpty()) {
    const std::optional<double> bound = NumberIn(texts.RangeMax);
    if (!bound || !(*bound > 0)) return {std::nullopt, QStringLiteral("The bound of the fitted ranges must be a number above 0, or empty.")};
    choice.Holds.RangeMax = *bound;
  }
  if (choice.Model.Structures.empty()) return {std::nullopt, QStringLiteral("Choose the type of at least one structure.")};
  // Set for 3-D points even when the model is isotropic, because the presence of InDepth is what
  // tells TextsOf to show the 3-D boxes next time. Without an anisotropy it keeps its defaults:
  // dip 0, tilt 0, ratio 1 and no holds.
  if (texts.In3d) choice.InDepth = AnisotropyInDepth{};
  if (texts.In3d && texts.Anisotropic) {
    // The dialog's own boxes cannot both be on and enabled, so this answers callers that build the
    // texts themselves.
    if (texts.DownholeNugget && texts.HoldNugget) {
      return {std::nullopt, QStringLiteral("The nugget is either held or taken from the downhole variogram: untick one.")};
    }
    const std::optional<double> dip = number(texts.Dip, 0.0);
    const std::optional<double> tilt = number(texts.Tilt, 0.0);
    const std::optional<double> vertical = number(texts.Vertical, 1.0);
    if (!dip || !std::isfinite(*dip)) return {std::nullopt, QStringLiteral("The dip of the anisotropy must be a number of degrees.")};
    if (!tilt || !std::isfinite(*tilt)) return {std::nullopt, QStringLiteral("The tilt of the anisotropy must be a number of degrees.")};
    if (!vertical || !(*vertical > 0) || *vertical > 1) {
      return {std::nullopt, QStringLiteral("The vertical anisotropy ratio must be above 0 and at most 1.")};
    }
    // The reference relies on InDepth having been set above, under the same In3d flag.
    AnisotropyInDepth& depth = *choice.InDepth;
    depth.Ang2 = *dip;
    depth.Ang3 = *tilt;
    depth.Anis2 = *vertical;
    // A hold has meaning only in a fit, so the three are stored as off when the anisotropy is not
    // fitted.
    depth.Holds.HoldAng2 = texts.FitAnisotropy && texts.HoldDip;
    depth.Holds.HoldAng3 = texts.FitAnisotropy && texts.HoldTilt;
    depth.Holds.HoldAnis2 = texts.FitAnisotropy && texts.HoldVertical;
    depth.Holds.DownholeNugget = texts.DownholeNugget;
  }
  if (texts.Anisotropic) {
    const std::optional<double> azimuth = number(texts.Azimuth, 0.0);
    const std::optional<double> ratio = number(texts.Ratio, 1.0);
    if (!azimuth) return {std::nullopt, QStringLiteral("The azimuth of the anisotropy must be a number of degrees.")};
    if (!ratio || !(*ratio > 0) || *ratio > 1) return {std::nullopt, QStringLiteral("The anisotropy ratio must be above 0 and at most 1.")};
    // An infinite azimuth has to be refused before it is folded into a circle: fmod of infinity is
    // NaN, which would then sit in the model unnoticed.
    if (!std::isfinite(*azimuth)) return {std::nullopt, QStringLiteral("The azimuth of the anisotropy must be a number of degrees.")};
    // In 3-D the full circle is kept, because an axis dipping towards 200 degrees is not the one
    // dipping towards 20. In the plan alone those two are the same line, and NormalAzimuth does
    // the folding.
    choice.Model.Anis = Anisotropy{texts.In3d ? FullCircle(*azimuth) : NormalAzimuth(*azimuth), *ratio};
    // Copied only inside this branch, so an isotropic model comes back with fitting off whatever
    // the texts say.
    choice.FitAnisotropy = texts.FitAnisotropy;
    choice.Holds.Azimuth = texts.HoldAzimuth;
    choice.Holds.Ratio = texts.HoldRatio;
  }
  return {choice, {}};
}

// The way back from ReadStructureTexts. The numbers are rounded for display, and OK reads the
// boxes again, so accepting an untouched dialog returns the rounded values: a plan azimuth of
// 35.4372 comes back as 35.4.
StructureTexts TextsOf(const ModelStructuresChoice& current) {
  StructureTexts texts;
  texts.Nugget = Digits(current.Model.Nugget);
  // Structures fill the rows from the top, with their holds at the same index. Rows left over keep
  // an empty type, which the dialog shows as "(none)".
  for (std::size_t i = 0; i < current.Model.Structures.size() && i < texts.Rows.size(); ++i) {
    const Structure& s = current.Model.Structures[i];
    texts.Rows[i] = {ToQ(std::string(ModelNameText(s.Type))), Digits(s.PartialSill), Digits(s.Range), current.Holds.PartialSill[i],
                     current.Holds.Range[i]};
  }
  texts.Anisotropic = current.Model.Anis.has_value();
  // Without an anisotropy the boxes show 0 and 1, the same values ReadStructureTexts takes for
  // blank ones, so ticking the anisotropy box starts from an isotropic shape.
  texts.Azimuth = current.Model.Anis ? ToQ(TenthDegrees(current.Model.Anis->Azimuth)) : QStringLiteral("0");
  texts.Ratio = current.Model.Anis ? Digits(current.Model.Anis->Ratio) : QStringLiteral("1");
  texts.FitAnisotropy = current.FitAnisotropy;
  texts.HoldNugget = current.Holds.Nugget;
  texts.HoldAzimuth = current.Holds.Azimuth;
  texts.HoldRatio = current.Holds.Ratio;
  texts.RangeMax = current.Holds.RangeMax ? Digits(*current.Holds.RangeMax) : QString();
  if (current.InDepth) {
    // Every number at six digits, as the structures' are (the plan's azimuth is
    // shown to a tenth): a dipping axis is read off its azimuth more finely.
    const AnisotropyInDepth& depth = *current.InDepth;
    texts.In3d = true;
    // Replaces the tenth of a degree written above, so this must come after it: 35.4372 is shown
    // in full here and not as 35.4.
    if (current.Model.Anis) texts.Azimuth = Digits(current.Model.Anis->Azimuth);
    texts.Dip = Digits(depth.Ang2);
    texts.Tilt = Digits(depth.Ang3);
    texts.Vertical = Digits(depth.Anis2);
    texts.HoldDip = depth.Holds.HoldAng2;
    texts.HoldTilt = depth.Holds.HoldAng3;
    texts.HoldVertical = depth.Holds.HoldAnis2;
    texts.DownholeNugget = depth.Holds.DownholeNugget;
  }
  return texts;
}

// Scales by ten, rounds to a whole number and scales back: 35.44 gives 354.4, then 354, then 35.4.
std::string TenthDegrees(double degrees) { return PlainDegrees(std::round(degrees * 10) / 10); }

// Rounds the azimuths in a copy, the shared one and those of single structures, so the caller's
// model keeps its full precision.
QString StructuresSummary(const VariogramModel& model) {
  VariogramModel shown = model;
  if (shown.Anis) shown.Anis->Azimuth = std::round(shown.Anis->Azimuth * 10) / 10;
  for (Structure& s : shown.Structures) {
    if (s.Anis) s.Anis->Azimuth = std::round(s.Anis->Azimuth * 10) / 10;
  }
  return ToQ(DescribeModel(shown));
}

// Builds the widgets, runs the dialog modally and returns after it closes. The dialog lives on the
// stack and owns the widgets made here, so none is deleted by hand. The handlers may capture
// locals by reference because exec() does not return while they can still be called.
std::optional<ModelStructuresChoice> RunModelStructuresDialog(QWidget* parent, const ModelStructuresChoice& current, bool directions,
                                                              double defaultRange, bool holes) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Model Structures"));
  dialog.setObjectName(QStringLiteral("ModelStructuresDialog"));
  // Esc closes it as a dialog; Ctrl+W too, as the views of their own.
  CloseWithKeys(&dialog);
  auto* layout = new QVBoxLayout(&dialog);
  auto* lead = new QLabel(QStringLiteral("A nugget and up to three structures; Fit Model fits them all. Ranges as gstat's vgm() gives them."),
                          &dialog);
  lead->setWordWrap(true);
  layout->addWidget(lead);
  auto* grid = new QGridLayout;
  const StructureTexts texts = TextsOf(current);
  auto* nugget = new QLineEdit(texts.Nugget, &dialog);
  nugget->setObjectName(QStringLiteral("StructuresNugget"));
  nugget->setAccessibleName(QStringLiteral("Nugget"));
  auto* nugget_label = new QLabel(QStringLiteral("&Nugget"), &dialog);
  nugget_label->setBuddy(nugget);
  // A "Hold" box beside each value: Fit Model keeps that value as it is.
  const auto hold_box = [&dialog](const QString& name, const QString& what, bool checked) {
    auto* box = new QCheckBox(QStringLiteral("Hold"), &dialog);
    box->setObjectName(name);
    box->setAccessibleName(QStringLiteral("Hold the ") + what);
    box->setToolTip(QStringLiteral("Fit Model keeps the ") + what + QStringLiteral(" as it is"));
    box->setChecked(checked);
    return box;
  };
  auto* hold_nugget = hold_box(QStringLiteral("HoldNugget"), QStringLiteral("nugget"), texts.HoldNugget);
  grid->addWidget(nugget_label, 0, 0);
  grid->addWidget(nugget, 0, 1);
  grid->addWidget(hold_nugget, 0, 2);
  // The headings skip columns 2 and 4, which hold the "Hold" boxes. Row 0 is the nugget and row 1
  // the headings, so structure i sits in row 2 + i.
  grid->addWidget(new QLabel(QStringLiteral("Structure"), &dialog), 1, 0);
  grid->addWidget(new QLabel(QStringLiteral("Partial sill"), &dialog), 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Range"), &dialog), 1, 3);
  std::array<QComboBox*, kMaxStructures> types{};
  std::array<QLineEdit*, kMaxStructures> sills{}, ranges{};
  std::array<QCheckBox*, kMaxStructures> hold_sills{}, hold_ranges{};
  for (int i = 0; i < kMaxStructures; ++i) {
    const auto n = QString::number(i + 1);
    types[i] = new QComboBox(&dialog);
    types[i]->setObjectName(QStringLiteral("StructureType") + n);
    types[i]->setAccessibleName(QStringLiteral("Structure %1 type").arg(n));
    types[i]->addItem(QStringLiteral("(none)"));
    for (const Model type : kStructureTypes) types[i]->addItem(ToQ(std::string(ModelNameText(type))));
    const int found = types[i]->findText(texts.Rows[static_cast<std::size_t>(i)].Type);
    // Index 0 is "(none)". findText gives -1 for a type that is not listed, an empty one included,
    // and both cases end at index 0.
    types[i]->setCurrentIndex(found > 0 ? found : 0);
    sills[i] = new QLineEdit(texts.Rows[static_cast<std::size_t>(i)].Sill, &dialog);
    sills[i]->setObjectName(QStringLiteral("StructureSill") + n);
    sills[i]->setAccessibleName(QStringLiteral("Structure %1 partial sill").arg(n));
    ranges[i] = new QLineEdit(texts.Rows[static_cast<std::size_t>(i)].Range, &dialog);
    ranges[i]->setObjectName(QStringLiteral("StructureRange") + n);
    ranges[i]->setAccessibleName(QStringLiteral("Structure %1 range").arg(n));
    const StructureTexts::Row& row = texts.Rows[static_cast<std::size_t>(i)];
    hold_sills[i] = hold_box(QStringLiteral("HoldSill") + n, QStringLiteral("partial sill of structure ") + n, row.HoldSill);
    hold_ranges[i] = hold_box(QStringLiteral("HoldRange") + n, QStringLiteral("range of structure ") + n, row.HoldRange);
    grid->addWidget(types[i], 2 + i, 0);
    grid->addWidget(sills[i], 2 + i, 1);
    grid->addWidget(hold_sills[i], 2 + i, 2);
    grid->addWidget(ranges[i], 2 + i, 3);
    grid->addWidget(hold_ranges[i], 2 + i, 4);
  }
  layout->addLayout(grid);
  auto* bound_row = new QHBoxLayout;
  auto* range_max = new QLineEdit(texts.RangeMax, &dialog);
  range_max->setObjectName(QStringLiteral("StructuresRangeMax"));
  range_max->setAccessibleName(QStringLiteral("Largest fitted range"));
  range_max->setPlaceholderText(QStringLiteral("3 \u00D7 maximum distance"));
  range_max->setToolTip(QStringLiteral("Fit Model keeps every range it fits at most this long. Empty: 3 times the maximum distance for "
                                       "several structures or an anisotropy, no bound for one structure."));
  auto* bound_label = new QLabel(QStringLiteral("Fitted ranges at &most"), &dialog);
  bound_label->setBuddy(range_max);
  bound_row->addWidget(bound_label);
  bound_row->addWidget(range_max);
  layout->addLayout(bound_row);

  auto* anisotropic = new QCheckBox(QStringLiteral("&Geometric anisotropy, shared by the structures"), &dialog);
  anisotropic->setObjectName(QStringLiteral("StructuresAnisotropic"));
  anisotropic->setChecked(texts.Anisotropic);
  layout->addWidget(anisotropic);
  auto* anis_grid = new QGridLayout;
  auto* azimuth = new QLineEdit(texts.Azimuth, &dialog);
  azimuth->setObjectName(QStringLiteral("StructuresAzimuth"));
  azimuth->setAccessibleName(QStringLiteral("Major azimuth"));
  auto* ratio = new QLineEdit(texts.Ratio, &dialog);
  ratio->setObjectName(QStringLiteral("StructuresRatio"));
  ratio->setAccessibleName(QStringLiteral("Ratio minor to major range"));
  auto* hold_azimuth = hold_box(QStringLiteral("HoldAzimuth"), QStringLiteral("azimuth"), texts.HoldAzimuth);
  auto* hold_ratio = hold_box(QStringLiteral("HoldRatio"), QStringLiteral("ratio"), texts.HoldRatio);
  anis_grid->addWidget(new QLabel(QStringLiteral("Major azimuth (degrees from north)"), &dialog), 0, 0);
  anis_grid->addWidget(azimuth, 0, 1);
  anis_grid->addWidget(hold_azimuth, 0, 2);
  anis_grid->addWidget(new QLabel(QStringLiteral("Ratio minor / major range"), &dialog), 1, 0);
  anis_grid->addWidget(ratio, 1, 1);
  anis_grid->addWidget(hold_ratio, 1, 2);
  // Points with an elevation: the rest of the 3-D anisotropy. A 2-D file's
  // dialog has none of these.
  QLineEdit* dip = nullptr;
  QLineEdit* tilt = nullptr;
  QLineEdit* vertical = nullptr;
  QCheckBox* hold_dip = nullptr;
  QCheckBox* hold_tilt = nullptr;
  QCheckBox* hold_vertical = nullptr;
  QCheckBox* downhole = nullptr;
  if (texts.In3d) {
    // The last two parameters are references to the pointers declared above, so each call also
    // fills in the variables that the handlers below use. Rows 2 to 4 continue the grid under the
    // azimuth and the ratio.
    const auto depth_row = [&](int row, const QString& label, const QString& name, const QString& what, const QString& text, bool held,
                               QLineEdit*& box, QCheckBox*& hold) {
      box = new QLineEdit(text, &dialog);
      box->setObjectName(QStringLiteral("Structures") + name);
      box->setAccessibleName(label);
      hold = hold_box(QStringLiteral("Hold") + name, what, held);
      anis_grid->addWidget(new QLabel(label, &dialog), row, 0);
      anis_grid->addWidget(box, row, 1);
      anis_grid->addWidget(hold, row, 2);
    };
    depth_row(2, QStringLiteral("Dip of the major axis (degrees, negative down)"), QStringLiteral("Dip"), QStringLiteral("dip"), texts.Dip,
              texts.HoldDip, dip, hold_dip);
    depth_row(3, QStringLiteral("Tilt about the major axis (degrees)"), QStringLiteral("Tilt"), QStringLiteral("tilt"), texts.Tilt, texts.HoldTilt,
              tilt, hold_tilt);
    depth_row(4, QStringLiteral("Ratio vertical / major range"), QStringLiteral("Vertical"), QStringLiteral("vertical ratio"), texts.Vertical,
              texts.HoldVertical, vertical, hold_vertical);
    azimuth->setToolTip(QStringLiteral("GSLIB's ang1; a dipping major axis turned by 180\u00B0 is another axis"));
    dip->setToolTip(QStringLiteral("GSLIB's ang2"));
    tilt->setToolTip(QStringLiteral("GSLIB's ang3: the turn of the two minor axes about the major one"));
    ratio->setToolTip(QStringLiteral("GSLIB's anis1"));
    vertical->setToolTip(QStringLiteral("GSLIB's anis2"));
  }
  layout->addLayout(anis_grid);
  auto* fit = new QCheckBox(texts.In3d ? QStringLiteral("&Fit the 3-D anisotropy to the directions")
                                       : QStringLiteral("&Fit the azimuth and ratio to the directions"),
                            &dialog);
  fit->setObjectName(QStringLiteral("StructuresFitAnisotropy"));
  // Without directional bins the box is shown unticked and disabled, so a fit chosen earlier is
  // not carried through OK.
  fit->setChecked(texts.FitAnisotropy && directions);
  fit->setEnabled(directions);
  if (!directions) fit->setToolTip(QStringLiteral("Calculate with directions to fit an anisotropy."));
  layout->addWidget(fit);
  if (texts.In3d) {
    downhole = new QCheckBox(QStringLiteral("Nugget from the &downhole variogram"), &dialog);
    downhole->setObjectName(QStringLiteral("StructuresDownholeNugget"));
    downhole->setChecked(texts.DownholeNugget && holes);
    downhole->setToolTip(holes ? QStringLiteral("Fit Model holds the nugget that the pairs within holes show, fitted with the same structures")
                               : QStringLiteral("The points name no holes: choose a Hole column when the file is opened."));
    layout->addWidget(downhole);
  }
  // Sets which boxes can be used from the ticks of the others. It captures by value, so it must be
  // defined after all the widget pointers are set. The order inside counts: the state of the fit
  // box is set first, because the hold boxes read it.
  const auto follow = [=] {
    azimuth->setEnabled(anisotropic->isChecked());
    ratio->setEnabled(anisotropic->isChecked());
    fit->setEnabled(anisotropic->isChecked() && directions);
    // An anisotropy that is not fitted is held whole.
    hold_azimuth->setEnabled(fit->isEnabled() && fit->isChecked());
    hold_ratio->setEnabled(fit->isEnabled() && fit->isChecked());
    // The pointers used below stay null for 2-D points, so the function must leave here.
    if (!texts.In3d) return;
    for (QLineEdit* box : {dip, tilt, vertical}) box->setEnabled(anisotropic->isChecked());
    for (QCheckBox* hold : {hold_dip, hold_tilt, hold_vertical}) hold->setEnabled(fit->isEnabled() && fit->isChecked());
    // The downhole nugget is a 3-D fit's; a nugget held at its value is not taken from elsewhere.
    downhole->setEnabled(holes && anisotropic->isChecked() && !hold_nugget->isChecked());
    // The nugget's hold and the downhole nugget lock each other out. A ticked hold disables the
    // downhole box, which in turn leaves the hold free to be unticked; an active downhole box
    // disables the hold. Reading the downhole state after it is set keeps both from being disabled
    // at once.
    hold_nugget->setEnabled(!(downhole->isEnabled() && downhole->isChecked()));
  };
  QObject::connect(anisotropic, &QCheckBox::toggled, &dialog, follow);
  QObject::connect(fit, &QCheckBox::toggled, &dialog, follow);
  if (texts.In3d) {
    QObject::connect(hold_nugget, &QCheckBox::toggled, &dialog, follow);
    QObject::connect(downhole, &QCheckBox::toggled, &dialog, follow);
  }
  // Connecting does not call the handler for ticks already set, so the first state is worked out
  // here.
  follow();

  auto* problem = new QLabel(&dialog);
  problem->setObjectName(QStringLiteral("StructuresProblem"));
  problem->setTextFormat(Qt::PlainText);
  problem->setStyleSheet(QStringLiteral("color: #b00020"));
  layout->addWidget(problem);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addWidget(buttons);

  // Filled only after a reading succeeds, just before the dialog is accepted.
  std::optional<ModelStructuresChoice> chosen;
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    StructureTexts typed;
    typed.Nugget = nugget->text();
    for (std::size_t i = 0; i < typed.Rows.size(); ++i) {
      // "(none)" is turned into an empty type, the mark by which ReadStructureTexts skips a row;
      // passed on as text it would be taken for the name of a model.
      typed.Rows[i] = {types[i]->currentIndex() > 0 ? types[i]->currentText() : QString(), sills[i]->text(), ranges[i]->text(),
                       hold_sills[i]->isChecked(), hold_ranges[i]->isChecked()};
    }
    typed.HoldNugget = hold_nugget->isChecked();
    // A disabled box keeps its tick on screen but counts as off, so a hold left from an earlier
    // fit does not reach the choice.
    typed.HoldAzimuth = hold_azimuth->isChecked() && hold_azimuth->isEnabled();
    typed.HoldRatio = hold_ratio->isChecked() && hold_ratio->isEnabled();
    typed.RangeMax = range_max->text();
    typed.Anisotropic = anisotropic->isChecked();
    typed.Azimuth = azimuth->text();
    typed.Ratio = ratio->text();
    typed.FitAnisotropy = fit->isChecked() && fit->isEnabled();
    if (texts.In3d) {
      typed.In3d = true;
      // Overrides the plain reading above, because only in 3-D can the nugget's hold box be
      // disabled, namely while the downhole nugget is in use.
      typed.HoldNugget = hold_nugget->isChecked() && hold_nugget->isEnabled();
      typed.Dip = dip->text();
      typed.Tilt = tilt->text();
      typed.Vertical = vertical->text();
      typed.HoldDip = hold_dip->isChecked() && hold_dip->isEnabled();
      typed.HoldTilt = hold_tilt->isChecked() && hold_tilt->isEnabled();
      typed.HoldVertical = hold_vertical->isChecked() && hold_vertical->isEnabled();
      typed.DownholeNugget = downhole->isChecked() && downhole->isEnabled();
    }
    const StructureReading reading = ReadStructureTexts(typed, defaultRange);
    // Returning without accept() keeps the dialog open with what was typed, so the user can
    // correct it.
    if (!reading.Choice) {
      problem->setText(reading.Problem);
      return;
    }
    chosen = reading.Choice;
    dialog.accept();
  });
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return chosen;
}

}  // namespace kardelo
