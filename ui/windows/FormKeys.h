#pragma once
// The main window's keyboard rules, apart from its layout: Enter moves
// through the header boxes before a calculation; the Nugget, Range and Sill
// boxes take only the characters of a number (typed or pasted) besides the
// editing and clipboard keys, and leaving one of them (or Enter in it) is a
// model event.

#include <QLineEdit>
#include <QObject>
#include <functional>
#include <utility>
#include <vector>

namespace kardelo {

struct FormKeyTargets {
  // The controls that carry a tab position, in the order the window stores them.
  std::vector<std::pair<QWidget*, int>> Stored;
  QLineEdit* Nugget = nullptr;
  QLineEdit* Range = nullptr;
  QLineEdit* Sill = nullptr;
};

// Whether a model box takes the character: digits and "." everywhere, a
// sign and an exponent ("E", "e") where `signedBox` (Nugget and Sill).
bool ModelBoxTakes(bool signedBox, QChar c);

class FormKeyFilter : public QObject {
 public:
  // `calculated` tells whether a variogram is shown; `modelEvent` runs when
  // a model box is left or committed with Enter; `beep` sounds for a key or
  // a paste that is refused. Installs itself on every stored control.
  FormKeyFilter(FormKeyTargets targets, std::function<bool()> calculated, std::function<void()> modelEvent,
                std::function<void()> beep, QObject* parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void MoveFocusOnEnter(QObject* from);
  bool FilterModelBoxKey(QLineEdit* box, QKeyEvent* key);
  bool IsModelBox(const QObject* watched) const;

  FormKeyTargets targets_;
  std::function<bool()> calculated_;
  std::function<void()> modelEvent_;
  std::function<void()> beep_;
};

}  // namespace kardelo
