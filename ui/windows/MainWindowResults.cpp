// The main window's results view: the table of bins with its scroll bar
// and note, the plot with its axis values, the model row and the fit note,
// shown and hidden together.

#include "ui/windows/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>

#include "core/models/Models.h"
#include "draw/Fonts.h"
#include "draw/LocaleFormat.h"
#include "draw/TextFit.h"
#include "ui/Pictures.h"
#include "ui/Twips.h"
#include "ui/windows/ResultsTable.h"
#include "ui/windows/VarioPlot.h"
#include "ui/windows/detail/FormControls.h"

namespace kardelo {

void MainWindow::BuildResults(QWidget* client) {
  const Qt::Alignment centre = Qt::AlignCenter;
  resultsGroup_ = {
      MakeLabel(client, QStringLiteral("ResultsLabel"), QStringLiteral("Results"), {60, 120, 3135, 195}, centre, true),
      MakeRule(client, QStringLiteral("Line1"), 60, 3180, 360),
      MakeRule(client, QStringLiteral("Line6"), 60, 3180, 390),
      MakeLabel(client, QStringLiteral("BinLabel"), QStringLiteral("Bin"), {60, 480, 675, 195}, centre, true),
      MakeLabel(client, QStringLiteral("NumLabel"), QStringLiteral("# of Pairs"), {780, 480, 855, 195}, centre, true),
      MakeSymbol(client, QStringLiteral("hLabel"), SymbolPicture::Symbol::H, 12, {1920, 420, 195, 285}),
      MakeSymbol(client, QStringLiteral("GammaLabel"), SymbolPicture::Symbol::GammaH, 12, {2520, 420, 555, 315}),
      MakeRule(client, QStringLiteral("Line2"), 60, 720, 720),
      MakeRule(client, QStringLiteral("Line3"), 780, 1620, 720),
      MakeRule(client, QStringLiteral("Line4"), 1680, 2340, 720),
      MakeRule(client, QStringLiteral("Line5"), 2400, 3180, 720),
  };
  EnsureTableRows(kTableRows);
  // More bins than rows: a scroll bar beside the table, between it and the
  // y axis' labels.
  tableScroll_ = new QScrollBar(Qt::Vertical, client);
  tableScroll_->setObjectName(QStringLiteral("TableScroll"));
  tableScroll_->hide();
  connect(tableScroll_, &QScrollBar::valueChanged, this, [this](int value) {
    firstBin_ = value + 1;
    FillTable();
  });
  noteLabel_ = MakeLabel(client, QStringLiteral("NoteLabel"), QStringLiteral("Note"), {300, 6840, 435, 195},
                         Qt::AlignLeft | Qt::AlignVCenter, true, true);
  noteTextLabel_ = MakeLabel(client, QStringLiteral("NoteTextLabel"), QStringLiteral(": Only the first %1 bins are listed.").arg(kTableRows),
                             {720, 6840, 2235, 195}, Qt::AlignLeft | Qt::AlignVCenter);
  FitWidthToText(noteTextLabel_);
}

void MainWindow::EnsureTableRows(int count) {
  const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
  while (static_cast<int>(rows_.size()) < count) {
    const int i = static_cast<int>(rows_.size());
    TableRow row{};
    for (std::size_t c = 0; c < 4; ++c) {
      const ResultsColumn& column = kTableColumns[c];
      row[c] = MakeLabel(client_, QStringLiteral("%1(%2)").arg(QLatin1String(column.Name)).arg(i + 1), QString(),
                         {column.Left, TableRowTop(i), column.Width, kTableRowHeight}, right);
      row[c]->setVisible(false);
    }
    rows_.push_back(row);
  }
  while (static_cast<int>(rows_.size()) > count) {
    for (QLabel* cell : rows_.back()) delete cell;
    rows_.pop_back();
  }
}

double MainWindow::XLabelRoomRight() const { return PixelsToTwips(client_->width()) - 30.0; }

double MainWindow::YLabelRoomLeft() const {
  // Up to the table, or to its scroll bar when there are more bins than rows.
  const bool scroll = state_.Result.Grid.BinCount > static_cast<int>(rows_.size());
  return scroll ? 3375.0 + 45.0 : 3180.0 + 45.0;
}

void MainWindow::FillTable() {
  const int bins = state_.Result.Grid.BinCount;
  const int rows = static_cast<int>(rows_.size());
  const int available = std::max(0, std::min<int>(bins, static_cast<int>(state_.Result.Bins.size()) - 1));
  // Every bin can be reached: the rows hold all of them, or the scroll bar does.
  firstBin_ = std::clamp(firstBin_, 1, std::max(1, available - rows + 1));
  const int shown = std::max(0, std::min(rows, available - firstBin_ + 1));
  FillResultsTable(rows_, state_, firstBin_, shown);
  for (int i = 0; i < rows; ++i) {
    for (QLabel* cell : rows_[static_cast<std::size_t>(i)]) cell->setVisible(i < shown && !model_->isHidden());
  }
  const bool scroll = available > rows && !model_->isHidden();
  if (scroll) {
    const QSignalBlocker quiet(tableScroll_);
    tableScroll_->setRange(0, available - rows);
    tableScroll_->setPageStep(rows);
    tableScroll_->setValue(firstBin_ - 1);
    PlaceInTwips(tableScroll_, 3195, TableRowTop(0), 180, kTableRowStep * rows - (kTableRowStep - kTableRowHeight));
  }
  tableScroll_->setVisible(scroll);
}

void MainWindow::BuildPlotAndModel(QWidget* client) {
  plot_ = new VarioPlot(client);
  PlaceInTwips(plot_, 4200, 1620, 5000, 3800);
  resultsGroup_.push_back(plot_);
  resultsGroup_.push_back(MakeSymbol(client, QStringLiteral("YAxisLabel"), SymbolPicture::Symbol::GammaH, 18,
                                    {kYAxisTitleRight - 765, 1080, 765, 420}));
  resultsGroup_.push_back(MakeSymbol(client, QStringLiteral("XAxisLabel"), SymbolPicture::Symbol::H, 18, {6540, 5640, 255, 360}));
  for (int i = 0; i < kAxisLabels; ++i) {
    QLabel* y = MakeLabel(client, QStringLiteral("YValue(%1)").arg(i), QString(), {3420, 5280 - 372.0 * i, 735, 255},
                          Qt::AlignRight | Qt::AlignVCenter);
    QLabel* x = MakeLabel(client, QStringLiteral("XValue(%1)").arg(i), QString(), {3960 + 493.0 * i, 5460, i == 0 ? 495.0 : 493.0, 255},
                          Qt::AlignHCenter | Qt::AlignTop);
    y->setAttribute(Qt::WA_TranslucentBackground);
    x->setAttribute(Qt::WA_TranslucentBackground);
    yValues_[static_cast<std::size_t>(i)] = y;
    xValues_[static_cast<std::size_t>(i)] = x;
    resultsGroup_.push_back(x);
    resultsGroup_.push_back(y);
  }
  xValues_[0]->setText(QStringLiteral("0"));
  yValues_[0]->setText(QStringLiteral("0"));
  BuildModelRow(client);
}

void MainWindow::BuildModelRow(QWidget* client) {
  const double label_y = 6060;
  resultsGroup_.push_back(MakeLabel(client, QStringLiteral("ModelLabel"), QStringLiteral("MODEL"), {4140, label_y, 975, 255}, Qt::AlignLeft | Qt::AlignVCenter, false, true));
  resultsGroup_.push_back(MakeLabel(client, QStringLiteral("NuggetLabel"), QStringLiteral("NUGGET"), {5580, label_y, 975, 255}, Qt::AlignLeft | Qt::AlignVCenter, false, true));
  resultsGroup_.push_back(MakeLabel(client, QStringLiteral("RangeLabel"), QStringLiteral("RANGE"), {6780, label_y, 975, 255}, Qt::AlignLeft | Qt::AlignVCenter, false, true));
  sillLabel_ = MakeLabel(client, QStringLiteral("SillLabel"), QStringLiteral("SILL"), {7980, label_y, 975, 255}, Qt::AlignLeft | Qt::AlignVCenter, false, true);

  model_ = new QComboBox(client);
  model_->setObjectName(QStringLiteral("Model"));
  model_->setAccessibleName(QStringLiteral("Model"));
  for (const ModelFormula& formula : ModelFormulas()) model_->addItem(QString::fromLatin1(formula.Name.data(), static_cast<int>(formula.Name.size())));
  PlaceInTwips(model_, 4140, 6300, 1335, 315);
  nugget_ = MakeBox(client, QStringLiteral("Nugget"), {5580, 6300, 1092, 315});
  range_ = MakeBox(client, QStringLiteral("Range"), {6780, 6300, 1092, 315});
  sill_ = MakeBox(client, QStringLiteral("Sill"), {7980, 6300, 1092, 315});
  resultsGroup_.insert(resultsGroup_.end(), {model_, nugget_, range_});

  printLogo_ = new QCheckBox(client);
  printLogo_->setObjectName(QStringLiteral("PrintLogo"));
  printLogo_->setChecked(true);
  PlaceInTwips(printLogo_, 4140, 6780, 195, 195);
  QLabel* caption = MakeLabel(client, QStringLiteral("PrintLogoCaption"), QStringLiteral("Include Quillmark Logo on Report"),
                              {4440, 6780, 2595, 195}, Qt::AlignLeft | Qt::AlignVCenter);
  caption->setBuddy(printLogo_);
  FitWidthToText(caption);
  // Clicking the caption toggles the box, as a check box's own text does.
  caption->installEventFilter(this);
  logoCaption_ = caption;
  resultsGroup_.insert(resultsGroup_.end(), {printLogo_, caption});

  fitNote_ = MakeLabel(client, QStringLiteral("FitLabel"), QString(), {7100, 6780, 2300, 195}, Qt::AlignLeft | Qt::AlignVCenter);
  fitNote_->hide();

  // A model chosen or typed by the user is the boxes' classic model again.
  connect(model_, &QComboBox::activated, this, [this] {
    state_.Structures.reset();
    state_.LastNestedFit.reset();
    SetFitNote(QString());
    OnModelEvent();
  });
  for (QLineEdit* box : {nugget_, range_, sill_}) {
    connect(box, &QLineEdit::textEdited, this, [this] {
      state_.Structures.reset();
      state_.LastNestedFit.reset();
      SetFitNote(QString());
    });
  }
}

void MainWindow::SetResultsVisible(bool visible) {
  for (QWidget* w : resultsGroup_) w->setVisible(visible);
  sill_->setVisible(visible);
  sillLabel_->setVisible(visible);
  noteLabel_->setVisible(visible);
  noteTextLabel_->setVisible(visible);
  fitNote_->setVisible(visible && !fitNote_->text().isEmpty());
  for (auto& row : rows_) {
    for (QLabel* cell : row) cell->setVisible(visible);
  }
  if (!visible) tableScroll_->setVisible(false);
}

void MainWindow::HideResults() {
  SetResultsVisible(false);
  print_->setEnabled(false);
  for (QAction* action : analysisActions_) action->setEnabled(false);
  emit ResultsHidden();
}

void MainWindow::SetFitNote(const QString& text) {
  fitNoteText_ = text;
  fitNote_->setToolTip(QString());
  PlaceFitNote();
  fitNote_->setVisible(!text.isEmpty() && model_->isVisible());
  if (text.isEmpty()) state_.LastFit.reset();
}

void MainWindow::PlaceFitNote() {
  // The note takes its designed box, or more of the line up to the window's
  // right edge for a longer text; one still too long keeps its whole words
  // that fit and an ellipsis, the whole note then shown as its tooltip.
  const QRectF designed = TwipsGeometry(fitNote_);
  const double room = std::max(designed.width(), XLabelRoomRight() - designed.left());
  const CaptionFit fit = FitCaptionAtWords(fitNoteText_, room, 30, 8.25, 8.25, FormTextTwips);
  fitNote_->setFont(FormFont());
  fitNote_->setText(fit.Text);
  // A tooltip the caller gave (the whole model, the fit's evidence) stays.
  if (fit.Elided && fitNote_->toolTip().isEmpty()) fitNote_->setToolTip(PlainToolTip(fitNoteText_));
  const int left = fitNote_->x();
  fitNote_->setGeometry(left, fitNote_->y(), std::max(TwipsToPixels(designed.left() + std::max(designed.width(), fit.Width)) - left, 1),
                        fitNote_->height());
}

void MainWindow::ShowResults() {
  for (QWidget* w : resultsGroup_) w->setVisible(true);
  const bool uses_sill = ModelUsesSill(ModelFromName(FromQ(model_->currentText())));
  sill_->setVisible(uses_sill);
  sillLabel_->setVisible(uses_sill);
  print_->setEnabled(true);
  for (QAction* action : analysisActions_) action->setEnabled(true);
  for (QAction* action : dataActions_) action->setEnabled(true);  // a variogram's values are there to be looked at
  fitNote_->setVisible(!fitNote_->text().isEmpty());

  // Every bin is reached in the window, by the scroll bar where the rows do
  // not hold them all: the note that only some are listed would be untrue.
  noteLabel_->setVisible(false);
  noteTextLabel_->setVisible(false);
  firstBin_ = 1;
  FillTable();
  emit VariogramShown();
}

}  // namespace kardelo
