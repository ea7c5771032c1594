#pragma once
// File > Open X-Y-Z Text File. Talks to the user only through the window's
// UiServices.

namespace kardelo {

class MainWindow;

// The Open command: choose a file, reset the window, ask for the parameter
// description, read and sort the points, report the count.
void LoadSampleFile(MainWindow& window);

// Clears the previous analysis before a load: zero settings, empty model
// boxes, Model "Spherical", both plot layers cleared.
void ResetForNewFile(MainWindow& window);

}  // namespace kardelo
