/*
 * Turns a shared library's path into a writer that, on each call, opens the library, finds its two
 * entry points and compares builds before handing over any records.
 */
#include "app/ReportModule.h"

#include <dlfcn.h>

namespace kardelo {

BatchReportWriter ReportModuleAt(const std::string& module) {
  return [module](const AnalysisState& state, const BatchReportRequest& request) -> std::string {
    // RTLD_NOW makes an unresolved symbol fail here, with a dlerror text, not midway through a
    // report.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::string("cannot load the report writer: ") + dlerror();
    const auto build = reinterpret_cast<ReportModuleBuildEntry>(dlsym(handle, kReportModuleBuildSymbol));
    const auto entry = reinterpret_cast<ReportModuleEntry>(dlsym(handle, kReportModuleEntrySymbol));
    if (!build || !entry) return "the report writer " + module + " is not Kardelo's";
    // build() takes no records, so calling it is sound even when the two sides' layouts differ.
    if (build() != ReportModuleBuild()) {
      return "the report writer " + module + " comes from another build (" + build() + "; this program is " + ReportModuleBuild() +
             "): install both from one build";
    }
    std::string problem;
    entry(state, request, problem);
    return problem;  // the module stays loaded: Qt's application lives until the process ends
  };
}

}  // namespace kardelo
