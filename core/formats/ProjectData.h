#pragma once
// The data file of a project, read as the project says and checked against
// what was saved: the same place, the same bytes (size and SHA-256), the
// same columns. Nothing is ever taken silently from a file that differs.

#include <memory>
#include <optional>
#include <string>

#include "core/reading/ColumnChoice.h"
#include "core/formats/Project.h"
#include "core/formats/Sha256.h"
#include "core/reading/TableReader.h"

namespace kardelo {

// What differs between a project's data file and the file found.
enum class DataDifference {
  None,
  Missing,     // nothing (or no regular file) at the project's path: it moved or was deleted
  Unreadable,  // there, but it cannot be read (permissions, not text, no points)
  Changed,     // its size or SHA-256 differs from the project's
  Columns,     // a column the project takes is gone or holds text (a changed file)
  Layout,      // it no longer reads as the project's layout (classic or table)
};

// The data of a project, read: the table (the classic table for a classic
// file), the columns and the points taken.
struct ProjectData {
  std::string Path;  // absolute
  std::shared_ptr<const Table> Source;
  ColumnChoice Columns;
  SampleSelection Selection;  // the points as read, in file order, codes left out
  FileStamp Stamp;            // of the file as it is now
};

// What ReadProjectData found.
struct ProjectDataRead {
  // Set when the data could be taken: always when Difference is None, and
  // also for Changed (and Columns/Layout never) when acceptChanged was given.
  std::optional<ProjectData> Data;
  DataDifference Difference = DataDifference::None;
  // One or two sentences naming the file and what differs, e.g. "The data
  // file /data/zinc.csv has changed since the project was saved: it held
  // 4711 bytes (SHA-256 9f86d081...), now 4720 bytes (SHA-256 3e23e816...)."
  // or "The data file /data/zinc.csv has no column named zinc, which the
  // project takes as the value." Empty when Difference is None.
  std::string Message;
};

// Reads the data file of `project` (project.Data.Path, absolute) with the
// project's import choices and checks it. With `acceptChanged` a file whose
// bytes changed is read all the same (Difference and Message still say
// so); a missing file or a lost column is never accepted. Reads nothing
// but that one file, and only when it is a regular file.
//
// For the window: on Missing offer to locate the file, then set
// project.Data.Path to the chosen one and call again (a moved file with the
// same bytes is then None); on Changed ask whether to open the settings
// against the changed data, then call again with acceptChanged. The check
// reads the whole file: run it off the window's thread for a large one.
ProjectDataRead ReadProjectData(const Project& project, bool acceptChanged = false);

}  // namespace kardelo
