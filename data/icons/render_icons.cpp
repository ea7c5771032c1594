// Renders the scalable icon to the hicolor theme's fixed sizes at build time.
//   render_icons ICON.svg OUTPUT_FOLDER SIZE...
// writes OUTPUT_FOLDER/SIZExSIZE/apps/<icon name>.png for each size.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  // The platform plugin is chosen when the application object is constructed, so this must come
  // first; offscreen lets the build run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = QGuiApplication::arguments();
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: render_icons ICON.svg OUTPUT_FOLDER SIZE...\n");
    return 2;
  }
  QSvgRenderer svg(args[1]);
  if (!svg.isValid()) {
    std::fprintf(stderr, "render_icons: cannot read %s\n", qPrintable(args[1]));
    return 1;
  }
  const QString name = QFileInfo(args[1]).completeBaseName() + QStringLiteral(".png");
  for (qsizetype i = 3; i < args.size(); ++i) {
    // Text that is not a number becomes 0, which makes a null image whose save fails below.
    const int size = args[i].toInt();
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
    QDir().mkpath(folder);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      // The inner scope ends the painter before the image is saved.
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      svg.render(&painter);
    }
    // The first failure stops the run, leaving the sizes already written in place.
    if (!image.save(folder + QLatin1Char('/') + name)) return 1;
  }
  return 0;
}
