#pragma once
// The analyses of a sample file, declared once each: the option that asks
// for it, the options it refuses and what it says when one is given, and
// the run that writes its CSV blocks. The run loop, the combination checks
// and the refusals of --save-project and --project go over this table, so
// that a new analysis is a row here (in BatchModes.cpp), the rows of its
// options in BatchOptionTable.cpp, and its run.

#include <span>
#include <string_view>

#include "app/BatchOptionTable.h"

namespace kardelo::batch {

struct BatchOptions;
struct RunContext;
struct PreparedRun;

struct BatchAnalysis {
  // The option that asks for it ("--map"); empty for the runs that no
  // option names (the values' blocks alone, the variogram's table).
  std::string_view Option;
  // It refuses every option whose row's NotWith holds one of these modes
  // (a new analysis may refuse what an existing one does).
  Mode Refuses;
  // What it says when one of them is given, checked with the variogram's
  // combinations; empty where its options' reader says it itself (--points,
  // --cloud).
  std::string_view Refusal;
  // Whether the options ask for it; null for "its option was given".
  bool (*Takes)(const BatchOptions& options);
  // Writes its blocks; 0 or the exit status.
  int (*Run)(const RunContext& run, PreparedRun& prepared);
};

// The analyses in the order they are tried: the first that the options ask
// for runs, and the variogram's table, last, takes every other run.
std::span<const BatchAnalysis> BatchAnalyses();

// Whether `options` ask for `analysis`.
bool Asks(const BatchOptions& options, const BatchAnalysis& analysis);

}  // namespace kardelo::batch
