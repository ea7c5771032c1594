#pragma once
// The boundary between kardelo-batch and its report module.
//
// The module's entry takes the program's own C++ records, so the module
// must come from the same build as the program: both sides name their
// build with ReportModuleBuild(), and kardelo-batch calls the entry only
// when the module names the same one.

#include <filesystem>
#include <string>

#include "app/BatchCommand.h"
#include "core/Version.h"

namespace kardelo {

// The version, the compiler and the sizes of the records that cross.
inline std::string ReportModuleBuild() {
  return "kardelo " + std::string(kVersion) + "; " __VERSION__ "; records " + std::to_string(sizeof(AnalysisState)) + "/" +
         std::to_string(sizeof(Variogram)) + "/" + std::to_string(sizeof(BatchReportRequest));
}

// The module's entry points, by name.
inline constexpr const char* kReportModuleBuildSymbol = "KardeloReportModuleBuild";
inline constexpr const char* kReportModuleEntrySymbol = "KardeloWriteBatchReport";
using ReportModuleBuildEntry = const char* (*)();
using ReportModuleEntry = void (*)(const AnalysisState&, const BatchReportRequest&, std::string&);

// The report writer of the module at `module`, loaded when a report is
// first asked for: it says why not when the module cannot be loaded, is
// not Kardelo's or comes from another build (it is then never called).
BatchReportWriter ReportModuleAt(const std::string& module);

}  // namespace kardelo
