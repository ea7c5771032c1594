#include "tests/ui/GuiTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <algorithm>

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

const std::vector<Magnitude>& RealMagnitudes() {
  static const std::vector<Magnitude> cases = {
      {"zinc ppm, metres", 100, 15, 1.6e5, 3.4e5},
      {"zinc ppb, millimetres", 40000, 25, 1.5e8, 339094035},
      {"gamma in the tens of billions", 100, 30, 37096269231.0, 4.1e9},
      {"distances of 40,000", 4000, 10, 2500, 1e6},
      {"z up to 1e150", 1000, 25, 1e300, 5e4},
      {"z down to 1e-155", 1, 12, 5e-311, 100},
      {"distances up to 1e9", 1e8, 10, 3e4, 1e7},
      {"distances down to 1e-6", 1e-7, 10, 0.5, 20},
  };
  return cases;
}

void FakeCalculation(AnalysisState& state, const Magnitude& m) {
  state.BinInterval = m.Interval;
  state.BinCount = m.Bins;
  state.MaxDistance = m.Interval * m.Bins;
  state.Bins.assign(static_cast<std::size_t>(m.Bins) + 1, LagBin{});
  state.MaxSemivariance = 0;
  for (int k = 1; k <= m.Bins; ++k) {
    LagBin& bin = state.Bins[static_cast<std::size_t>(k)];
    bin.BinDistance = m.Interval * k;
    bin.MeanDistance = m.Interval * (k - 0.37);
    bin.Semivariance = m.MaxGamma * (0.3 + 0.7 * k / m.Bins);
    bin.PairCount = static_cast<std::int64_t>(m.Pairs * (0.5 + 0.5 * k / m.Bins));
    state.MaxSemivariance = std::max(state.MaxSemivariance, bin.Semivariance);
  }
  ChooseNumberFormats(state);
  state.IsCalculated = true;
}

QRect TextRect(const QLabel* label) {
  const int advance = label->fontMetrics().horizontalAdvance(label->text());
  const int height = std::min(label->fontMetrics().height(), label->height());
  const QRect box = label->geometry();
  const Qt::Alignment align = label->alignment();
  int left = box.left();
  if (align & Qt::AlignRight) left = box.left() + box.width() - advance;
  else if (align & Qt::AlignHCenter) left = box.left() + (box.width() - advance) / 2;
  int top = box.top();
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
