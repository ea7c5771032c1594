#pragma once
// File > Open X-Y-Z Text File. Talks to the user only through the window's
// UiServices.

#include "ui/Services.h"

namespace kardelo {

class MainWindow;

// The Open command: choose a file, reset the window, ask for the parameter
// description, read and sort the points, report the count.
void LoadSampleFile(MainWindow& window);

// The Open command from the point where a file is chosen (the Recent Files
// menu, a dropped file, a file named on the command line): checks it, resets
// the window, asks for the description, reads and sorts the points. False
// when nothing was loaded.
bool OpenSampleFile(MainWindow& window, const FileChoice& choice);

// Clears the previous analysis before a load: zero settings, empty model
// boxes, Model "Spherical", both plot layers cleared.
void ResetForNewFile(MainWindow& window);

}  // namespace kardelo
