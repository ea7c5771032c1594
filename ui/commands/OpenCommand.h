#pragma once
// File > Open X-Y-Z Text File, and Analysis > Variable and Missing Values,
// which take other columns or codes of the open file. Talks to the user only through the window's
// UiServices.

#include "ui/Services.h"

namespace kardelo {

class CommandWindow;

// The Open command: choose a file, reset the window, ask for the parameter
// description, read and sort the points, report the count. False when
// nothing was loaded.
bool LoadSampleFile(CommandWindow& window);

// The Open command from the point where a file is chosen (the Recent Files
// menu, a dropped file, a file named on the command line): checks and reads
// it; a table file first shows the import dialog (its Cancel changes
// nothing); then resets the window, asks for the description, takes and
// sorts the points and says how the file was read. False when nothing was
// loaded.
bool OpenSampleFile(CommandWindow& window, const FileChoice& choice);

// Analysis > Variable: the import dialog on the open table file's kept
// columns (the file is not read again), then, as after Open, the shown
// variogram is dropped and the description asked. False when nothing
// changed (no table file open, or cancelled).
bool SwitchVariable(CommandWindow& window);

// Analysis > Missing Values: opens the open classic file again with the
// import dialog, whose codes (and columns) it takes. False when nothing was
// loaded.
bool ChooseMissingValues(CommandWindow& window);

// Clears the previous analysis before a load: zero settings, empty model
// boxes, Model "Spherical", both plot layers cleared.
void ResetForNewFile(CommandWindow& window);

}  // namespace kardelo
