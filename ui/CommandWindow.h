#pragma once
// What a command needs of the window it runs in, and no more: the study's
// state and the window's own settings, the texts of the model row and the
// report header, the results and the plot, the status line, its commands'
// items, the files it remembers and the project it holds. The commands
// (ui/commands) talk to the window through this and to the user through
// its UiServices; MainWindow implements it over its controls, and a test
// may run a command against a small fake of it instead of a whole window.
//
// Texts are values, never widgets: a command reads and writes what a box
// shows, and the window keeps how it shows it (objectNames, layout, focus).

#include <QDateTime>
#include <QPageSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "core/state/AnalysisState.h"
#include "ui/Services.h"
#include "ui/windows/MenuTable.h"

class QObject;

namespace kardelo {

struct ProjectRecord;

// The status line of a window without a variogram.
inline const QString kNoVariogramStatus = QStringLiteral(" No Variogram Calculated ");

// Whether `path` names a project file (by its suffix, in any case).
bool IsProjectPath(const QString& path);

// The model row's number boxes.
enum class ModelBox { Nugget, Range, Sill };

// What the window tells its views when a command has changed the study.
enum class WindowEvent {
  DataReset,     // other values are about to be taken: a view drops the old ones
  DataTaken,     // those values were taken (or none, when the file could not be read)
  ModelChanged,  // the model curve was computed again
  MasksChanged,  // points were masked or taken back
  CoregionalizationChanged,  // a model of coregionalization was fitted or dropped
};

// The report header's fields as the user typed them, and the logo switch.
struct ReportHeader {
  QString Company;
  QString Address;
  QString Project;
  bool PrintLogo = true;
};

// The size and modification time the loaded data file had when it was read
// (set whenever values are taken), so that a project is never saved against
// bytes the window did not read. An empty path: no file was read.
struct DataFileSeen {
  QString Path;
  qint64 Size = -1;
  QDateTime Modified;
};

class CommandWindow {
 public:
  virtual ~CommandWindow() = default;

  // The study, the user, and the settings the window keeps between commands.
  virtual AnalysisState& State() = 0;
  virtual UiServices& Services() = 0;
  virtual FitOptions& FitSettings() = 0;           // Analysis > Fit Options
  virtual EngineSettings& Engine() = 0;            // how calculations run
  virtual Neighbourhood& CrossValidationNeighbours() = 0;
  // Called on a calculation's thread after each progress text (tests hold a run there).
  virtual std::function<void(const std::stop_token&)>& ProgressHold() = 0;

  // The model row: the chosen model's name, the number boxes as typed, the
  // Sill box (hidden for a model without a sill), and the fit note under it.
  virtual QString ModelText() const = 0;
  // Selects a model by name; raises no model event (only a user's choice does).
  virtual void SetModelText(const QString& name) = 0;
  virtual QString BoxText(ModelBox box) const = 0;
  // Sets a box's text; an empty text clears it. Raises no model event.
  virtual void SetBoxText(ModelBox box, const QString& text) = 0;
  // Hides the Sill box and its label, or shows them (they show only with results).
  virtual void ShowSillBox(bool shown) = 0;
  // Says which weighting produced the model's parameters; an empty text
  // clears it (and the fit the state records).
  virtual void SetFitNote(const QString& text) = 0;
  // The fit note's tooltip, shown as plain text (after SetFitNote, which clears it).
  virtual void SetFitNoteTip(const QString& text) = 0;

  // The report header, and the paper of a report saved as PDF: the one
  // chosen under File > Report Paper, else the locale's.
  virtual ReportHeader Header() const = 0;
  virtual void SetHeader(const ReportHeader& header) = 0;
  virtual QPageSize::PageSizeId ReportPaper() const = 0;
  virtual std::optional<QPageSize::PageSizeId> ChosenReportPaper() const = 0;
  virtual void SetReportPaper(std::optional<QPageSize::PageSizeId> paper) = 0;
  // The Analysis menu's switches (estimator, pair counts) shown as the state
  // holds them; the plot is not drawn again.
  virtual void ShowOptionSwitches() = 0;

  // The results table and the plot, drawn from the state.
  virtual void HideResults() = 0;
  virtual void ShowResults() = 0;
  virtual void RedrawPlot() = 0;   // the persistent layer: grid, bins, labels
  virtual void DrawCurve() = 0;    // the model curve over it
  virtual void ClearPlot() = 0;    // nothing on the plot, persistently
  // The status line: set (sized and painted at once), and its whole text.
  virtual void SetStatus(const QString& text) = 0;
  virtual const QString& StatusText() const = 0;
  // Paints the whole window now (a box just closed over it).
  virtual void RepaintNow() = 0;
  // Puts the keyboard focus on the first header field (a new file).
  virtual void FocusFirstField() = 0;

  // The window's commands and what it tells its views.
  virtual void SetCommandEnabled(WindowCommand command, bool enabled) = 0;
  // Runs a command as its menu item would.
  virtual void Run(WindowCommand command) = 0;
  virtual void Notify(WindowEvent event) = 0;
  // A calculation runs in the background (WindowRun); the window is closing.
  virtual bool Running() const = 0;
  virtual bool Closing() const = 0;
  // What holds the window's views (its windows of their own and its bars),
  // to find one by its type and objectName: a command that changes what a
  // view shows, or takes what it shows into a report. A fake has none.
  virtual QObject& Views() = 0;

  // Files: Recent Files, and the import choices kept for a file.
  virtual void RememberRecentFile(const QString& path) = 0;
  virtual std::optional<QStringList> StoredImport(const QString& path) const = 0;
  virtual void StoreImport(const QString& path, const QStringList& texts) const = 0;
  virtual const DataFileSeen& DataFileAsRead() const = 0;

  // The project the window holds (see MainWindow::SetProjectPath).
  virtual void SetProjectPath(const QString& path, std::shared_ptr<const ProjectRecord> saved = nullptr) = 0;
  virtual const QString& ProjectPath() const = 0;
  virtual const std::shared_ptr<const ProjectRecord>& SavedProject() const = 0;
  // Asks, after the events now queued, whether the project differs from its file.
  virtual void CheckProjectModified() = 0;

 protected:
  friend class WindowRun;
  // While a calculation runs in the background: every command but Exit and
  // the Help pages, and the model boxes, are disabled, and Cancel (and Esc)
  // call `cancel`. EndRun puts every control back as it was.
  virtual void BeginRun(std::function<void()> cancel) = 0;
  virtual void EndRun() = 0;
};

// A background run of the window for the life of the scope (BeginRun,
// then EndRun however the command leaves).
class WindowRun {
 public:
  WindowRun(CommandWindow& window, std::function<void()> cancel) : window_(window) { window_.BeginRun(std::move(cancel)); }
  ~WindowRun() { window_.EndRun(); }
  WindowRun(const WindowRun&) = delete;
  WindowRun& operator=(const WindowRun&) = delete;

 private:
  CommandWindow& window_;
};

}  // namespace kardelo
