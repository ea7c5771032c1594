#pragma once
// The main window's commands and its menus, declared once: every item of
// File, the menu bar and Analysis in the order the menus show them, with
// its objectName, its text and mnemonic, its shortcut, the command it runs
// and when it is enabled. MainWindow::BuildMenus loops over the table; the
// few items the window builds itself (submenus, switches, the note) have a
// row of their own that names them, so that the order stays in one place.
//
// A new command's item is a WindowCommand and a row here; what it runs is
// set in ui/commands/Commands.cpp. An analysis's window is opened by the
// function its row names (View below), which ConnectCommands sets for it:
// a new analysis's window is a WindowCommand, a row and its window's files.

#include <QKeySequence>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kardelo {

class MainWindow;
class CloudWindow;
class LocationMapWindow;
class StatisticsWindow;

// The windows of the analyses, each opened by its row of kMenuRows (and
// declared again beside its window, in ui/windows/).
void ShowVariogramMap(MainWindow& window);
CloudWindow* ShowCloud(MainWindow& window, std::int32_t bin, std::optional<std::size_t> direction);
LocationMapWindow* ShowLocationMap(MainWindow& window);
StatisticsWindow* ShowStatistics(MainWindow& window);
void ShowCrossValidation(MainWindow& window);
void ShowVariables(MainWindow& window);

// What an analysis's item runs: opens (or raises) its window.
using OpenWindow = void (*)(MainWindow& window);

// The commands the window starts; each is set from outside (ConnectCommands).
enum class WindowCommand {
  Open, Calculate, Print, ModelChange, FitModel, FitAll, FitOptions, Directions, Export, Copy, SaveGraph, VariogramMap, Transform, Trend,
  CrossValidate, ModelStructures, LocationMap, Cloud, Variable, MissingValues, OpenProject, SaveProject, SaveProjectAs, Statistics, Variables,
  CancelFit, Count
};

// Where a row goes: the File menu, the menu bar itself, the Analysis menu.
enum class MenuPlace { File, Bar, Analysis };

// What a row is: a command's item, a separator, or an item the window
// builds itself.
enum class MenuRowKind {
  Command,
  Separator,
  RecentFiles,          // File > Recent Files, its submenu (RecentFileList)
  ReportPaper,          // File > Report Paper, A4 or Letter
  Exit,                 // File > Exit, which closes the window
  NextCalculationNote,  // "For the next calculation:", shown when the settings differ from the shown variogram's
  RobustEstimator,      // the checkable estimator
  PairCounts,           // the checkable pair counts
  CopyModel,            // Copy Model, its submenu of tools
};

// When a command's item is enabled.
enum class ItemEnabled {
  Always,
  ByWindow,      // off at first; the window and its commands turn it on and off
  WithResults,   // exactly while a variogram is shown
  WithPrint,     // exactly when Print is, whoever sets it
  WithPoints,    // once points are loaded, and while a variogram is shown
  WithDataFile,  // while a loaded data file has points (a project can be saved)
};

// A shortcut: a standard key (its platform's keys) or a key combination.
struct MenuShortcut {
  QKeySequence::StandardKey Standard = QKeySequence::UnknownKey;
  QKeyCombination Keys = QKeyCombination(Qt::Key_unknown);

  QKeySequence Sequence() const {
    if (Standard != QKeySequence::UnknownKey) return QKeySequence(Standard);
    if (Keys.key() != Qt::Key_unknown) return QKeySequence(Keys);
    return {};
  }
};

struct MenuRow {
  MenuRowKind Kind;
  MenuPlace Menu;
  const char* Name;  // objectName
  const char* Text;  // UTF-8, with its mnemonic
  MenuShortcut Keys;
  WindowCommand Command;
  ItemEnabled Enabled;
  OpenWindow Opens = nullptr;  // an analysis's item: the window its command opens
};

namespace menu_rows {

constexpr MenuShortcut None() { return {}; }
constexpr MenuShortcut Standard(QKeySequence::StandardKey key) { return {key, QKeyCombination(Qt::Key_unknown)}; }
constexpr MenuShortcut Keys(QKeyCombination keys) { return {QKeySequence::UnknownKey, keys}; }

constexpr MenuRow Item(MenuPlace menu, const char* name, const char* text, MenuShortcut keys, WindowCommand command,
                       ItemEnabled enabled) {
  return {MenuRowKind::Command, menu, name, text, keys, command, enabled};
}
// An analysis's item: its command opens its window with `opens`.
constexpr MenuRow View(MenuPlace menu, const char* name, const char* text, MenuShortcut keys, WindowCommand command,
                       ItemEnabled enabled, OpenWindow opens) {
  return {MenuRowKind::Command, menu, name, text, keys, command, enabled, opens};
}
constexpr MenuRow Built(MenuPlace menu, MenuRowKind kind) {
  return {kind, menu, "", "", None(), WindowCommand::Count, ItemEnabled::Always};
}

using enum MenuPlace;
using enum WindowCommand;
using enum ItemEnabled;
using enum MenuRowKind;

inline constexpr std::array kMenuRows{
    // File: the data file, the project, the ways out for a shown variogram, the report.
    Item(File, "Open", "&Open X-Y-Z Text File", Standard(QKeySequence::Open), Open, Always),
    Built(File, RecentFiles),
    Built(File, Separator),
    // The study as a whole: the data file's record and every setting, kept
    // in a project file. Saving needs a loaded file.
    Item(File, "OpenProject", "Open Pro&ject\u2026", Keys(Qt::CTRL | Qt::SHIFT | Qt::Key_O), OpenProject, Always),
    Item(File, "SaveProject", "&Save Project\u2026", Standard(QKeySequence::Save), SaveProject, WithDataFile),
    Item(File, "SaveProjectAs", "Sa&ve Project As\u2026", Keys(Qt::CTRL | Qt::SHIFT | Qt::Key_S), SaveProjectAs, WithDataFile),
    Built(File, Separator),
    Item(File, "ExportResults", "&Export Results\u2026", Keys(Qt::CTRL | Qt::Key_E), Export, WithPrint),
    Item(File, "CopyResults", "&Copy Results", Keys(Qt::CTRL | Qt::SHIFT | Qt::Key_C), Copy, WithPrint),
    Item(File, "SaveGraph", "Save &Graph As\u2026", Keys(Qt::CTRL | Qt::Key_G), SaveGraph, WithPrint),
    Built(File, ReportPaper),
    Item(File, "MenuPrint", "&Print Variogram Report", Standard(QKeySequence::Print), Print, ByWindow),
    Built(File, Exit),

    Item(Bar, "Calculate", "&Calculate", None(), Calculate, ByWindow),

    // Analysis: which columns of the loaded file are analysed (the value
    // column of a table, the missing-value codes of a classic file).
    Item(Analysis, "Variable", "&Variable\u2026", None(), Variable, ByWindow),
    Item(Analysis, "MissingValues", "M&issing Values\u2026", None(), MissingValues, ByWindow),
    Built(Analysis, Separator),
    // The model and its fit.
    Item(Analysis, "FitModel", "&Fit Model", Keys(Qt::CTRL | Qt::Key_F), FitModel, WithResults),
    Item(Analysis, "FitAllModels", "Fit &All Models\u2026", None(), FitAll, WithResults),
    Item(Analysis, "FitOptions", "Fit &Options\u2026", None(), FitOptions, Always),
    Item(Analysis, "ModelStructures", "Model &Structures\u2026", None(), ModelStructures, WithResults),
    // Stops a fit that runs in the background (a 3-D anisotropy); on only then.
    Item(Analysis, "CancelFit", "Canc&el Fit", None(), CancelFit, ByWindow),
    // Settings of the next calculation.
    Built(Analysis, NextCalculationNote),
    Item(Analysis, "Directions", "&Directions\u2026", None(), Directions, Always),
    Item(Analysis, "Transform", "&Transform\u2026", None(), Transform, Always),
    Item(Analysis, "Trend", "Tre&nd\u2026", None(), Trend, Always),
    Built(Analysis, RobustEstimator),
    Built(Analysis, PairCounts),
    // Views of their own, beside the main window.
    Built(Analysis, Separator),
    View(Analysis, "VariogramMap", "Variogram &Map", None(), VariogramMap, WithResults, ShowVariogramMap),
    Built(Analysis, CopyModel),
    // The cloud opens at the first bin (the plot opens it at the bin clicked).
    View(Analysis, "VariogramCloud", "Variogram Clo&ud\u2026", None(), Cloud, WithResults,
         [](MainWindow& window) { ShowCloud(window, 1, std::nullopt); }),
    // The views of the values alone, from the moment a file is open.
    View(Analysis, "LocationMap", "&Location Map", None(), LocationMap, WithPoints, [](MainWindow& window) { ShowLocationMap(window); }),
    View(Analysis, "Statistics", "Statistics && &Histogram", None(), Statistics, WithPoints,
         [](MainWindow& window) { ShowStatistics(window); }),
    View(Analysis, "CrossValidate", "&Cross-Validate", None(), CrossValidate, WithResults, ShowCrossValidation),
    // The direct and cross-variograms of the further values chosen on import.
    View(Analysis, "Variables", "Varia&bles", None(), Variables, WithResults, ShowVariables),
};

}  // namespace menu_rows

using menu_rows::kMenuRows;

}  // namespace kardelo
