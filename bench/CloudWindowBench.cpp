// The variogram cloud on a 78,000-point grid (260 x 300 points 1 apart, a
// smooth random field), bins 5 wide to 50: what a cloud of millions of
// pairs costs in memory, and how long the window's thread is held by it.
//
// Run: build/bench/cloud_window_bench
// Counters:
//   CloudMemory: pairs; bytes_per_pair (the cloud's containers over its
//     pairs); peak_rss_per_pair (the rise of the process's peak resident
//     memory while the cloud is gathered, over its pairs: the first run
//     only, since the peak does not fall).
//   WindowThread: pairs; longest_ms (the longest the window's thread was
//     held by one step: showing the bin, painting the cloud and the
//     h-scatterplot with the pairs present, hovering the h-scatterplot,
//     dragging a rectangle over the cloud, opening another file).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTest>
#include <cmath>
#include <map>
#include <string>
#include <random>

#include "core/engine/PairCloud.h"
#include "core/reading/Samples.h"
#include "tests/ui/GuiTestSupport.h"
#include "ui/commands/CalculateCommand.h"
#include "ui/windows/CloudWindow.h"

namespace kardelo {
namespace {

// 260 x 300 points 1 apart; the value a sum of random waves (a smooth field) and a little noise.
SampleSet Grid() {
  std::mt19937_64 random(20261214);
  std::uniform_real_distribution<double> phase(0.0, 6.283185307179586), frequency(0.01, 0.15);
  std::normal_distribution<double> noise(0.0, 0.05);
  struct Wave {
    double Fx, Fy, Phase;
  };
  std::vector<Wave> waves(12);
  for (Wave& w : waves) w = {frequency(random), frequency(random), phase(random)};
  SampleSet set;
  for (int i = 0; i < 260; ++i) {
    for (int j = 0; j < 300; ++j) {
      double z = 0;
      for (const Wave& w : waves) z += std::sin(w.Fx * i + w.Fy * j + w.Phase);
      set.Points.push_back({double(i), double(j), 100.0 + 10.0 * z + noise(random)});
    }
  }
  return SortedByX(set);
}

const SampleSet& Points() {
  static const SampleSet set = Grid();
  return set;
}

const BinGrid& Bins() {
  static const BinGrid grid = MakeBinGrid(5.0, AdjustBinSettings(5.0, 50.0));
  return grid;
}

double PeakRss() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

void CloudMemory(benchmark::State& st) {
  const auto bin = static_cast<std::int32_t>(st.range(0));
  const SampleSet& points = Points();
  static double peak_per_pair = 0;  // the first run's: the peak never falls
  std::size_t pairs = 0;
  double bytes = 0;
  for (auto _ : st) {
    const double before = PeakRss();
    const Outcome<PairCloud> cloud = CalculatePairCloud(points.Points, Bins(), bin);
    if (!cloud) {
      st.SkipWithError(cloud.Problem.c_str());
      return;
    }
    pairs = cloud->Pairs.size();
    bytes = static_cast<double>(cloud->Pairs.capacity() * sizeof(CloudPair) + cloud->Values.capacity() * sizeof(double));
    const double rise = PeakRss() - before;
    if (peak_per_pair == 0 && rise > 0) peak_per_pair = rise / static_cast<double>(pairs);
  }
  st.counters["pairs"] = static_cast<double>(pairs);
  st.counters["bytes_per_pair"] = bytes / static_cast<double>(pairs);
  st.counters["peak_rss_per_pair"] = peak_per_pair;
}
BENCHMARK(CloudMemory)->Arg(3)->Arg(2)->ArgNames({"bin"})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The time `step` holds the window's thread, in milliseconds.
template <typename Step>
double Held(Step&& step) {
  QElapsedTimer timer;
  timer.start();
  step();
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void WindowThread(benchmark::State& st) {
  const auto bin = static_cast<std::int32_t>(st.range(0));
  double longest = 0;
  std::map<std::string, double> steps;  // the longest hold of each kind
  std::size_t pairs = 0;
  for (auto _ : st) {
    testing::WindowFixture f;
    f.State.Points = std::make_shared<const SampleSet>(Points());
    f.State.ParameterName = "Value";
    f.Window->CalculateAction()->setEnabled(true);
    if (!RunCalculation(*f.Window, BinGrid{5.0, 50.0, 10})) {
      st.SkipWithError("the calculation failed");
      return;
    }
    CloudWindow* cloud = nullptr;
    const auto hold = [&](const char* name, auto&& step) {
      const double ms = Held(step);
      longest = std::max(longest, ms);
      steps[name] = std::max(steps[name], ms);
    };
    const auto turn = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); };
    hold("show_ms", [&] { cloud = ShowCloud(*f.Window, bin, -1); });
    // The window's thread is idle while the pairs are gathered; each turn of its loop is one hold.
    while (cloud->Busy()) hold("loop_ms", turn);
    pairs = cloud->Cloud().Pairs.size();
    if (pairs == 0) {
      st.SkipWithError("the cloud is empty");
      return;
    }
    auto* tabs = cloud->findChild<QTabWidget*>(QStringLiteral("CloudTabs"));
    QWidget* view = cloud->findChild<QWidget*>(QStringLiteral("CloudView"));
    QWidget* scatter = cloud->findChild<QWidget*>(QStringLiteral("HScatterView"));
    hold("paint_cloud_ms", [&] { view->repaint(); });
    hold("paint_scatter_ms", [&] {
      tabs->setCurrentWidget(scatter);
      scatter->repaint();
    });
    hold("hover_ms", [&] { QTest::mouseMove(scatter, scatter->rect().center()); });
    hold("paint_cloud_ms", [&] { tabs->setCurrentWidget(view); });
    // A rectangle over the whole cloud: its pairs are found in the background.
    hold("select_ms", [&] { cloud->SelectRegion(QRectF(QPointF(0, 0), QPointF(1e9, 1e9))); });
    while (cloud->Busy()) hold("loop_ms", turn);
    // Another file: the cloud goes at once.
    hold("drop_ms", [&] { f.Window->HideResults(); });
    hold("loop_ms", turn);
  }
  st.counters["pairs"] = static_cast<double>(pairs);
  st.counters["longest_ms"] = longest;
  for (const auto& [name, ms] : steps) st.counters[name] = ms;
}
BENCHMARK(WindowThread)->Arg(3)->ArgNames({"bin"})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
