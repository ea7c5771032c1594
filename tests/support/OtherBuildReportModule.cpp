// A report module of another build: it names a build that is not the
// program's, and its entry must never be called.

#include <cstdlib>
#include <string>

extern "C" __attribute__((visibility("default"))) const char* KardeloReportModuleBuild() { return "kardelo 0.9; another compiler"; }

extern "C" __attribute__((visibility("default"))) void KardeloWriteBatchReport(const void*, const void*, std::string&) { std::abort(); }
