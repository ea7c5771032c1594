/*
 * Checks the colour scale, the azimuth of a lag and the painted map against values worked out by
 * hand. The map case paints into an image, gets the cell rectangle from LayOutMap with the same
 * bounds and font, and samples pixels at cell centres. It then sends one such pixel back through
 * LagAtPixel.
 */
#include "draw/MapDrawing.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace kardelo {
namespace {

TEST(ViridisColour, RunsFromPurpleToYellowThroughItsPublishedMiddle) {
  // matplotlib's viridis: #440154 at 0, #21918C at 0.5, #FDE725 at 1.
  const struct {
    double T;
    QColor Expected;
  } cases[] = {{0.0, QColor(0x44, 0x01, 0x54)}, {0.5, QColor(0x21, 0x91, 0x8C)}, {1.0, QColor(0xFD, 0xE7, 0x25)},
               {-3.0, QColor(0x44, 0x01, 0x54)}, {7.0, QColor(0xFD, 0xE7, 0x25)}};
  // A value outside 0..1 takes the colour of the nearer end: -3 that of 0, and 7 that of 1.
  for (const auto& c : cases) {
    const QColor got = ViridisColour(c.T);
    EXPECT_NEAR(got.red(), c.Expected.red(), 3) << c.T;
    EXPECT_NEAR(got.green(), c.Expected.green(), 3) << c.T;
    EXPECT_NEAR(got.blue(), c.Expected.blue(), 3) << c.T;
  }
  // Luma rises all the way, so the map reads in greyscale too.
  auto luma = [](const QColor& c) { return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue(); };
  for (int i = 1; i <= 100; ++i) EXPECT_GT(luma(ViridisColour(i / 100.0)), luma(ViridisColour((i - 1) / 100.0))) << i;
}

TEST(AzimuthOfLag, IsTheAxisClockwiseFromNorth) {
  const struct {
    QPointF Lag;
    double Azimuth;
  } cases[] = {{{0, 1}, 0}, {{0, -1}, 0}, {{1, 1}, 45}, {{1, 0}, 90}, {{-1, 0}, 90}, {{1, -1}, 135}, {{-1, 1}, 135}, {{-1, -1}, 45}};
  // A lag and its opposite lie on one axis, so (1, -1) and (-1, 1) both give 135 and (0, -1) gives
  // 0, not 180.
  for (const auto& c : cases) {
    ASSERT_TRUE(AzimuthOfLag(c.Lag).has_value());
    EXPECT_NEAR(*AzimuthOfLag(c.Lag), c.Azimuth, 1e-12) << c.Lag.x() << "," << c.Lag.y();
  }
  // A zero lag has no direction.
  EXPECT_FALSE(AzimuthOfLag({0, 0}).has_value());
}

TEST(PaintVariogramMap, EmptyCellsStayBlankAndFullOnesTakeTheirColourNorthUp) {
  // One lag each way: cells (a, b) in -1..1. Only (1, 1) and (-1, -1) have a
  // semivariance (the largest, so yellow); the rest are empty.
  VariogramMap map;
  map.Grid = {10.0, 1, 1};
  // 3 x 3 cells, which must exist before the entries below are assigned.
  map.Cells.resize(9);
  map.MaxSemivariance = 4.0;
  map.Cells[map.Index(1, 1)] = {2, 4.0};
  map.Cells[map.Index(-1, -1)] = {2, 4.0};
  map.Cells[map.Index(0, 0)] = {0, std::nullopt};
  QImage image(600, 600, QImage::Format_ARGB32);
  {
    // The painter ends with this block, before the pixels are read.
    QPainter painter(&image);
    PaintVariogramMap(painter, QRectF(image.rect()), map, {}, QGuiApplication::font());
  }
  const QRectF cells = LayOutMap(QRectF(image.rect()), QGuiApplication::font()).Cells;
  const double third = cells.width() / 3;
  auto at = [&](int a, int b) {
    // Image y grows downwards, so a step north is subtracted.
    return image.pixelColor(QPointF(cells.center().x() + a * third, cells.center().y() - b * third).toPoint());
  };
  const QColor yellow = ViridisColour(1.0);
  EXPECT_EQ(at(1, 1), yellow) << "north-east is up and right";
  EXPECT_EQ(at(-1, -1), yellow);
  EXPECT_EQ(at(-1, 1), QColor(Qt::white)) << "an empty cell is blank";
  EXPECT_EQ(at(0, 0), QColor(Qt::white));
  // And back: the pixel of a cell's centre is that cell's lag.
  const std::optional<QPointF> lag = LagAtPixel(QRectF(image.rect()), QGuiApplication::font(), map,
                                                QPointF(cells.center().x() + third, cells.center().y() - third));
  ASSERT_TRUE(lag.has_value());
  EXPECT_NEAR(lag->x(), 10.0, 1e-9);
  EXPECT_NEAR(lag->y(), 10.0, 1e-9);
  // This pixel lies in the margin, outside the cells.
  EXPECT_FALSE(LagAtPixel(QRectF(image.rect()), QGuiApplication::font(), map, QPointF(1, 1)).has_value());
}

}  // namespace
}  // namespace kardelo
