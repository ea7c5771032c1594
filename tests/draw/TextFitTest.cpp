#include "draw/TextFit.h"

#include <gtest/gtest.h>

namespace kardelo {
namespace {

// A face of s points sets every character s units wide: widths can be
// worked out by hand.
double CharsTimesSize(const QString& text, double size) { return static_cast<double>(text.size()) * size; }

TEST(LargestFittingFace, StepsDownToTheSmallestFace) {
  EXPECT_EQ(LargestFittingFace({QStringLiteral("12345")}, 45, 8.25, kSmallestFace, CharsTimesSize), 8.25);
  EXPECT_EQ(LargestFittingFace({QStringLiteral("12345"), QStringLiteral("1")}, 40, 8.25, kSmallestFace, CharsTimesSize), 8.0);
  EXPECT_EQ(LargestFittingFace({QStringLiteral("12345")}, 32.5, 8.25, kSmallestFace, CharsTimesSize), 6.5);
  EXPECT_FALSE(LargestFittingFace({QStringLiteral("12345")}, 32, 8.25, kSmallestFace, CharsTimesSize));
}

TEST(FitColumn, ShrinksThenGrowsLeftThenTakesTheShorterForm) {
  // Designed box [10, 50] (40 wide), free room from 0 (50 wide).
  const struct {
    const char* name;
    QStringList texts;
    double size, left;
    bool fallback;
  } cases[] = {
      {"fits as designed", {QStringLiteral("12345")}, 8.0, 10, false},
      // 7 characters need 45.5 at 6.5: the box grows left; 7 x 7 = 49 fits in 50.
      {"grows left", {QStringLiteral("1234567"), QStringLiteral("1")}, 7.0, 1, false},
      // 9 characters need 58.5 even at 6.5: the 4-character form at 8.25 fits as designed.
      {"shorter form", {QStringLiteral("123456789")}, 8.25, 10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList shorter(c.texts.size(), QStringLiteral("1E+9"));
    const ColumnFit fit = FitColumn(c.texts, shorter, 10, 50, 0, 8.25, CharsTimesSize);
    EXPECT_EQ(fit.PointSize, c.size);
    EXPECT_EQ(fit.Left, c.left);
    EXPECT_EQ(fit.Fallback, c.fallback);
  }
}

TEST(FitAxisLabels, OneFaceForAllThenEveryOtherLabel) {
  // Eleven labels centred 10 apart on 0..100, boxes at least 10 wide, room
  // [-5, 105], texts at least 1 apart.
  std::vector<double> centres;
  for (int i = 0; i <= 10; ++i) centres.push_back(10.0 * i);
  const QStringList one_char(11, QStringLiteral("5"));
  AxisFit fit = FitAxisLabels(one_char, centres, 10, -5, 105, 1, 8.25, CharsTimesSize);
  EXPECT_EQ(fit.Stride, 1);
  EXPECT_EQ(fit.PointSize, 8.25);  // 10 - 8.25 = 1.75 between texts

  // Two characters: 10 - 2s >= 1 needs s <= 4.5, so every other label. The
  // last one moves left to stay in the room: its text is [105 - 2s, 105] and
  // label 8's ends at 80 + s, so 24 >= 3s: s = 8.
  const QStringList two_chars(11, QStringLiteral("55"));
  fit = FitAxisLabels(two_chars, centres, 10, -5, 105, 1, 8.25, CharsTimesSize);
  EXPECT_EQ(fit.Stride, 2);
  EXPECT_EQ(fit.PointSize, 8.0);
  ASSERT_EQ(fit.Boxes.size(), 11u);
  EXPECT_TRUE(fit.Boxes[0].Shown);
  EXPECT_FALSE(fit.Boxes[1].Shown);
  EXPECT_TRUE(fit.Boxes[10].Shown);
  EXPECT_DOUBLE_EQ(fit.Boxes[10].Left + fit.Boxes[10].Width, 105);
  EXPECT_DOUBLE_EQ(fit.Boxes[8].Left, 80 - 8);  // 16 wide, centred on 80
}

TEST(FitCaption, ShrinksThenElidesInTheMiddle) {
  const QString text = QStringLiteral("abcdefghij");
  CaptionFit fit = FitCaption(text, 102, 2, 12, 8, CharsTimesSize);
  EXPECT_EQ(fit.PointSize, 10.0);
  EXPECT_EQ(fit.Text, text);
  EXPECT_FALSE(fit.Elided);
  EXPECT_EQ(fit.Width, 102);
  // 48 units of room at 6.5 hold 7 characters: three at each end and the ellipsis.
  fit = FitCaption(text, 50, 2, 12, 6.5, CharsTimesSize);
  EXPECT_EQ(fit.Text, QStringLiteral("abc") + QChar(0x2026) + QStringLiteral("hij"));
  EXPECT_TRUE(fit.Elided);
  EXPECT_EQ(fit.PointSize, 6.5);
}

}  // namespace
}  // namespace kardelo
