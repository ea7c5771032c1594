#pragma once
// kardelo-batch's manual page takes its OPTIONS section from the option
// table: each paragraph of --help is also the option's entry there, so that
// an option's text is written once. kardelo-batch-manual (batch_manual.cpp)
// puts them in the page when it is built.

#include <span>
#include <string>
#include <string_view>

namespace kardelo::batch {

// What the manual page says of an option beyond its paragraph of --help:
// the limits, the refusals and the reasons a reader of the page looks up
// and a reader of --help can do without. Plain text in sentences (roff's
// special characters are escaped when the page is written).
struct ManualDetail {
  std::string_view Option;  // "--max": a row of the option table, not a further paragraph
  std::string_view Text;
};

// The details of the manual page, at most one for each option.
std::span<const ManualDetail> ManualDetails();

// A paragraph of --help as an entry of the manual page's OPTIONS section,
// in roff: ".TP", the option's line in bold, then its text, with roff's
// special characters escaped, then each of `details` as a paragraph of its
// own at the entry's indent. The option's line is the paragraph's first
// line up to the text column (column 18, or 19 when the option's line fills
// it) where words follow there, or the whole first line when the text
// begins on the next.
std::string ManualEntry(std::string_view paragraph, std::span<const std::string_view> details = {});

// The entries of the manual page's OPTIONS section: every paragraph of the
// table, in the order of --help, each with the details of the options it
// covers (its own row's and those of the rows without a paragraph after
// it), not hyphenated and not spread to the right margin.
std::string ManualOptions();

// The line of doc/kardelo-batch.1.in that ManualOptions takes the place of.
inline constexpr std::string_view kManualOptionsMarker = ".\\\" The options, written from app/BatchOptionTable.cpp when the page is built";

}  // namespace kardelo::batch
