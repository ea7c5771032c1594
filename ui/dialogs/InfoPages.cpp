/*
 * Shows one of four fixed pages of rich text (background, instructions, licence, about) as a white
 * sheet with an OK button on a small window. The constructor takes everything that differs between
 * the pages from the kind: the object name, the caption, the positions from LayoutOf and the text
 * from PageText. Positions are in twips and are converted as the widgets are placed. The window is
 * not modal, and OK merely hides it, so the object lives on until its owner or parent deletes it.
 */
#include "ui/dialogs/InfoPages.h"

#include "core/Version.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "draw/Artwork.h"
#include "ui/Twips.h"
#include "draw/Fonts.h"

namespace kardelo {
namespace {

// Only the button's corner varies by page; its size is the same on all of them and is given where
// it is placed.
struct PageLayout {
  QRectF Image;  // twips
  QPointF Ok;    // twips
};

// Rectangles are left, top, width and height. A twip is 1/1440 inch, so a width of 8640 is six
// inches. The button must start below the sheet: on the Disclaimer page the sheet ends at 300 +
// 6435 = 6735 and the button begins at 6840.
PageLayout LayoutOf(InfoPageKind kind) {
  // Without a default label, a compiler that checks switches over enums can point out a new kind
  // that has no layout.
  switch (kind) {
    case InfoPageKind::Background:
      return {{300, 300, 8640, 4605}, {4582, 6449}};
    case InfoPageKind::Instruct:
      return {{360, 420, 8640, 5055}, {4640, 6449}};
    case InfoPageKind::Disclaimer:
      return {{360, 300, 8640, 6435}, {3900, 6840}};
    case InfoPageKind::About:
      return {{540, 420, 8250, 5835}, {3900, 6720}};
  }
  // Reached only by a value outside the four kinds; the sheet and the button would then have no
  // position, and the sheet no size.
  return {};
}

// Put in front of each page's body. Sizes are in points, and a style written on an element itself
// wins over them, as the 20pt heading of the About page does over 13pt.
const char* const kStyle =
    "<style>"
    "h2 { font-size: 13pt; margin-bottom: 4px; }"
    "p, li { font-size: 9.5pt; }"
    "p { margin-top: 3px; margin-bottom: 3px; }"
    "li { margin-bottom: 3px; }"
    "</style>";

}  // namespace

// These are window titles and so plain text: "&" stands for itself here, whereas the page bodies
// need "&amp;".
QString InfoPage::Caption(InfoPageKind kind) {
  switch (kind) {
    case InfoPageKind::Background:
      return QStringLiteral("Kardelo - Background");
    case InfoPageKind::Instruct:
      return QStringLiteral("Kardelo - Instructions");
    case InfoPageKind::Disclaimer:
      return QStringLiteral("Kardelo - License Agreement & Disclaimer");
    case InfoPageKind::About:
      return QStringLiteral("About Kardelo");
  }
  return {};
}

// Returns a whole page as rich text: the shared style, then the body for `kind`. The bodies are
// markup, so a literal ">" or "&" in the wording is written as an entity.
QString InfoPage::PageText(InfoPageKind kind) {
  QString body;
  switch (kind) {
    case InfoPageKind::Background:
      // Adjacent literals are joined with nothing between them, so a piece that breaks off within
      // a sentence must end in a space or two words run together.
      body = QStringLiteral(
          "<h2>Background</h2>"
          "<p>Before spatial data can be assessed, the variability of the measured parameter must be known: how much "
          "two samples differ, on average, as the distance between them grows. Without it neither a sampling plan "
          "nor an estimate between samples can be judged.</p>"
          "<p>The <b>variogram</b> is a simple tool for describing that variability. It shows the distance over which "
          "samples remain related, which helps choose a sensible sample spacing, and it yields the model parameters "
          "(nugget, sill and range) needed for kriging.</p>"
          "<p>Kardelo calculates experimental variograms, in every direction at once or in chosen directions, with "
          "the classical or the robust (Cressie-Hawkins) estimator, and fits the model that goes into kriging: a "
          "nugget and one structure, or nested and anisotropic models found by a global search. It "
          "checks a model by cross-validation and exports it to gstat, GSLIB and GSTools.</p>"
          "<p>Variogram analysis is part of <b>geostatistics</b>, first used for the valuation of ore reserves and now "
          "also applied to soil-contamination plumes and to image processing. Regulators increasingly ask for a "
          "statistical evaluation of sampling plans and of the models built on them.</p>");
      break;
    case InfoPageKind::Instruct:
      // Menu commands, their names and the suggested values are written out here as plain wording,
      // not taken from the menus or the calculation. Renaming a command or changing a suggestion
      // means changing this text as well.
      body = QStringLiteral(
          "<h2>Instructions</h2>"
          "<p><b>The file.</b> One sample per line: x, y and the value, separated by blanks, tabs, commas or "
          "semicolons. Open it with <b>File &gt; Open X-Y-Z Text File</b>, from <b>Recent Files</b>, by dropping it "
          "on the window or by naming it on the command line, and describe the variable (for example <i>Zinc "
          "ppm</i>). A file with named columns (a CSV from R or a spreadsheet, a GeoEAS file) first shows the import "
          "dialog: choose the X, Y and Value columns and any missing-value codes (for example -999). The message after "
          "loading says how many points were read, how the file was read and which rows were skipped. "
          "<b>Analysis &gt; Variable</b> takes another column of the open table; <b>Missing Values</b> gives codes to "
          "an x-y-z file.</p>"
          "<p><b>The variogram.</b> <b>Calculate</b> asks for the bin interval and the maximum distance (it "
          "suggests a tenth and a half of the data's extent) and bins every pair of points. A long run shows the "
          "time left; <b>Cancel</b> or Esc stops it and keeps what was shown. Before calculating, "
          "<b>Analysis &gt; Directions</b> adds directional variograms (azimuths clockwise from north, a "
          "tolerance and a bandwidth) and <b>Robust Estimator</b> chooses Cressie-Hawkins; the status line names "
          "the settings of the variogram shown, and the menu says when its ticks are for the next calculation. "
          "Hover a point for its bin, pairs, distance and semivariance; <b>Show Pair Counts</b> writes the counts "
          "where there is room. The bar under the window bins again as you change the bin width, the maximum "
          "distance, the first azimuth or the tolerance. <b>Transform</b> (log, log10, an indicator) and "
          "<b>Trend</b> (linear, quadratic) prepare the values of the next calculation. <b>Variogram Map</b> "
          "shows the semivariance over every lag vector; click it to take that axis and the one at right angles "
          "as the directions.</p>"
          "<p><b>The model.</b> Choose a model and type the nugget, range and sill; the curve follows when you "
          "leave a box or press Enter. <b>Fit Model</b> fits it by weighted least squares (the weights in "
          "<b>Fit Options</b>); <b>Fit All Models</b> lists all five, best first. <b>Model Structures</b> sets a "
          "nugget and up to three structures with an anisotropy, which Fit Model then fits as a whole; "
          "<b>Copy Model</b> puts the model on the clipboard for gstat, GSLIB or GSTools, and "
          "<b>Cross-Validate</b> checks it by kriging each point from the others.</p>"
          "<p><b>Results.</b> <b>Export Results</b> writes the table as CSV (as <i>kardelo-batch</i> prints it), "
          "<b>Copy Results</b> puts it on the clipboard, <b>Save Graph As</b> writes the graph as PNG, SVG or PDF, "
          "and <b>Print Variogram Report</b> prints the one-page report (or saves it as PDF on the paper chosen "
          "under <b>Report Paper</b>). The logo can be left off with the check box beside its caption.</p>"
          "<p><b>The window</b> can be resized and maximised: the plot and the table grow with it, and it opens "
          "where it was left.</p>"
          "<p><b>Batch.</b> <i>kardelo-batch</i> does the same from scripts and more: nested and anisotropic fits, "
          "model export, cross-validation, transforms and trends (see <i>kardelo-batch --help</i>).</p>");
      break;
    case InfoPageKind::Disclaimer:
      // This is the longest sheet of the four layouts, and it still scrolls if the text outgrows
      // it at the font in use.
      body = QStringLiteral(
          "<h2>License Agreement</h2>"
          "<p>Copyright &copy; 2026 The Kardelo developers. Kardelo is free software under the MIT License:</p>"
          "<p>Permission is hereby granted, free of charge, to any person obtaining a copy of this software and "
          "associated documentation files (the &quot;Software&quot;), to deal in the Software without restriction, "
          "including without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, "
          "and/or sell copies of the Software, and to permit persons to whom the Software is furnished to do so, "
          "subject to the following conditions: the above copyright notice and this permission notice shall be "
          "included in all copies or substantial portions of the Software.</p>"
          "<h2>Disclaimer of Warranty and Liability</h2>"
          "<p>THE SOFTWARE IS PROVIDED &quot;AS IS&quot;, WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING "
          "BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND "
          "NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR "
          "OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN "
          "CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.</p>"
          "<p>Results depend on the data and on the judgement of the user; check them before relying on them.</p>");
      break;
    case InfoPageKind::About:
      // The version is spliced between two literals, with its length passed along because the view
      // need not end in a null. It goes in unescaped, so a "<" or "&" in it would be read as
      // markup. The closing line refers to the licence page by its caption and has to follow it if
      // that changes.
      body = QStringLiteral(
                 "<h2 style='font-size: 20pt'>Kardelo</h2>"
                 "<p style='font-size: 12pt'>Variogram Modeling Program</p>"
                 "<p>Version ") +
             QString::fromLatin1(kVersion.data(), static_cast<qsizetype>(kVersion.size())) +
             QStringLiteral(
                 "</p><p>&nbsp;</p>"
                 "<p>Experimental variograms of x-y-z sample data, in directions and with a robust estimator; "
                 "models fitted by eye or by least squares; a one-page report.</p>"
                 "<p>&nbsp;</p>"
                 "<p>Made by the Kardelo developers, publishing as <b>Quillmark</b>.</p>"
                 "<p>Released under the MIT License; see License Agreement &amp; Disclaimer.</p>");
      break;
  }
  // For a value outside the four kinds the body is empty and the page shows as a blank sheet.
  return QLatin1String(kStyle) + body;
}

// The flags ask for a title and a close button and leave out minimise and maximise, which fits the
// fixed size set below.
InfoPage::InfoPage(InfoPageKind kind, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  // Indexed by the enumerator's value, so the order must match InfoPageKind, counted from 0; a new
  // kind needs its name here or the index runs past the end.
  static const char* const kNames[] = {"Background", "Instruct", "Disclaimer", "About"};
  setObjectName(QLatin1String(kNames[static_cast<int>(kind)]));
  setWindowTitle(Caption(kind));
  setWindowIcon(ApplicationIcon());
  setFont(FormFont());
  // The rest of the program stays usable, so the instructions can be read beside the window they
  // describe.
  setModal(false);
  const PageLayout layout = LayoutOf(kind);
  // The form is 9600 x 7800 twips outside; its client is laid out for the frame of a dialog.
  setFixedSize(TwipsToPixels(9480), TwipsToPixels(7380));

  auto* image = new QLabel(this);
  image->setObjectName(QStringLiteral("Image1"));
  // Set outright, so the label need not guess from the text whether it is markup.
  image->setTextFormat(Qt::RichText);
  image->setWordWrap(true);
  image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The style gives paragraphs and headings their own sizes; this font supplies the family and
  // whatever the style leaves open.
  image->setFont(FormFont(9.5));
  // A sheet of paper on the form: white, a hairline border and a margin.
  image->setAutoFillBackground(true);
  // Background and text colour are set together: with only the white set, a dark desktop theme
  // would leave light text on it.
  QPalette paper = image->palette();
  paper.setColor(QPalette::Window, Qt::white);
  paper.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
  image->setPalette(paper);
  image->setFrameShape(QFrame::Box);
  image->setLineWidth(1);
  // In pixels, unlike the positions on the form, which are in twips.
  image->setMargin(10);
  image->setText(PageText(kind));
  // Replaces the left alignment set above, for the About page alone.
  if (kind == InfoPageKind::About) image->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // The sheet scrolls when its text is longer than the page.
  auto* sheet = new QScrollArea(this);
  sheet->setObjectName(QStringLiteral("Sheet"));
  sheet->setFrameShape(QFrame::NoFrame);
  sheet->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The label takes the width of the viewport and wraps its words to it, so only the height can
  // overflow; that is why the horizontal bar can be switched off.
  sheet->setWidgetResizable(true);
  // The scroll area takes over ownership of the label, which was created as a child of the dialog.
  sheet->setWidget(image);
  PlaceInTwips(sheet, layout.Image.left(), layout.Image.top(), layout.Image.width(), layout.Image.height());

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("OKButton"));
  // Enter then closes the page as a click on OK does.
  ok->setDefault(true);
  PlaceInTwips(ok, layout.Ok.x(), layout.Ok.y(), 915, 375);
  // hide() neither deletes the page nor emits accepted() or finished(), so nothing should wait for
  // those signals when OK is clicked.
  connect(ok, &QPushButton::clicked, this, &QWidget::hide);

  // Centring uses the outer size: 120 twips wider and 420 taller than the fixed client size, the
  // difference being the frame and the title bar.
  CentreOnScreen(this, 9600, 7800);
}

}  // namespace kardelo
