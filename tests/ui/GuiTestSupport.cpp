/*
 * Builds a shown main window on scripted services for the GUI tests and reads back what it
 * displays. The fixture's State is the shared piece: ShowFakeResults fills it, then
 * ShowResultsOfState has the window draw from it, so a test may edit State and call the latter
 * alone. TextCollisions checks the layout, taking each text's extent from TextRect and its width
 * check from TextFits.
 */
#include "tests/ui/GuiTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <algorithm>

#include "core/formats/NumberFormat.h"
#include "ui/commands/Commands.h"
#include "ui/windows/PlotSurface.h"

namespace kardelo::testing {

WindowFixture::WindowFixture() {
  Window = std::make_unique<MainWindow>(State, Services);
  ConnectCommands(*Window, ReportDevices{});
  Window->show();
  QApplication::setActiveWindow(Window.get());
  // Handles the events queued by show(), so tests start from a window that has already processed
  // them.
  QApplication::processEvents();
}

// Members die in reverse order of declaration, so Window goes before the Services and State it was
// built on.
WindowFixture::~WindowFixture() = default;

QString WindowFixture::Text(const QString& label) const {
  if (auto* l = Find<QLabel>(label)) return l->text();
  if (auto* e = Find<QLineEdit>(label)) return e->text();
  // A wrong name yields this marker instead of a null dereference, so a failed comparison names
  // the control.
  return QStringLiteral("<no control %1>").arg(label);
}

bool WindowFixture::Shown(const QString& name) const {
  const QWidget* w = Find<QWidget>(name);
  return w && w->isVisible();
}

void ShowFakeResults(WindowFixture& fixture, int bins) {
  FakeCalculation(fixture.State, bins);
  ShowResultsOfState(fixture);
}

void ShowResultsOfState(WindowFixture& fixture) {
  RedrawPlotBackground(*fixture.Window, fixture.State);
  fixture.Window->ShowResults();
}

QRect TextRect(const QLabel* label) {
  // The advance is not clamped, unlike the height: a centred 50-pixel text in a 40-pixel box
  // starts 5 pixels left of it.
  const int advance = label->fontMetrics().horizontalAdvance(label->text());
  const int height = std::min(label->fontMetrics().height(), label->height());
  const QRect box = label->geometry();
  const Qt::Alignment align = label->alignment();
  int left = box.left();
  if (align & Qt::AlignRight) left = box.left() + box.width() - advance;
  else if (align & Qt::AlignHCenter) left = box.left() + (box.width() - advance) / 2;
  int top = box.top();
  // QRect::bottom() is top + height - 1, hence the + 1.
  if (align & Qt::AlignBottom) top = box.bottom() + 1 - height;
  else if (align & Qt::AlignVCenter) top = box.top() + (box.height() - height) / 2;
  return {left, top, advance, height};
}

bool TextFits(const QLabel* label) {
  const int frame = 2 * label->frameWidth();
  return label->fontMetrics().horizontalAdvance(label->text()) + frame <= label->width();
}

QStringList TextCollisions(const QWidget* form) {
  QStringList problems;
  std::vector<const QLabel*> labels;
  for (const QLabel* label : form->findChildren<QLabel*>()) {
    if (label->isVisibleTo(form) && !label->text().trimmed().isEmpty()) labels.push_back(label);
  }
  const QRect inside = form->rect();
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const QLabel* a = labels[i];
    const QString name = a->objectName() + QStringLiteral(" '") + a->text() + QStringLiteral("'");
    if (!TextFits(a)) problems << name + QStringLiteral(" is wider than its label");
    // TextRect answers in the parent's coordinates; labels in nested containers compare only once
    // moved into the form's.
    const QRect text = TextRect(a).translated(a->parentWidget()->mapTo(form, QPoint()));
    if (!inside.contains(text)) problems << name + QStringLiteral(" runs outside the form");
    for (std::size_t j = i + 1; j < labels.size(); ++j) {
      const QLabel* b = labels[j];
      const QRect other = TextRect(b).translated(b->parentWidget()->mapTo(form, QPoint()));
      if (text.intersects(other)) problems << name + QStringLiteral(" overlaps ") + b->objectName() + QStringLiteral(" '") + b->text() + QStringLiteral("'");
    }
  }
  return problems;
}

QString ExamplePath(const QString& name) { return QStringLiteral(KARDELO_SOURCE_DIR "/examples/") + name; }

}  // namespace kardelo::testing
