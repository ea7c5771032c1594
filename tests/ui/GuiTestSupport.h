#pragma once
// Helpers shared by the GUI tests: a window on scripted services, controls by
// objectName, and a calculated state without going through the prompts.

#include <QLabel>
#include <QString>
#include <memory>
#include <vector>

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

// A calculated state at real magnitudes: `bins` bins of `interval`, the
// semivariance rising to `maxGamma` in the last bin, `pairs` pairs in the
// largest bin.
struct Magnitude {
  const char* Name;
  double Interval;
  int Bins;
  double MaxGamma;
  double Pairs;
};
// Zinc in ppb and coordinates in millimetres, γ(h) in the tens of billions,
// z up to 1e150 and down to 1e-155, distances up to 1e9 and down to 1e-6.
const std::vector<Magnitude>& RealMagnitudes();
void FakeCalculation(AnalysisState& state, const Magnitude& magnitude);

// Where a label's text lies in its parent (its alignment and its font's
// advance), and whether the text fits the label's width.
QRect TextRect(const QLabel* label);
bool TextFits(const QLabel* label);

// The labels of `form` that show a text, and a failure message for every
// text not whole inside `form` or overlapping another one; empty when all
// is well.
QStringList TextCollisions(const QWidget* form);

}  // namespace kardelo::testing
