// A long session of random answers to every prompt (empty, huge, non-numeric,
// negative, NaN-like), random files, random keys in the model boxes and
// reports, with a fixed seed. Nothing may crash or hang, and what the window
// shows must stay consistent with the state after every step. Run under the
// sanitizers by scripts/sanitize.sh.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <cmath>
#include <random>

#include "core/engine/Variogram.h"
#include "ui/commands/PrintCommand.h"
#include "tests/ui/GuiTestSupport.h"

namespace kardelo {
namespace {

// pick() draws from this list by index, so adding, removing or moving an entry changes the whole
// session that the seed gives. Several entries sit at the edges of a double: 1e999 and the 5000
// nines overflow it, 1e-320 is below its normal range, and 1e308 is finite although ten times it
// is not.
const QStringList kAnswers = {
    QString(),           QStringLiteral("10"),    QStringLiteral("-5"),         QStringLiteral("abc"),
    QStringLiteral("1e999"), QStringLiteral("NaN"), QStringLiteral("inf"),        QStringLiteral("1e-320"),
    QStringLiteral("99999999999999999999"), QStringLiteral("0.3"), QString(5000, QLatin1Char('9')), QStringLiteral("50"),
    QStringLiteral("  7  "), QStringLiteral("&H40"), QStringLiteral("1e308"),     QStringLiteral("0"),
    QStringLiteral("250"), QStringLiteral("\t-0"),  QStringLiteral("1,5"),        QStringLiteral("Zinc ppm"),
};

const QString kKeys = QStringLiteral("0123456789.+-eEx ,;!q");

TEST(RandomSession, NothingAUserTypesBreaksTheWindow) {
  testing::WindowFixture f;
  QTemporaryDir dir;
  auto write = [&](const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
  };
  // missing.txt is never written, so opening it must fail. /dev/zero has no end, so a reader that
  // waits for the end of the file would hang here. std::nullopt is an answer without a file.
  const std::vector<std::optional<FileChoice>> files = {
      FileChoice{testing::ExamplePath(QStringLiteral("zinc_soil.txt")), QStringLiteral("zinc_soil.txt")},
      FileChoice{testing::ExamplePath(QStringLiteral("copper_ore.csv")), QStringLiteral("copper_ore.csv")},
      FileChoice{write(QStringLiteral("bad.txt"), "1 2 3\n4 5 1e999\n"), QStringLiteral("bad.txt")},
      FileChoice{write(QStringLiteral("empty.txt"), ""), QStringLiteral("empty.txt")},
      FileChoice{write(QStringLiteral("one.txt"), "5 5 5"), QStringLiteral("one.txt")},
      FileChoice{write(QStringLiteral("huge.txt"), "0 0 1e300\n1 0 -1e300\n1e300 1e300 0\n"), QStringLiteral("huge.txt")},
      FileChoice{dir.filePath(QStringLiteral("missing.txt")), QStringLiteral("missing.txt")},
      FileChoice{QStringLiteral("/dev/zero"), QStringLiteral("zero")},
      std::nullopt,
  };
  ReportDevices no_printer;
  no_printer.DefaultPrinter = [] { return PrinterOutcome::Failure(QStringLiteral("No printer.")); };
  // The handler holds no_printer by reference, so no_printer has to outlive the last trigger of
  // the print action.
  f.Window->SetCommand(WindowCommand::Print, [&] { PrintVariogramReport(*f.Window, no_printer); });

  std::mt19937 rng(20261213);
  // Gives 0 to n - 1, and n must be above 0. The standard fixes the numbers of mt19937 but not
  // those of its distributions, so the plain remainder keeps the session the same with every
  // library.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto answers = [&](int count) {
    for (int i = 0; i < count; ++i) f.Services.TextAnswers.push_back(kAnswers[pick(kAnswers.size())]);
    for (int i = 0; i < 3; ++i) f.Services.MessageAnswers.push_back(pick(3) == 0 ? Answer::No : Answer::Yes);
  };

  for (int step = 0; step < 150; ++step) {
    SCOPED_TRACE(step);
    // Answers that the last step did not use must not reach the prompts of this one.
    f.Services.TextAnswers.clear();
    f.Services.MessageAnswers.clear();
    // Cases 1 and 2 share a body, so about two steps in five try to calculate.
    switch (pick(5)) {
      case 0:
        f.Services.FileAnswers = {files[static_cast<std::size_t>(pick(static_cast<int>(files.size())))]};
        answers(1);
        f.Find<QAction>(QStringLiteral("Open"))->trigger();
        break;
      case 1:
      case 2:
        answers(6);
        if (f.Find<QAction>(QStringLiteral("Calculate"))->isEnabled()) f.Find<QAction>(QStringLiteral("Calculate"))->trigger();
        break;
      case 3: {
        // Leaving here draws no further numbers, so the rest of the session depends on the
        // window's state as well as on the seed.
        if (!f.State.IsCalculated) break;
        const char* boxes[] = {"Nugget", "Range", "Sill"};
        auto* box = f.Find<QLineEdit>(QString::fromLatin1(boxes[pick(3)]));
        if (!box->isVisible()) break;
        box->setFocus();
        QString typed;
        // The length is drawn once, 0 to 11 keys; with 0 only Return is sent.
        for (int k = pick(12); k > 0; --k) typed += kKeys[pick(kKeys.size())];
        QTest::keyClicks(box, typed);
        QTest::keyClick(box, Qt::Key_Return);
        auto* model = f.Find<QComboBox>(QStringLiteral("Model"));
        const int index = pick(5);
        model->setCurrentIndex(index);
        // QComboBox sends activated only for a user's choice, not for setCurrentIndex, so the test
        // sends it itself.
        emit model->activated(index);
        break;
      }
      case 4:
        if (!f.Find<QAction>(QStringLiteral("MenuPrint"))->isEnabled()) break;
        f.Services.MessageAnswers = {pick(2) ? Answer::Yes : Answer::No};
        f.Services.SaveAnswers = {dir.filePath(QStringLiteral("report.pdf"))};
        f.Find<QAction>(QStringLiteral("MenuPrint"))->trigger();
        break;
    }
    ASSERT_FALSE(f.Services.Busy());
    ASSERT_LE(f.State.Result.Grid.BinCount, kMaxBinCount);
    if (f.State.IsCalculated) {
      // Bins holds one entry more than BinCount: 10 bins make 11 entries.
      ASSERT_EQ(f.State.Result.Bins.size(), static_cast<std::size_t>(f.State.Result.Grid.BinCount) + 1);
      ASSERT_TRUE(f.Shown(QStringLiteral("VarioPlot")));
      for (const CurvePoint& p : f.State.Curve) ASSERT_TRUE(std::isfinite(p.Semivariance) && std::isfinite(p.Distance));
    }
    ASSERT_FALSE(f.Text(QStringLiteral("StatusBox")).isEmpty());
  }
  // Had the actions stayed disabled, the checks above could pass with nothing tried; this count
  // over all the steps shows that prompts were really asked.
  EXPECT_GT(f.Services.CallsOf(QStringLiteral("AskText")).size(), 50u);
}

}  // namespace
}  // namespace kardelo
