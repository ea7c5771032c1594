#pragma once
// Helpers shared by the GUI tests: a window on scripted services, controls by
// objectName, and a calculated state without going through the prompts.

#include <QLabel>
#include <QString>
#include <memory>

#include "core/AnalysisState.h"
#include "ui/MainWindow.h"
#include "ui/ScriptedServices.h"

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

// Fills `state` with `bins` bins of interval 10 (semivariance k * 10 for bin
// k, one pair each) as a calculation would, without the prompts.
void FakeCalculation(AnalysisState& state, int bins);

// FakeCalculation, then ShowResultsOfState.
void ShowFakeResults(WindowFixture& fixture, int bins);

// Draws the plot's persistent layer from fixture.State and shows the
// results, as RunCalculation does after binning.
void ShowResultsOfState(WindowFixture& fixture);

QString ExamplePath(const QString& name);

}  // namespace kardelo::testing
