/*
 * Gives the commands their dialogs, messages and cursor through Qt. Callers hold a UiServices
 * reference and reach the overrides through it; a cancelled choice comes back as an empty
 * optional, a cancelled text prompt as an empty text. The object itself keeps only the parent
 * widget and a busy flag. The static functions turn the commands' filter strings and message texts
 * into the form Qt shows.
 */
#pragma once
// UiServices on Qt's own dialogs.

#include <QDateTime>
#include <QStringList>

#include "ui/Services.h"

namespace kardelo {

class QtServices : public UiServices {
 public:
  // Dialogs are parented to `parent` (may be null until the window exists).
  explicit QtServices(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  // The default title belongs to the UiServices declaration alone: a call through the interface
  // may leave it out, a call on a QtServices object must pass one.
  Answer ShowMessage(const QString& text, MessageButtons buttons, const QString& title) override;
  std::optional<std::size_t> AskChoice(const QString& text, const QString& title, const QStringList& choices) override;
  QString AskText(const QString& prompt, const QString& title, const QString& defaultText) override;
  std::optional<FileChoice> ChooseFileToOpen(const QString& title, const QString& filter) override;
  std::optional<QString> ChooseFileToSave(const QString& title, const QString& filter, const QString& suggestedName) override;
  void Beep() override;
  void SetBusyCursor(bool on) override;
  // Whole days plus a fraction: noon on 1899-12-31 is 1.5.
  double CurrentDateTime() override;
  void RefreshNow(QWidget* widget) override;
  std::optional<FitOptions> ChooseFitOptions(const FitOptions& current) override;
  std::optional<std::size_t> ChooseFit(const std::vector<FitResult>& fits, Weighting weighting) override;
  std::optional<VariogramOptions> ChooseDirections(const VariogramOptions& current, bool space) override;
  std::optional<ValueTransform> ChooseTransform(const ValueTransform& current) override;
  std::optional<TrendKind> ChooseTrend(TrendKind current, bool space) override;
  std::optional<ModelStructuresChoice> ChooseModelStructures(const ModelStructuresChoice& current, bool directions,
                                                             double defaultRange, bool holes) override;
  std::optional<ImportChoice> ChooseImport(const Table& table, const ImportChoice& defaults) override;
  std::optional<GraphFileChoice> ChooseGraphFile(const QString& suggestedName) override;
  void FileSaved(const QString& dialog, const QString& path) override;

  // "Text (*.txt;*.dat)|*.txt;*.dat|All Files (*.*)|*.*" as Qt name filters.
  static QStringList NameFilters(const QString& barSeparated);
  // A multi-line text of the commands (CR LF, leading TABs) as shown on screen.
  static QString DisplayText(const QString& text);

 private:
  // Not owned: the widget must outlive its use here, or be replaced through SetParent first.
  QWidget* parent_;
  bool busy_ = false;
};

}  // namespace kardelo
