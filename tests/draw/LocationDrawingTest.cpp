#include "draw/LocationDrawing.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace kardelo {
namespace {

// A device that keeps the lines painted on it, in the order they come.
class LineRecorder : public QPaintDevice {
 public:
  std::vector<QLineF> Lines;
  QPaintEngine* paintEngine() const override { return &engine_; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
      case PdmHeight: return 400;
      case PdmWidthMM:
      case PdmHeightMM: return 100;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmNumColors: return 1 << 24;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  class Engine : public QPaintEngine {
   public:
    // Every feature, so that the painter hands lines over as lines, not as paths.
    explicit Engine(LineRecorder& owner) : QPaintEngine(QPaintEngine::AllFeatures), owner_(owner) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawLines(const QLineF* lines, int count) override { owner_.Lines.insert(owner_.Lines.end(), lines, lines + count); }
    Type type() const override { return QPaintEngine::User; }

   private:
    LineRecorder& owner_;
  };
  mutable Engine engine_{*this};
};

TEST(HoleTracePieces, JoinEachHoleDownItsLengthWhateverTheFilesOrder) {
  using Pieces = std::vector<std::pair<std::size_t, std::size_t>>;
  const struct {
    const char* name;
    std::vector<std::uint32_t> holes;
    std::vector<double> elevations;
    Pieces want;
  } cases[] = {
      {"in order down the holes", {0, 0, 0, 1, 1}, {100, 98, 96, 50, 40}, {{0, 1}, {1, 2}, {3, 4}}},
      // Sorted by value: hole A's points 2, 0, 3, hole B's 1, 4 and 5, interleaved.
      {"sorted by value", {0, 1, 0, 0, 1, 1}, {98, 70, 100, 96, 60, 80}, {{2, 0}, {0, 3}, {5, 1}, {1, 4}}},
      // Equal elevations keep the file's order; holes in the order of their first points.
      {"ties", {1, 0, 1, 1, 0}, {5, 9, 7, 5, 9}, {{2, 0}, {0, 3}, {1, 4}}},
      {"no elevations: the file's order", {0, 1, 0}, {}, {{0, 2}}},
      {"one point a hole", {0, 1, 2}, {3, 2, 1}, {}},
      {"holes not one per point", {0, 0}, {2, 1, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HoleTracePieces(c.holes, c.elevations, c.elevations.empty() ? c.holes.size() : c.elevations.size()), c.want);
  }
}

TEST(PaintLocations, TracesGoDownEachHoleWhenTheFileIsSortedByValue) {
  // A section along east (x across, the elevation up) of two holes listed
  // by value: A at x 0 from 10 down to 4, B at x 6 from 9 down to 3.
  const std::vector<SamplePoint> points = {{6, 9, 1}, {0, 6, 2}, {0, 10, 3}, {6, 3, 4}, {0, 4, 5}, {0, 8, 6}, {6, 6, 7}};
  LocationDecorations decorations;
  decorations.Holes = {1, 0, 0, 1, 0, 0, 1};
  decorations.Elevations = {9, 6, 10, 3, 4, 8, 6};
  LineRecorder device;
  {
    QPainter painter(&device);
    PaintLocations(painter, QRectF(0, 0, 400, 400), points, decorations, QGuiApplication::font());
  }
  // The lines whose two ends are points' places are the traces' pieces.
  const LocationLayout layout = LayOutLocations(QRectF(0, 0, 400, 400), points, QGuiApplication::font(), {});
  const auto point_at = [&](QPointF p) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < points.size(); ++i) {
      const QPointF q = layout.ToPixel(points[i].X, points[i].Y);
      if (std::abs(q.x() - p.x()) < 1e-6 && std::abs(q.y() - p.y()) < 1e-6) return i;
    }
    return std::nullopt;
  };
  std::vector<std::pair<std::size_t, std::size_t>> drawn;
  for (const QLineF& line : device.Lines) {
    const std::optional<std::size_t> from = point_at(line.p1()), to = point_at(line.p2());
    if (from && to) drawn.emplace_back(*from, *to);
  }
  // B first (its point comes first): 9, 6, 3 (points 0, 6, 3); then A: 10, 8,
  // 6, 4 (points 2, 5, 1, 4). In file order they would zigzag.
  EXPECT_EQ(drawn, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 6}, {6, 3}, {2, 5}, {5, 1}, {1, 4}}));
}

}  // namespace
}  // namespace kardelo
