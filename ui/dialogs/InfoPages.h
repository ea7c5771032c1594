#pragma once
// The four information pages of the Help menu: modeless forms with one page
// of formatted text and an OK button that hides them.

#include <QDialog>


class QLabel;
class QPushButton;

namespace kardelo {

enum class InfoPageKind { Background, Instruct, Disclaimer, About };

class InfoPage : public QDialog {
  Q_OBJECT

 public:
  InfoPage(InfoPageKind kind, QWidget* parent);

  // The page's text as rich text (for tests and the report of what it says).
  static QString PageText(InfoPageKind kind);
  static QString Caption(InfoPageKind kind);
};

}  // namespace kardelo
