/*
 * Keeps the paths of the files opened last, newest first, and mirrors them as numbered items of a
 * submenu. Each change to paths_ is followed by Fill, which builds the submenu anew. Remember and
 * the removal of a missing file then call Store, which writes nothing until UseSettings has been
 * called.
 */
#include "ui/windows/RecentFileList.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <algorithm>

#include "ui/Services.h"
#include "ui/windows/MainWindow.h"

namespace kardelo {
namespace {

constexpr int kRecentFiles = 5;
const QString kRecentKey = QStringLiteral("recent/files");

}  // namespace

RecentFileList::RecentFileList(QMenu* menu, UiServices& services, std::function<bool(const QString&)> open, QObject* parent)
    : QObject(parent), menu_(menu), services_(services), open_(std::move(open)) {
  Fill();
}

void RecentFileList::Remember(const QString& path) {
  // The absolute form makes one file opened by two relative paths a single entry. Removing it
  // before the prepend moves a repeat to the top.
  const QString absolute = QFileInfo(path).absoluteFilePath();
  paths_.removeAll(absolute);
  paths_.prepend(absolute);
  while (paths_.size() > kRecentFiles) paths_.removeLast();
  Fill();
  Store();
}

void RecentFileList::UseSettings() {
  useSettings_ = true;
  paths_ = QSettings().value(kRecentKey).toStringList().mid(0, kRecentFiles);
  Fill();
}

void RecentFileList::Store() const {
  if (useSettings_) QSettings().setValue(kRecentKey, paths_);
}

void RecentFileList::Fill() {
  menu_->clear();
  for (int i = 0; i < paths_.size(); ++i) {
    const QString path = paths_[i];
    // Two files of one name are told apart by their folders.
    QString name = QFileInfo(path).fileName();
    const bool clash = std::count_if(paths_.begin(), paths_.end(), [&](const QString& other) {
                         return QFileInfo(other).fileName() == name;
                       }) > 1;
    if (clash) {
      QString folder = QFileInfo(path).absolutePath();
      const QString home = QDir::homePath();
      // The slash matters: with a home of /home/u, /home/u/data becomes ~/data while /home/u2
      // stays whole.
      if (folder == home || folder.startsWith(home + QLatin1Char('/'))) folder = QLatin1Char('~') + folder.mid(home.size());
      name += QStringLiteral("  \u2014  ") + folder;
    }
    // A "&" in a file name is a letter, not the mark of a mnemonic.
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // The name goes in last, so that a "%1" within a file name is not taken for a place to fill.
    QAction* action = menu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(name));
    action->setObjectName(QStringLiteral("RecentFile%1").arg(i + 1));
    action->setToolTip(PlainToolTip(path));
    action->setData(path);
    connect(action, &QAction::triggered, this, [this, path] {
      if (!QFileInfo::exists(path)) {
        paths_.removeAll(path);
        Fill();
        Store();
        services_.ShowMessage(QStringLiteral("\"%1\" is no longer there and was removed from the list.").arg(path),
                              MessageButtons::Ok, kApplicationTitle);
        return;
      }
      open_(path);
    });
  }
  menu_->setEnabled(!paths_.isEmpty());
}

}  // namespace kardelo
