#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/BatchCommand.h"
#ifdef KARDELO_WITH_REPORT
#include "app/BatchReport.h"
#endif

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  kardelo::BatchReportWriter writer;
#ifdef KARDELO_WITH_REPORT
  writer = kardelo::WriteBatchReport;
#endif
  return kardelo::RunBatch(args, std::cout, std::cerr, isatty(STDERR_FILENO) != 0, writer);
}
