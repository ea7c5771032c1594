#pragma once
// File > Open Project, Save Project and Save Project As, and the question
// whether to save a changed project before the window closes or opens
// another file. A project file holds the data file's record and every
// setting of the study (core/formats/Project.h); opening one reads the data, applies
// the settings and calculates, so that the window shows what it showed when
// the project was saved. Talks to the user only through the window's
// UiServices.

#include <QString>

#include "core/formats/Project.h"
#include "core/formats/Sha256.h"

namespace kardelo {

class CommandWindow;

// The project a window holds: as its file holds it, and the stamp of the
// data file as the window took it (another when the user took a changed
// file, which is then a change to save).
struct ProjectRecord {
  Project Saved;
  std::string TakenPath;  // absolute
  FileStamp Taken;
};

// File > Open Project: the open dialog, then OpenProjectFile.
void OpenProject(CommandWindow& window);

// Opens the project at `path` (also from Recent Files, a dropped file or the
// command line). A project that cannot be read (damaged, of a newer
// version, hostile) is refused with a message and the window stays exactly
// as it was. A data file that moved, changed or lost a column is named with
// what differs, and the user may locate it, open the settings against the
// data as they are now (where that is possible), or leave. Otherwise the
// data are read with the project's import choices (off the window's
// thread), every setting is applied and the variogram calculated on a copy
// of the state; only then is the window reset as for a new file and given
// the project, so that a refused or cancelled calculation also leaves it as
// it was. True when the project was opened.
bool OpenProjectFile(CommandWindow& window, const QString& path);

// File > Save Project: to the project's own file, or, for a window without
// one, as Save Project As. True when it was written.
bool SaveProject(CommandWindow& window);
// File > Save Project As: the save dialog, then the project written there;
// the window then names that file. True when it was written.
bool SaveProjectAs(CommandWindow& window);

// When the window's project has changes not saved, asks whether to save
// them before `what` ("closing", "opening another file"): Save (and its
// success), Don't Save, or Cancel. True when the window may go on.
bool MayLeaveProject(CommandWindow& window, const QString& what);

// Whether a setting the project holds differs from the project as last
// saved or opened (the title's mark).
bool ProjectDiffers(CommandWindow& window);

}  // namespace kardelo
