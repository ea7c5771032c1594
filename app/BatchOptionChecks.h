#pragma once
// How the batch's options combine: what each run takes, and what it refuses
// to go with, in this program's words. Run by ParseOptions once every option
// has been read.

#include <optional>
#include <string>

#include "app/BatchOptionTable.h"
#include "app/BatchOptions.h"

namespace kardelo::batch {

// What the runs without a variogram (--help, --version, a project, the
// points, the values' blocks alone) take: a problem, or an empty text, when
// the run is one of them; nothing when it calculates a variogram.
std::optional<std::string> CheckModes(const OptionTexts& texts, const BatchOptions& options);

// How the options of a variogram combine: a problem, or an empty text. Puts
// the directions in their normal form.
std::string CheckVariogramCombinations(const OptionTexts& texts, BatchOptions& options);

}  // namespace kardelo::batch
