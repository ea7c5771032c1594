#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/BatchCommand.h"
#include "app/ReportModule.h"

namespace {

// The report writer lives in a module beside this program (the build tree)
// or in its library folder (an installation); it is loaded only when a
// report is asked for, so a CSV run does not start Qt at all.
kardelo::BatchReportWriter ReportModuleWriter() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::filesystem::path dir = self.parent_path();
  for (const std::filesystem::path& candidate :
       {dir / "kardelo-batch-report.so", dir.parent_path() / "lib" / "kardelo" / "kardelo-batch-report.so"}) {
    if (std::filesystem::exists(candidate, error)) return kardelo::ReportModuleAt(candidate.string());
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return kardelo::RunBatch(args, std::cout, std::cerr, isatty(STDERR_FILENO) != 0, ReportModuleWriter());
}
