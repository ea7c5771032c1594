#include "ui/windows/FormKeys.h"

#include <QClipboard>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QValidator>
#include <algorithm>

namespace kardelo {
namespace {

bool IsEnter(const QKeyEvent* key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

// Keys that edit or use the clipboard in any text box.
bool IsEditingKey(const QKeyEvent* key) {
  if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) return true;
  return (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
}

// Refuses an edit of a model box that adds a character the box does not
// take, whatever way it comes (typing is filtered before, a paste here).
// Characters already in the box (a default written by the program) may stay.
class AddedCharacterValidator : public QValidator {
 public:
  AddedCharacterValidator(QLineEdit* box, bool signedBox) : QValidator(box), signed_(signedBox) {
    QObject::connect(box, &QLineEdit::textChanged, this, [this](const QString& text) { known_ = text; });
  }
  State validate(QString& input, int&) const override { return Refused(input) <= Refused(known_) ? Acceptable : Invalid; }

 private:
  qsizetype Refused(const QString& text) const {
    return std::count_if(text.begin(), text.end(), [this](QChar c) { return !ModelBoxTakes(signed_, c); });
  }
  bool signed_;
  QString known_;
};

}  // namespace

bool ModelBoxTakes(bool signedBox, QChar c) {
  if (c.unicode() >= 128) return false;
  if (c.isDigit() || c == QLatin1Char('.')) return true;
  return signedBox && (c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('E') || c == QLatin1Char('e'));
}

FormKeyFilter::FormKeyFilter(FormKeyTargets targets, std::function<bool()> calculated, std::function<void()> modelEvent,
                             std::function<void()> beep, QObject* parent)
    : QObject(parent),
      targets_(std::move(targets)),
      calculated_(std::move(calculated)),
      modelEvent_(std::move(modelEvent)),
      beep_(std::move(beep)) {
  for (const auto& [widget, tab] : targets_.Stored) widget->installEventFilter(this);
  for (QLineEdit* box : {targets_.Nugget, targets_.Range, targets_.Sill}) {
    box->setValidator(new AddedCharacterValidator(box, box != targets_.Range));
  }
}

bool FormKeyFilter::IsModelBox(const QObject* watched) const {
  return watched == targets_.Nugget || watched == targets_.Range || watched == targets_.Sill;
}

void FormKeyFilter::MoveFocusOnEnter(QObject* from) {
  int position = -1;
  for (const auto& [widget, tab] : targets_.Stored) {
    if (widget == from) position = tab;
  }
  if (position < 0) return;
  const int target = position == 2 ? 0 : position + 1;
  for (const auto& [widget, tab] : targets_.Stored) {
    if (tab != target) continue;
    if (widget->isVisible() && widget->isEnabled()) widget->setFocus(Qt::TabFocusReason);
    return;
  }
}

bool FormKeyFilter::FilterModelBoxKey(QLineEdit* box, QKeyEvent* key) {
  const bool signed_box = box != targets_.Range;
  if (IsEnter(key)) {
    // Enter commits the box as leaving it would.
    modelEvent_();
    return false;
  }
  if (key->matches(QKeySequence::Paste)) {
    // A paste goes through the same filter as typing: all of it or nothing.
    const QString pasted = QGuiApplication::clipboard()->text();
    if (std::all_of(pasted.begin(), pasted.end(), [&](QChar c) { return ModelBoxTakes(signed_box, c); })) return false;
    beep_();
    return true;
  }
  const QString text = key->text();
  if (IsEditingKey(key) || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || text.isEmpty()) {
    return false;  // editing, clipboard and navigation keys work as in any text box
  }
  if (text.size() == 1 && ModelBoxTakes(signed_box, text.front())) return false;
  beep_();
  return true;
}

bool FormKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (IsEnter(key) && !calculated_()) {
      MoveFocusOnEnter(watched);
      return true;
    }
    if (IsModelBox(watched)) return FilterModelBoxKey(static_cast<QLineEdit*>(watched), key);
  } else if (event->type() == QEvent::FocusOut && IsModelBox(watched)) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // Switching to another window or a popup is not leaving the box.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) modelEvent_();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace kardelo
