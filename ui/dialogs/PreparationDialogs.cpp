/*
 * Asks for a value transform or a trend through modal dialogs of radio buttons and returns the
 * choice, or nothing on cancel. Both dialogs are built on ChoiceDialog: its constructor makes the
 * frame, Add appends one button per kind, and Finish, called last, puts OK and Cancel below them.
 * The enum value of a kind serves as its button's id, so the checked id converts straight back to
 * the kind.
 */
#include "ui/dialogs/PreparationDialogs.h"

#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

#include "core/formats/NumberFormat.h"
#include "draw/LocaleFormat.h"

namespace kardelo {
namespace {

// A dialog of radio choices, one of them checked, with OK and Cancel.
struct ChoiceDialog {
  QDialog Dialog;
  // Layout and Buttons belong to Dialog through Qt's parent ownership and go with it. Group is a
  // member declared after Dialog, so it is destroyed first, while its buttons still exist.
  QVBoxLayout* Layout;
  QButtonGroup Group;
  QDialogButtonBox* Buttons;

  ChoiceDialog(QWidget* parent, const QString& title, const QString& name, const QString& lead) : Dialog(parent) {
    Dialog.setWindowTitle(title);
    Dialog.setObjectName(name);
    Layout = new QVBoxLayout(&Dialog);
    auto* label = new QLabel(lead, &Dialog);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    Layout->addWidget(label);
    // Created here so that callers can connect to it, but placed in the layout only by Finish,
    // after the choices.
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &Dialog);
  }
  QRadioButton* Add(const QString& text, const char* name, int id, bool checked) {
    auto* button = new QRadioButton(text, &Dialog);
    button->setObjectName(QLatin1String(name));
    button->setChecked(checked);
    // The group makes the buttons exclusive and keeps the id that checkedId() returns later.
    Group.addButton(button, id);
    Layout->addWidget(button);
    return button;
  }
  // The dialog opens with the focus on the choice that is checked, so that
  // the arrow keys move the choice at once.
  void Finish() {
    Layout->addWidget(Buttons);
    if (QAbstractButton* checked = Group.checkedButton()) checked->setFocus();
  }
};

}  // namespace

std::optional<double> ReadThreshold(const QString& text) { return ReadTypedNumber(text); }

std::optional<ValueTransform> RunTransformDialog(QWidget* parent, const ValueTransform& current) {
  ChoiceDialog d(parent, QStringLiteral("Transform"), QStringLiteral("TransformDialog"),
                 QStringLiteral("The values of the next calculation, its fit and its cross-validation:"));
  const auto id = [](TransformKind kind) { return static_cast<int>(kind); };
  d.Add(QStringLiteral("As read"), "TransformNone", id(TransformKind::None), current.Kind == TransformKind::None);
  d.Add(QStringLiteral("Natural logarithm, log(z)"), "TransformLog", id(TransformKind::Log), current.Kind == TransformKind::Log);
  d.Add(QStringLiteral("Base-10 logarithm, log10(z)"), "TransformLog10", id(TransformKind::Log10), current.Kind == TransformKind::Log10);
  auto* row = new QHBoxLayout;
  QRadioButton* indicator = d.Add(QStringLiteral("Indicator: 1 where z is below"), "TransformIndicator", id(TransformKind::Indicator),
                                  current.Kind == TransformKind::Indicator);
  // Add has already put the button into the column. It is taken out so that it can share a line
  // with the threshold box, but it stays in the group, so it still excludes the others.
  d.Layout->removeWidget(indicator);
  row->addWidget(indicator);
  auto* threshold = new QLineEdit(&d.Dialog);
  threshold->setObjectName(QStringLiteral("TransformThreshold"));
  threshold->setAccessibleName(QStringLiteral("Threshold"));
  // Fifteen digits bring back a typed decimal of up to that length unchanged. setText does not
  // emit textEdited, so filling the box does not count as typing.
  if (current.Kind == TransformKind::Indicator) threshold->setText(ToQ(SignificantText(current.Threshold, 15)));
  row->addWidget(threshold);
  row->addWidget(new QLabel(QStringLiteral(", else 0"), &d.Dialog));
  d.Layout->addLayout(row);
  d.Add(QStringLiteral("Normal scores, weighted by the declustering weights when chosen"), "TransformNormalScores",
        id(TransformKind::NormalScores), current.Kind == TransformKind::NormalScores);
  auto* problem = new QLabel(&d.Dialog);
  problem->setObjectName(QStringLiteral("TransformProblem"));
  problem->setTextFormat(Qt::PlainText);
  problem->setStyleSheet(QStringLiteral("color: #b00020"));
  d.Layout->addWidget(problem);
  // Typing a threshold chooses the indicator.
  QObject::connect(threshold, &QLineEdit::textEdited, indicator, [indicator] { indicator->setChecked(true); });
  d.Finish();

  std::optional<ValueTransform> chosen;
  QObject::connect(d.Buttons, &QDialogButtonBox::rejected, &d.Dialog, &QDialog::reject);
  QObject::connect(d.Buttons, &QDialogButtonBox::accepted, &d.Dialog, [&] {
    ValueTransform transform;
    // checkedId() is -1 when no button is checked, so the cast relies on the current kind being
    // one of those added above.
    transform.Kind = static_cast<TransformKind>(d.Group.checkedId());
    // The threshold is read for the indicator alone; text left in the box does not block another
    // choice.
    if (transform.Kind == TransformKind::Indicator) {
      const std::optional<double> value = ReadThreshold(threshold->text());
      if (!value) {
        problem->setText(QStringLiteral("The threshold must be a number."));
        threshold->setFocus();
        return;
      }
      transform.Threshold = *value;
    }
    // Stored before the dialog closes, and only when the threshold, if needed, could be read.
    chosen = transform;
    d.Dialog.accept();
  });
  if (d.Dialog.exec() != QDialog::Accepted) return std::nullopt;
  return chosen;
}

// The flag `space` changes only the wording; the kinds returned are the same in the plan and in
// 3-D. There is nothing typed to check, so OK accepts at once.
std::optional<TrendKind> RunTrendDialog(QWidget* parent, TrendKind current, bool space) {
  ChoiceDialog d(parent, QStringLiteral("Trend"), QStringLiteral("TrendDialog"),
                 space ? QStringLiteral("A trend in x, y and the elevation z fitted by least squares and removed before the next "
                                        "calculation; the variogram is of the residuals:")
                       : QStringLiteral("A trend in x and y fitted by least squares and removed before the next calculation; the variogram is of the residuals:"));
  const auto id = [](TrendKind kind) { return static_cast<int>(kind); };
  d.Add(QStringLiteral("None"), "TrendNone", id(TrendKind::None), current == TrendKind::None);
  d.Add(space ? QStringLiteral("Linear: 1, x, y, z") : QStringLiteral("Linear: 1, x, y"), "TrendLinear", id(TrendKind::Linear),
        current == TrendKind::Linear);
  d.Add(space ? QStringLiteral("Quadratic: 1, x, y, z, x\u00B2, y\u00B2, z\u00B2, xy, xz, yz")
              : QStringLiteral("Quadratic: 1, x, y, x\u00B2, xy, y\u00B2"),
        "TrendQuadratic", id(TrendKind::Quadratic), current == TrendKind::Quadratic);
  d.Finish();
  QObject::connect(d.Buttons, &QDialogButtonBox::accepted, &d.Dialog, &QDialog::accept);
  QObject::connect(d.Buttons, &QDialogButtonBox::rejected, &d.Dialog, &QDialog::reject);
  if (d.Dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The buttons outlive exec(), because the dialog is a local object, so the choice can be read
  // after it has closed.
  return static_cast<TrendKind>(d.Group.checkedId());
}

}  // namespace kardelo
