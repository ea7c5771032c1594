#pragma once
// UiServices that answer from queues and record every call: lets a test (or
// a fuzzer) walk a whole session without a modal dialog ever blocking.

#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

#include "ui/Services.h"

namespace kardelo {

class ScriptedServices : public UiServices {
 public:
  struct Call {
    QString Kind;  // "ShowMessage", "AskChoice" (Extra: the choices, '|'-separated), "AskText", "ChooseFileToOpen", "ChooseFileToSave", "Beep", "SetBusyCursor", "RefreshNow"
    QString Text;  // message, prompt or dialog title; "on"/"off" for the cursor; object name for RefreshNow
    QString Title;
    QString Default;  // AskText's default; "YesNo" or "Ok" for ShowMessage
    QString Extra;    // ChooseFileToOpen's filter; the refreshed widget's text for RefreshNow
  };

  std::deque<Answer> MessageAnswers;             // answers to Yes/No messages; empty: No
  std::deque<std::optional<std::size_t>> ChoiceAnswers;  // AskChoice's index; empty: Cancel
  std::deque<QString> TextAnswers;            // empty: "" (Cancel)
  std::deque<std::optional<FileChoice>> FileAnswers;  // empty: cancelled
  std::deque<std::optional<QString>> SaveAnswers;  // empty: cancelled
  double Now = 46000.5;                       // 2025-12-09 12:00
  std::deque<std::optional<FitOptions>> FitOptionAnswers;  // empty: cancelled
  std::deque<std::optional<VariogramOptions>> DirectionAnswers;  // empty: cancelled
  std::vector<bool> DirectionSpaces;  // the `space` of each ChooseDirections
  std::deque<std::optional<ValueTransform>> TransformAnswers;    // empty: cancelled
  std::deque<std::optional<TrendKind>> TrendAnswers;             // empty: cancelled
  std::deque<std::optional<ModelStructuresChoice>> StructureAnswers;  // empty: cancelled
  std::vector<ModelStructuresChoice> OfferedStructures;  // what each Model Structures dialog started from
  bool OfferedHoles = false;                             // whether the last one offered the downhole nugget
  std::deque<std::optional<ImportChoice>> ImportAnswers;          // empty: cancelled
  std::vector<ImportChoice> OfferedImports;                       // the defaults each import dialog started from
  std::deque<std::optional<GraphFileChoice>> GraphFileAnswers;   // empty: cancelled
  std::deque<std::optional<std::size_t>> FitChoices;      // empty: cancelled
  std::vector<FitResult> OfferedFits;                      // what the last Fit All table showed
  // Called inside AskText/ShowMessage before answering, e.g. to look at the window.
  std::function<void(const Call&)> OnModal;
  // Called inside RefreshNow after it is recorded, e.g. to act when the
  // status line first shows progress.
  std::function<void(const Call&)> OnRefresh;

  std::vector<Call> Calls;

  Answer ShowMessage(const QString& text, MessageButtons buttons, const QString& title) override;
  std::optional<std::size_t> AskChoice(const QString& text, const QString& title, const QStringList& choices) override;
  QString AskText(const QString& prompt, const QString& title, const QString& defaultText) override;
  std::optional<FileChoice> ChooseFileToOpen(const QString& title, const QString& filter) override;
  std::optional<QString> ChooseFileToSave(const QString& title, const QString& filter, const QString& suggestedName) override;
  void Beep() override;
  void SetBusyCursor(bool on) override;
  double CurrentDateTime() override { return Now; }
  void RefreshNow(QWidget* widget) override;
  std::optional<FitOptions> ChooseFitOptions(const FitOptions& current) override;
  std::optional<VariogramOptions> ChooseDirections(const VariogramOptions& current, bool space) override;
  std::optional<ValueTransform> ChooseTransform(const ValueTransform& current) override;
  std::optional<TrendKind> ChooseTrend(TrendKind current, bool space) override;
  std::optional<ModelStructuresChoice> ChooseModelStructures(const ModelStructuresChoice& current, bool directions,
                                                             double defaultRange, bool holes) override;
  std::optional<ImportChoice> ChooseImport(const Table& table, const ImportChoice& defaults) override;
  std::optional<GraphFileChoice> ChooseGraphFile(const QString& suggestedName) override;
  void FileSaved(const QString& dialog, const QString& path) override {
    Calls.push_back({QStringLiteral("FileSaved"), dialog, {}, path, {}});
  }
  std::optional<std::size_t> ChooseFit(const std::vector<FitResult>& fits, Weighting weighting) override;

  bool Busy() const { return busy_; }
  // The recorded calls of one kind.
  std::vector<Call> CallsOf(const QString& kind) const;

 private:
  bool busy_ = false;
};

}  // namespace kardelo
