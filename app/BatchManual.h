#pragma once
// kardelo-batch's manual page takes its OPTIONS section from the option
// table: each paragraph of --help is also the option's entry there, so that
// an option's text is written once. kardelo-batch-manual (batch_manual.cpp)
// puts them in the page when it is built.

#include <string>
#include <string_view>

namespace kardelo::batch {

// A paragraph of --help as an entry of the manual page's OPTIONS section,
// in roff: ".TP", the option's line in bold, then its text, with roff's
// special characters escaped. The option's line is the paragraph's first
// line up to the text column (column 18, or 19 when the option's line fills
// it) where words follow there, or the whole first line when the text
// begins on the next.
std::string ManualEntry(std::string_view paragraph);

// The entries of the manual page's OPTIONS section: every paragraph of the
// table, in the order of --help, with hyphenation off.
std::string ManualOptions();

// The line of doc/kardelo-batch.1.in that ManualOptions takes the place of.
inline constexpr std::string_view kManualOptionsMarker = ".\\\" The options, written from app/BatchOptionTable.cpp when the page is built";

}  // namespace kardelo::batch
