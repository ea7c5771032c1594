#pragma once
// Helpers shared by the GUI tests: a window on scripted services, controls by
// objectName, and a calculated state without going through the prompts.

#include <QLabel>
#include <QString>
#include <memory>
#include <vector>

#include "core/state/AnalysisState.h"
#include "ui/windows/MainWindow.h"
#include "tests/support/FakeStates.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedServices.h"

namespace kardelo::testing {

struct WindowFixture {
  AnalysisState State;
  ScriptedServices Services;
  std::unique_ptr<MainWindow> Window;

  WindowFixture();
  ~WindowFixture();

  template <typename T = QWidget>
  T* Find(const QString& name) const {
    return Window->findChild<T*>(name);
  }
  QString Text(const QString& label) const;
  bool Shown(const QString& name) const;  // visible in the shown window
};

// FakeCalculation, then ShowResultsOfState.
void ShowFakeResults(WindowFixture& fixture, int bins);

// Draws the plot's persistent layer from fixture.State and shows the
// results, as RunCalculation does after binning.
void ShowResultsOfState(WindowFixture& fixture);

QString ExamplePath(const QString& name);

// Where a label's text lies in its parent (its alignment and its font's
// advance), and whether the text fits the label's width.
QRect TextRect(const QLabel* label);
bool TextFits(const QLabel* label);

// The labels of `form` that show a text, and a failure message for every
// text not whole inside `form` or overlapping another one; empty when all
// is well.
QStringList TextCollisions(const QWidget* form);

}  // namespace kardelo::testing
