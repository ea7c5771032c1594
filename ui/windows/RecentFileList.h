#pragma once
// File > Recent Files: the five files opened last, their submenu and the
// settings key that keeps them between sessions.

#include <QObject>
#include <QStringList>
#include <functional>

class QMenu;

namespace kardelo {

class UiServices;

class RecentFileList : public QObject {
 public:
  // Fills `menu` (owned by its menu bar) and opens a chosen file with
  // `open`; a file no longer there is dropped from the list with a message.
  RecentFileList(QMenu* menu, UiServices& services, std::function<bool(const QString&)> open, QObject* parent);

  // `path` goes to the top of the list (five at most).
  void Remember(const QString& path);
  const QStringList& Paths() const { return paths_; }
  // Loads the list kept between sessions and keeps it there from now on.
  void UseSettings();
  // Writes the list to the settings (when they are used).
  void Store() const;

 private:
  void Fill();

  QMenu* menu_;
  UiServices& services_;
  std::function<bool(const QString&)> open_;
  QStringList paths_;
  bool useSettings_ = false;
};

}  // namespace kardelo
