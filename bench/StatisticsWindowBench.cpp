// The statistics window on a million points, half of them crowded into a
// tenth of the area: how long the figures take to come, how long the cell
// declustering curve of 25 sizes takes, and how long the window's thread is
// held by any one step meanwhile.
//
// Run: build/bench/statistics_window_bench
// Counters: points; figures_ms (from opening the window to its figures
//   shown); curve_ms (from Calculate Curve to the curve shown); longest_ms
//   (the longest the window's thread was held by one step: opening the
//   window, painting the histogram and the probability plot, hovering a
//   point, choosing a rectangle of points, a turn of the event loop while
//   the workers run, opening another file) and each step's longest.

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <map>
#include <random>
#include <string>

#include "core/reading/Samples.h"
#include "tests/ui/GuiTestSupport.h"
#include "ui/windows/StatisticsWindow.h"

namespace kardelo {
namespace {

const SampleSet& Points() {
  static const SampleSet set = [] {
    std::mt19937_64 random(20270103);
    std::uniform_real_distribution<double> anywhere(0.0, 10000.0), corner(0.0, 3000.0);
    std::lognormal_distribution<double> value(4.0, 0.8);
    SampleSet points;
    for (int i = 0; i < 1000000; ++i) {
      const bool crowded = i % 2 == 0;
      const double x = crowded ? corner(random) : anywhere(random), y = crowded ? corner(random) : anywhere(random);
      points.Points.push_back({x, y, value(random) * (crowded ? 1.5 : 1.0)});
    }
    return SortedByX(points);
  }();
  return set;
}

double Held(const std::function<void()>& step) {
  QElapsedTimer timer;
  timer.start();
  step();
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void WindowThread(benchmark::State& st) {
  double longest = 0, figures = 0, curve = 0;
  std::map<std::string, double> steps;
  for (auto _ : st) {
    testing::WindowFixture f;
    f.State.Points = std::make_shared<const SampleSet>(Points());
    f.State.ParameterName = "Value";
    emit f.Window->DataTaken();
    const auto hold = [&](const char* name, const std::function<void()>& step) {
      const double ms = Held(step);
      longest = std::max(longest, ms);
      steps[name] = std::max(steps[name], ms);
    };
    const auto turn = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); };
    StatisticsWindow* window = nullptr;
    QElapsedTimer clock;
    clock.start();
    hold("show_ms", [&] { window = ShowStatistics(*f.Window); });
    while (window->Busy()) hold("loop_ms", turn);
    figures = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (!window->Summary()) {
      st.SkipWithError("no figures");
      return;
    }
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("StatisticsTabs"));
    QWidget* histogram = window->findChild<QWidget*>(QStringLiteral("HistogramView"));
    QWidget* probability = window->findChild<QWidget*>(QStringLiteral("ProbabilityView"));
    hold("paint_histogram_ms", [&] { histogram->repaint(); });
    hold("paint_probability_ms", [&] {
      tabs->setCurrentIndex(1);
      probability->repaint();
    });
    hold("hover_ms", [&] {
      const QPointF at = probability->rect().center();
      QMouseEvent move(QEvent::MouseMove, at, probability->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(probability, &move);
    });
    // The upper tenth of the values, ringed on the location map.
    hold("choose_ms", [&] { window->ChooseRegion(QRectF(QPointF(0, 1.2816), QPointF(1e12, 10)), false); });
    tabs->setCurrentIndex(2);
    clock.restart();
    hold("curve_start_ms", [&] { window->findChild<QPushButton*>(QStringLiteral("DeclusterCurve"))->click(); });
    while (window->Busy()) hold("loop_ms", turn);
    curve = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (window->CurveShown().Means.size() != 25) {
      st.SkipWithError("no curve");
      return;
    }
    hold("drop_ms", [&] { emit f.Window->DataReset(); });
    hold("loop_ms", turn);
  }
  st.counters["points"] = static_cast<double>(Points().Points.size());
  st.counters["figures_ms"] = figures;
  st.counters["curve_ms"] = curve;
  st.counters["longest_ms"] = longest;
  for (const auto& [name, ms] : steps) st.counters[name] = ms;
}
BENCHMARK(WindowThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
