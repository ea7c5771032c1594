/*
 * Builds the four text pages of the program, background, instructions, licence and about, as one
 * dialog class that differs only by its kind. The kind selects the caption, the HTML body and the
 * place of text and button, each through its own switch; the constructor then puts them together.
 * Places are given in twips and turned into pixels only when widgets are sized. A page is not
 * modal and its OK button hides it, so the same object can be shown again.
 */
#include "ui/InfoPages.h"

#include "core/Version.h"

#include <QLabel>
#include <QPushButton>

#include "draw/Artwork.h"
#include "ui/Twips.h"
#include "draw/Fonts.h"

namespace kardelo {
namespace {

// Where the parts that move from page to page go, measured from the top left of the dialog's
// client area. The button needs only its corner, because its size is the same on every page.
struct PageLayout {
  QRectF Image;  // twips
  QPointF Ok;    // twips
};

// Each sheet must end above its button and the button inside the 7380 twips of client height,
// since the dialog cannot be resized and the label does not scroll.
PageLayout LayoutOf(InfoPageKind kind) {
  switch (kind) {
    case InfoPageKind::Background:
      return {{300, 300, 8640, 4605}, {4582, 6449}};
    case InfoPageKind::Instruct:
      return {{360, 420, 8640, 5055}, {4640, 6449}};
    case InfoPageKind::Disclaimer:
      // The tightest page: the sheet ends at 300 + 6435 = 6735, the button starts at 6840 and,
      // being 375 high, ends at 7215 of the 7380 available.
      return {{360, 300, 8640, 6435}, {3900, 6840}};
    case InfoPageKind::About:
      return {{540, 420, 8250, 5835}, {3900, 6720}};
  }
  // Reached only by a value outside the four kinds; the layout is then all zeros.
  return {};
}

// Put in front of every body by PageText. The sizes are defaults for a tag: a style attribute on
// the tag itself, as on the About page, takes precedence. Keep the text to Latin-1, as it is read
// through QLatin1String.
const char* const kStyle =
    "<style>"
    "h2 { font-size: 13pt; margin-bottom: 4px; }"
    "p, li { font-size: 9.5pt; }"
    "p { margin-top: 3px; margin-bottom: 3px; }"
    "li { margin-bottom: 3px; }"
    "</style>";

}  // namespace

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

// The result is HTML for a rich-text label, so a literal &, < or > in a body has to be written as
// an entity, as in the menu paths of the instructions. A kind without a case would give the style
// alone, which shows as an empty page.
QString InfoPage::PageText(InfoPageKind kind) {
  QString body;
  switch (kind) {
    case InfoPageKind::Background:
      body = QStringLiteral(
          "<h2>Background</h2>"
          "<p>Before spatial data can be assessed, the variability of the measured parameter must be known: how much "
          "two samples differ, on average, as the distance between them grows. Without it neither a sampling plan "
          "nor an estimate between samples can be judged.</p>"
          "<p>The <b>variogram</b> is a simple tool for describing that variability. It shows the distance over which "
          "samples remain related, which helps choose a sensible sample spacing, and it yields the model parameters "
          "(nugget, sill and range) needed for kriging.</p>"
          "<p>Kardelo is a very simple variogram tool. It is no substitute for more robust geostatistical programs, "
          "and it is not the right tool for anisotropic data or for complex nested structures.</p>"
          "<p>Variogram analysis is part of <b>geostatistics</b>, first used for the valuation of ore reserves and now "
          "also applied to soil-contamination plumes and to image processing. Regulators increasingly ask for a "
          "statistical evaluation of sampling plans and of the models built on them.</p>");
      break;
    case InfoPageKind::Instruct:
      body = QStringLiteral(
          "<h2>Instructions</h2><ul>"
          "<li>Fill in <b>Company</b>, <b>Address</b> and <b>Project</b> if you want them on the report.</li>"
          "<li>The data must be an x, y, z text file without column headings, one sample per line, the values "
          "delimited by spaces, commas, semicolons or tabs.</li>"
          "<li>Open the file with <b>File &gt; Open X-Y-Z Text File</b> and give a description of the parameter "
          "being analysed (for example <i>Zinc ppm</i>).</li>"
          "<li>Calculate the experimental variogram with <b>Calculate</b>, giving a bin interval and a maximum "
          "distance. <i>Note: an opened file may be calculated several times to find the most suitable bin "
          "interval.</i></li>"
          "<li>Choose the model and type the nugget, range and sill that give the best visual fit; the curve is "
          "redrawn when you leave a box or press Enter.</li>"
          "<li>Print the report with <b>File &gt; Print Variogram Report</b>.</li>"
          "<li>The logo on the report can be switched off with the check box beside its caption.</li></ul>");
      break;
    case InfoPageKind::Disclaimer:
      // The licence makes its notice a condition of copying, so a change of layout here should
      // leave the wording alone.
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
      // The only body put together at run time. The version is passed with its length, so kVersion
      // need not end in a null character, and the page follows the constant without being edited.
      body = QStringLiteral(
                 "<h2 style='font-size: 20pt'>Kardelo</h2>"
                 "<p style='font-size: 12pt'>Variogram Modeling Program</p>"
                 "<p>Version ") +
             QString::fromLatin1(kVersion.data(), static_cast<qsizetype>(kVersion.size())) +
             QStringLiteral(
                 "</p><p>&nbsp;</p>"
                 "<p>Experimental variograms of x-y-z sample data, five models fitted by eye, and a one-page report.</p>"
                 "<p>&nbsp;</p>"
                 "<p>Made by the Kardelo developers, publishing as <b>Quillmark</b>.</p>"
                 "<p>Released under the MIT License; see License Agreement &amp; Disclaimer.</p>");
      break;
  }
  return QLatin1String(kStyle) + body;
}

// The window flags are spelled out so that the title bar carries a caption and a close button but
// no others. Child widgets are owned by the dialog through their parent and are not deleted by
// hand.
InfoPage::InfoPage(InfoPageKind kind, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  // Indexed by the numeric value of the kind, so the names must stand in the order in which
  // InfoPageKind declares its values, and a new kind needs a name here.
  static const char* const kNames[] = {"Background", "Instruct", "Disclaimer", "About"};
  setObjectName(QLatin1String(kNames[static_cast<int>(kind)]));
  setWindowTitle(Caption(kind));
  setWindowIcon(ApplicationIcon());
  setFont(FormFont());
  setModal(false);
  const PageLayout layout = LayoutOf(kind);
  // The form is 9600 x 7800 twips outside; its client is laid out for the frame of a dialog.
  setFixedSize(TwipsToPixels(9480), TwipsToPixels(7380));

  // Despite its object name this label holds the page's text, not a picture.
  auto* image = new QLabel(this);
  image->setObjectName(QStringLiteral("Image1"));
  image->setTextFormat(Qt::RichText);
  image->setWordWrap(true);
  image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  image->setFont(FormFont(9.5));
  // A sheet of paper on the form: white, a hairline border and a margin.
  image->setAutoFillBackground(true);
  // Text and background colours are set together; with only the white set, a dark desktop theme
  // could leave light text on it.
  QPalette paper = image->palette();
  paper.setColor(QPalette::Window, Qt::white);
  paper.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
  image->setPalette(paper);
  image->setFrameShape(QFrame::Box);
  image->setLineWidth(1);
  // In pixels, unlike the twips of the layout, and taken from the room the text has inside the
  // sheet.
  image->setMargin(10);
  image->setText(PageText(kind));
  // Must follow the general alignment above, which it replaces for this page.
  if (kind == InfoPageKind::About) image->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  PlaceInTwips(image, layout.Image.left(), layout.Image.top(), layout.Image.width(), layout.Image.height());

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("OKButton"));
  ok->setDefault(true);
  PlaceInTwips(ok, layout.Ok.x(), layout.Ok.y(), 915, 375);
  // Hiding keeps the object and its contents; nothing here deletes the page.
  connect(ok, &QPushButton::clicked, this, &QWidget::hide);

  // Given the outer size, which is 120 twips wider and 420 higher than the client size fixed
  // above.
  CentreOnScreen(this, 9600, 7800);
}

}  // namespace kardelo
