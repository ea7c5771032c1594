#pragma once
// The hidden form on which the report's graph is drawn and captured: white,
// with its own plot box and axis value labels, drawn by the same routines as
// the screen plot.

#include <QLabel>
#include <QWidget>
#include <array>

#include "ui/PlotSurface.h"

namespace kardelo {

// Client area of the PrintGraph form in twips (outer 6300 x 4650 less frame and caption).
inline constexpr double kPrintGraphClientWidth = 6180.0;
inline constexpr double kPrintGraphClientHeight = 4245.0;

class PrintGraph : public QWidget, public PlotSurface {
  Q_OBJECT

 public:
  explicit PrintGraph(QWidget* parent = nullptr);

  VarioPlot* Plot() override { return plot_; }
  QLabel* XValue(int i) override { return xValues_.at(static_cast<std::size_t>(i)); }
  QLabel* YValue(int i) override { return yValues_.at(static_cast<std::size_t>(i)); }
  double YLabelRoomLeft() const override { return 15.0; }
  double XLabelRoomLeft() const override { return 15.0; }
  double XLabelRoomRight() const override { return kPrintGraphClientWidth - 15.0; }

 private:
  VarioPlot* plot_;
  std::array<QLabel*, kAxisLabels> xValues_{};
  std::array<QLabel*, kAxisLabels> yValues_{};
};

}  // namespace kardelo
