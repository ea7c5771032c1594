// The latency of live binning as a user meets it: from a new bin width in
// the window's bar to the table and the plot repainted, on the offscreen
// platform, for 32,767 points (bin 100, maximum 2,000).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QTest>
#include <random>

#include "core/reading/Samples.h"
#include "tests/ui/GuiTestSupport.h"
#include "ui/commands/CalculateCommand.h"
#include "ui/windows/LiveBinning.h"

namespace kardelo {
namespace {

// Points scattered over a 10 km square, values with a spatial trend and noise.
SampleSet Survey(std::size_t count) {
  std::mt19937_64 random(20261214);
  std::uniform_real_distribution<double> place(0.0, 10000.0);
  std::normal_distribution<double> noise(0.0, 40.0);
  SampleSet set;
  for (std::size_t i = 0; i < count; ++i) {
    const double x = place(random), y = place(random);
    set.Points.push_back({x, y, 200.0 + 0.02 * x - 0.01 * y + noise(random)});
  }
  return SortedByX(set);
}

void LiveRebinning(benchmark::State& st) {
  testing::WindowFixture f;
  f.State.Points = std::make_shared<const SampleSet>(Survey(static_cast<std::size_t>(st.range(0))));
  f.State.ParameterName = "Zinc ppm";
  f.Window->CalculateAction()->setEnabled(true);
  if (!RunCalculation(*f.Window, BinGrid{100.0, 2000.0, 20})) {
    st.SkipWithError("the first calculation failed");
    return;
  }
  auto* live = f.Window->findChild<LiveBinning*>(QStringLiteral("LiveBinning"));
  QWidget* plot = f.Window->findChild<QWidget*>(QStringLiteral("VarioPlot"));
  bool odd = false;
  for (auto _ : st) {
    odd = !odd;
    // 100 and 100.5 both give 20 bins reaching 2,000 and 2,010.
    live->BinWidth()->setValue(odd ? 100.5 : 100.0);
    live->MaxDistance()->setValue(2000.0);
    if (!QTest::qWaitFor([live] { return !live->Busy(); }, 60000)) {
      st.SkipWithError("the re-binning did not end");
      return;
    }
    f.Window->repaint();
    if (plot) plot->repaint();
  }
  st.counters["points"] = static_cast<double>(st.range(0));
}
BENCHMARK(LiveRebinning)->Arg(32767)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace kardelo

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
