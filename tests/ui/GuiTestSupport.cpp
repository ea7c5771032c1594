#include "tests/ui/GuiTestSupport.h"

#include <QApplication>
#include <QLineEdit>

#include "core/NumberFormat.h"
#include "ui/PlotSurface.h"

namespace kardelo::testing {

WindowFixture::WindowFixture() {
  Window = std::make_unique<MainWindow>(State, Services);
  Window->show();
  QApplication::setActiveWindow(Window.get());
  QApplication::processEvents();
}

WindowFixture::~WindowFixture() = default;

QString WindowFixture::Text(const QString& label) const {
  if (auto* l = Find<QLabel>(label)) return l->text();
  if (auto* e = Find<QLineEdit>(label)) return e->text();
  return QStringLiteral("<no control %1>").arg(label);
}

bool WindowFixture::Shown(const QString& name) const {
  const QWidget* w = Find<QWidget>(name);
  return w && w->isVisible();
}

void FakeCalculation(AnalysisState& state, int bins) {
  state.BinInterval = 10;
  state.BinCount = bins;
  state.MaxDistance = 10.0 * bins;
  state.Bins.assign(static_cast<std::size_t>(bins) + 1, LagBin{});
  state.MaxSemivariance = 0;
  for (int k = 1; k <= bins; ++k) {
    LagBin& bin = state.Bins[static_cast<std::size_t>(k)];
    bin.BinDistance = 10.0 * k;
    bin.PairCount = k * 1000;
    bin.MeanDistance = 10.0 * k - 5;
    bin.Semivariance = 10.0 * k;
    state.MaxSemivariance = bin.Semivariance;
  }
  ChooseNumberFormats(state);
  state.IsCalculated = true;
}

void ShowFakeResults(WindowFixture& fixture, int bins) {
  FakeCalculation(fixture.State, bins);
  ShowResultsOfState(fixture);
}

void ShowResultsOfState(WindowFixture& fixture) {
  VarioPlot* plot = fixture.Window->Plot();
  plot->SetPersistentDrawing(true);
  plot->Clear();
  DrawPlotBackground(*fixture.Window, fixture.State);
  plot->SetPersistentDrawing(false);
  fixture.Window->ShowResults();
}

QString ExamplePath(const QString& name) { return QStringLiteral(KARDELO_SOURCE_DIR "/examples/") + name; }

}  // namespace kardelo::testing
