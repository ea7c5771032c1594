/*
 * Stands in for the dialogs of a session: a question is recorded in Calls, then answered from the
 * front of its own queue, which loses that answer. An empty queue gives the answer of a user who
 * declines, so a script that runs out ends a dialog and never blocks it. Some questions also run a
 * hook between recording and answering, in which a test can look at the program as it stands while
 * the dialog would be open. What does not fit a Call's text fields is kept whole in the Offered
 * members and DirectionSpaces.
 */
#include "tests/support/ScriptedServices.h"

#include <QLabel>
#include <QWidget>

namespace kardelo {

Answer ScriptedServices::ShowMessage(const QString& text, MessageButtons buttons, const QString& title) {
  // An empty title is recorded as kApplicationTitle, so tests compare against that and not against
  // an empty text.
  Call call{QStringLiteral("ShowMessage"), text, title.isEmpty() ? kApplicationTitle : title,
            buttons == MessageButtons::YesNo ? QStringLiteral("YesNo") : QStringLiteral("Ok"), {}};
  Calls.push_back(call);
  // The hook gets the local copy, not a reference into Calls, which would dangle if the hook led
  // to another recorded call and the vector grew.
  if (OnModal) OnModal(call);
  // A message with only an Ok button returns before the queue is touched, so the queued answers
  // stay lined up with the Yes/No questions alone.
  if (buttons == MessageButtons::Ok) return Answer::Ok;
  // Looked at only after the hook has run, so OnModal may still queue the answer to the very
  // message it was called for.
  if (MessageAnswers.empty()) return Answer::No;
  const Answer answer = MessageAnswers.front();
  MessageAnswers.pop_front();
  return answer;
}

std::optional<std::size_t> ScriptedServices::AskChoice(const QString& text, const QString& title, const QStringList& choices) {
  Call call{QStringLiteral("AskChoice"), text, title.isEmpty() ? kApplicationTitle : title, {}, choices.join(QLatin1Char('|'))};
  Calls.push_back(call);
  if (OnModal) OnModal(call);
  // A queued nullopt also means Cancel, which lets a script cancel one question and answer the
  // next. A queued index is returned as it is, without a check against the number of choices.
  if (ChoiceAnswers.empty()) return std::nullopt;
  const std::optional<std::size_t> answer = ChoiceAnswers.front();
  ChoiceAnswers.pop_front();
  return answer;
}

QString ScriptedServices::AskText(const QString& prompt, const QString& title, const QString& defaultText) {
  // Unlike ShowMessage and AskChoice, the title is recorded just as passed, even when empty.
  Call call{QStringLiteral("AskText"), prompt, title, defaultText, {}};
  Calls.push_back(call);
  if (OnModal) OnModal(call);
  if (TextAnswers.empty()) return {};
  const QString answer = TextAnswers.front();
  TextAnswers.pop_front();
  return answer;
}

std::optional<FileChoice> ScriptedServices::ChooseFileToOpen(const QString& title, const QString& filter) {
  // For the file dialogs the title goes into Text and Title stays empty. OnModal is not called
  // here.
  Calls.push_back({QStringLiteral("ChooseFileToOpen"), title, {}, {}, filter});
  if (FileAnswers.empty()) return std::nullopt;
  const std::optional<FileChoice> answer = FileAnswers.front();
  FileAnswers.pop_front();
  return answer;
}

std::optional<QString> ScriptedServices::ChooseFileToSave(const QString& title, const QString& filter, const QString& suggestedName) {
  Calls.push_back({QStringLiteral("ChooseFileToSave"), title, {}, suggestedName, filter});
  if (SaveAnswers.empty()) return std::nullopt;
  const std::optional<QString> answer = SaveAnswers.front();
  SaveAnswers.pop_front();
  return answer;
}

void ScriptedServices::Beep() { Calls.push_back({QStringLiteral("Beep"), {}, {}, {}, {}}); }

void ScriptedServices::SetBusyCursor(bool on) {
  // Keeps the last value and does not count: on, on, off leaves Busy() false.
  busy_ = on;
  Calls.push_back({QStringLiteral("SetBusyCursor"), on ? QStringLiteral("on") : QStringLiteral("off"), {}, {}, {}});
}

void ScriptedServices::RefreshNow(QWidget* widget) {
  // The cast gives null for a null widget and for one that is not a QLabel; both are recorded with
  // an empty Extra. A label's text is copied now, so a later change to the label leaves the record
  // as it was.
  const auto* label = qobject_cast<const QLabel*>(widget);
  Calls.push_back({QStringLiteral("RefreshNow"), widget ? widget->objectName() : QString(), {}, {},
                   label ? label->text() : QString()});
  if (OnRefresh) {
    // Copied because the handler may cause further calls to be recorded, and a growing Calls would
    // invalidate a reference to its last element.
    const Call call = Calls.back();
    OnRefresh(call);
  }
}

std::optional<FitOptions> ScriptedServices::ChooseFitOptions(const FitOptions& current) {
  Calls.push_back({QStringLiteral("ChooseFitOptions"), QString::fromLatin1(WeightingName(current.Weights).data()), {},
                   QString::number(current.MinPairs), {}});
  if (FitOptionAnswers.empty()) return std::nullopt;
  const std::optional<FitOptions> answer = FitOptionAnswers.front();
  FitOptionAnswers.pop_front();
  return answer;
}

std::optional<ImportChoice> ScriptedServices::ChooseImport(const Table& table, const ImportChoice& defaults) {
  Call call{QStringLiteral("ChooseImport"), QString::fromStdString(table.Name), {}, MissingCodesText(defaults.MissingCodes), {}};
  Calls.push_back(call);
  // Stored before the hook runs, so that OnModal can already read the full defaults; the Call
  // itself holds only the table's name and the missing codes.
  OfferedImports.push_back(defaults);
  if (OnModal) OnModal(call);
  if (ImportAnswers.empty()) return std::nullopt;
  const std::optional<ImportChoice> answer = ImportAnswers.front();
  ImportAnswers.pop_front();
  return answer;
}

std::optional<GraphFileChoice> ScriptedServices::ChooseGraphFile(const QString& suggestedName) {
  Calls.push_back({QStringLiteral("ChooseGraphFile"), {}, {}, suggestedName, {}});
  if (GraphFileAnswers.empty()) return std::nullopt;
  const std::optional<GraphFileChoice> answer = GraphFileAnswers.front();
  GraphFileAnswers.pop_front();
  return answer;
}

std::optional<VariogramOptions> ScriptedServices::ChooseDirections(const VariogramOptions& current, bool space) {
  // Grows in step with the ChooseDirections calls: entry i belongs to the i-th of them in CallsOf.
  DirectionSpaces.push_back(space);
  Calls.push_back({QStringLiteral("ChooseDirections"), QString::number(current.Azimuths.size()), {},
                   QString::number(current.Tolerance), {}});
  if (DirectionAnswers.empty()) return std::nullopt;
  const std::optional<VariogramOptions> answer = DirectionAnswers.front();
  DirectionAnswers.pop_front();
  return answer;
}

std::optional<ValueTransform> ScriptedServices::ChooseTransform(const ValueTransform& current) {
  Calls.push_back({QStringLiteral("ChooseTransform"), QString::fromLatin1(TransformKindName(current.Kind).data()), {}, {}, {}});
  if (TransformAnswers.empty()) return std::nullopt;
  const std::optional<ValueTransform> answer = TransformAnswers.front();
  TransformAnswers.pop_front();
  return answer;
}

std::optional<TrendKind> ScriptedServices::ChooseTrend(TrendKind current, bool space) {
  // Extra: "space" when the trend is asked in x, y and z.
  Calls.push_back({QStringLiteral("ChooseTrend"), QString::fromLatin1(TrendKindName(current).data()), {}, {},
                   space ? QStringLiteral("space") : QStringLiteral("plan")});
  if (TrendAnswers.empty()) return std::nullopt;
  const std::optional<TrendKind> answer = TrendAnswers.front();
  TrendAnswers.pop_front();
  return answer;
}

std::optional<ModelStructuresChoice> ScriptedServices::ChooseModelStructures(const ModelStructuresChoice& current, bool directions,
                                                                             double defaultRange, bool holes) {
  // QString::number writes a double with six significant digits, so a default range of 1234567 is
  // recorded as "1.23457e+06".
  Calls.push_back({QStringLiteral("ChooseModelStructures"), QString::number(current.Model.Structures.size()),
                   directions ? QStringLiteral("directions") : QString(), QString::number(defaultRange), {}});
  // The starting choices of all the dialogs are kept, but OfferedHoles holds only the last one's
  // flag.
  OfferedStructures.push_back(current);
  OfferedHoles = holes;
  if (StructureAnswers.empty()) return std::nullopt;
  const std::optional<ModelStructuresChoice> answer = StructureAnswers.front();
  StructureAnswers.pop_front();
  return answer;
}

std::optional<std::size_t> ScriptedServices::ChooseFit(const std::vector<FitResult>& fits, Weighting weighting) {
  Calls.push_back({QStringLiteral("ChooseFit"), QString::fromLatin1(WeightingName(weighting).data()), {}, {}, {}});
  // Replaces the fits of the dialog before. It is a copy, so a test can read it after the caller's
  // vector is gone.
  OfferedFits = fits;
  if (FitChoices.empty()) return std::nullopt;
  const std::optional<std::size_t> answer = FitChoices.front();
  FitChoices.pop_front();
  return answer;
}

std::vector<ScriptedServices::Call> ScriptedServices::CallsOf(const QString& kind) const {
  // Returns copies in the order of recording, so the list stays valid, and unchanged, while
  // further calls are made.
  std::vector<Call> out;
  for (const Call& call : Calls) {
    if (call.Kind == kind) out.push_back(call);
  }
  return out;
}

}  // namespace kardelo
