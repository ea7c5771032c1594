// What the main window keeps between sessions (QSettings): its size and
// place, the header, the report's logo and paper, the analysis and fit
// options, the recent files and each file's import choices.

#include "ui/windows/MainWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QUrl>

#include "core/engine/Variogram.h"
#include "draw/LocaleFormat.h"
#include "report/VariogramReport.h"
#include "ui/windows/RecentFileList.h"

namespace kardelo {

namespace {

// The directions, tolerance, bandwidth and estimator kept between sessions;
// none when what is stored is damaged (it then changes nothing).
std::optional<VariogramOptions> StoredOptions(const QSettings& settings) {
  VariogramOptions options;
  for (const QString& azimuth : settings.value(QStringLiteral("analysis/directions")).toStringList()) {
    bool ok = false;
    const double value = azimuth.toDouble(&ok);
    if (ok) options.Azimuths.push_back(value);
  }
  options.Tolerance = settings.value(QStringLiteral("analysis/tolerance"), 22.5).toDouble();
  if (settings.contains(QStringLiteral("analysis/bandwidth"))) options.Bandwidth = settings.value(QStringLiteral("analysis/bandwidth")).toDouble();
  options.Estimate = settings.value(QStringLiteral("analysis/robust"), false).toBool() ? Estimator::CressieHawkins : Estimator::Classical;
  if (!CheckVariogramOptions(options).empty() || !RepeatedDirection(options).empty()) return std::nullopt;
  NormaliseAzimuths(options);
  return options;
}

}  // namespace

void MainWindow::UseSettings() {
  useSettings_ = true;
  const QSettings settings;
  // Size and place of the last session; a damaged value leaves the window
  // at its designed size, centred.
  restoreGeometry(settings.value(QStringLiteral("window/geometry")).toByteArray());
  company_->setText(settings.value(QStringLiteral("header/company")).toString());
  address_->setText(settings.value(QStringLiteral("header/address")).toString());
  project_->setText(settings.value(QStringLiteral("header/project")).toString());
  // Only a true or false stored there changes the switch: a damaged value
  // leaves the logo on, as it is by default.
  const QVariant logo = settings.value(QStringLiteral("report/logo"), true);
  const QString logo_text = logo.toString().trimmed().toLower();
  printLogo_->setChecked(logo_text != QLatin1String("false"));
  if (const std::optional<VariogramOptions> options = StoredOptions(settings)) state_.Options = *options;
  if (const std::optional<QPageSize::PageSizeId> paper = PageSizeFromName(settings.value(QStringLiteral("report/paper")).toString())) {
    SetReportPaper(*paper);
  }
  robust_->setChecked(state_.Options.Estimate == Estimator::CressieHawkins);
  pairCounts_->setChecked(settings.value(QStringLiteral("analysis/pairCounts"), false).toBool());
  if (const std::optional<Weighting> weights = WeightingFromName(settings.value(QStringLiteral("fit/weights")).toString().toStdString())) {
    fitSettings_.Weights = *weights;
  }
  const qlonglong min_pairs = settings.value(QStringLiteral("fit/minPairs"), 1).toLongLong();
  if (min_pairs >= 1) fitSettings_.MinPairs = min_pairs;
  recent_->UseSettings();
}

void MainWindow::SaveSettings() const {
  if (!useSettings_) return;
  QSettings settings;
  settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
  settings.setValue(QStringLiteral("header/company"), company_->text());
  settings.setValue(QStringLiteral("header/address"), address_->text());
  settings.setValue(QStringLiteral("header/project"), project_->text());
  settings.setValue(QStringLiteral("report/logo"), printLogo_->isChecked());
  if (paper_) settings.setValue(QStringLiteral("report/paper"), *paper_ == QPageSize::A4 ? QStringLiteral("A4") : QStringLiteral("Letter"));
  QStringList azimuths;
  for (const double azimuth : state_.Options.Azimuths) azimuths << QString::number(azimuth, 'g', 17);
  settings.setValue(QStringLiteral("analysis/directions"), azimuths);
  settings.setValue(QStringLiteral("analysis/tolerance"), state_.Options.Tolerance);
  if (state_.Options.Bandwidth) settings.setValue(QStringLiteral("analysis/bandwidth"), *state_.Options.Bandwidth);
  else settings.remove(QStringLiteral("analysis/bandwidth"));
  settings.setValue(QStringLiteral("analysis/robust"), state_.Options.Estimate == Estimator::CressieHawkins);
  settings.setValue(QStringLiteral("analysis/pairCounts"), pairCounts_->isChecked());
  settings.setValue(QStringLiteral("fit/weights"), QString::fromLatin1(WeightingName(fitSettings_.Weights).data()));
  settings.setValue(QStringLiteral("fit/minPairs"), static_cast<qlonglong>(fitSettings_.MinPairs));
  recent_->Store();
}

namespace {

// One settings key per file: the path percent-encoded, so that its slashes
// make no groups.
QString ImportKey(const QString& path) {
  return QStringLiteral("import/") + QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath()));
}

}  // namespace

std::optional<QStringList> MainWindow::StoredImport(const QString& path) const {
  if (!useSettings_) return std::nullopt;
  const QVariant texts = QSettings().value(ImportKey(path));
  if (!texts.isValid()) return std::nullopt;
  return texts.toStringList();
}

void MainWindow::StoreImport(const QString& path, const QStringList& texts) const {
  if (useSettings_) QSettings().setValue(ImportKey(path), texts);
}

}  // namespace kardelo
