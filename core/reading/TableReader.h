#pragma once
// Reading a sample file as a table of columns: delimited text with or
// without a row of names (R's write.csv and write.table, spreadsheet
// exports, tab-separated files), GSLIB's GeoEAS files, and the classic x-y-z
// file of SampleReader.h.
//
// The layout is found from the file:
//  - GeoEAS: a title line, a line holding only the number of variables n,
//    n lines of one name each, then the data, one record a line;
//  - delimited: the first non-empty line holds names (no field of it is a
//    number and one is text, or its first two fields are text that reads as
//    no number: "x y 2020", "Easting,Northing,2019_Cu"), a line holds more
//    than three fields (HasFourthField), a field is quoted, or a delimiter
//    or the decimal comma was given;
//  - classic: anything else. A classic file is read by ParseSampleText's
//    rules, unchanged, except that a line with a number beside a field
//    without one ("4 5 NA", "7 8 abc") is no point: its field is missing,
//    as in a table. It becomes a table only when a line past the first
//    hundred turns out to hold a fourth field (Table::WideLine says which).
// The delimiter is the first of tab, semicolon, comma and runs of blanks
// that splits every one of the first hundred lines into the same number of
// fields (or at least into two). With a semicolon or a tab, numbers written
// with a decimal comma ("1022,5") are read as such when no number of those
// lines uses a point. Where every such number could as well be written
// with thousands separators ("181,072", "1,022"), the table says so
// (Table::Doubt) and the caller asks which it is (TableOptions::Decimal).
// Fields may be quoted (RFC 4180, "" inside quotes); a UTF-8 byte-order
// mark is skipped; lines end at CR, CR LF or LF.
//
// A field that is empty, NA or NaN (any case) is missing. A column is
// numeric when at least as many of its fields are numbers as are text; a
// text field in a numeric column is missing there (and named when its row
// is skipped). Every numeric column is kept, so that another one can be
// taken as the value without reading the file again (ColumnChoice.h).
//
// Bytes that are no text (a NUL byte among the first 64 KiB: binary data,
// UTF-16) are refused rather than read as lines without numbers.

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <string_view>
#include <vector>

#include "core/state/Memory.h"
#include "core/Outcome.h"
#include "core/reading/SampleReader.h"
#include "core/reading/Samples.h"

namespace kardelo {

enum class TableLayout { Classic, Delimited, GeoEas };

// How the fields of a line are separated.
enum class Delimiter {
  Detect,     // found from the file (as an option only)
  Tab,
  Comma,
  Semicolon,
  Blanks,     // runs of spaces and tabs
};

// "tab", "comma", "semicolon", "space"; Delimiter::Detect for any other name.
Delimiter DelimiterFromName(std::string_view name);

// What a comma in a number is.
enum class DecimalMark {
  Detect,  // a decimal comma where the file shows one (see above)
  Comma,   // the decimal mark: the file is read as a table, never split at commas
  Point,   // "." is the decimal mark; a comma between groups of three digits separates thousands
};

// "comma", "point"; DecimalMark::Detect for any other name.
DecimalMark DecimalMarkFromName(std::string_view name);

struct TableOptions {
  Delimiter Separator = Delimiter::Detect;  // given: the file is read as a table with it
  DecimalMark Decimal = DecimalMark::Detect;
  std::size_t SplitAt = kParallelText;      // a text this large is read in two halves on two threads
  std::size_t MemoryLimit = 0;              // bytes the columns may take; 0: DefaultMemoryLimit()
};

// The allocator of a table's columns. Its vectors leave new elements
// default-initialised, that is, for numbers, unwritten: the reader writes
// every element, and zeroing them first would touch tens of megabytes of
// fresh memory twice, on one thread. A block of 2 MiB or more is aligned to
// 2 MiB and backed by huge pages where the system has them: on some
// virtual machines the page faults of fresh memory cost more than reading
// the numbers.
template <typename T>
struct ColumnAllocator {
  using value_type = T;
  static constexpr std::size_t kHugePage = std::size_t{1} << 21;

  ColumnAllocator() noexcept = default;
  template <typename U>
  ColumnAllocator(const ColumnAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) return static_cast<T*>(::operator new(bytes, std::align_val_t{alignof(T)}));
    void* data = ::operator new(bytes, std::align_val_t{kHugePage});
    PreferHugePages(data, bytes);
    return static_cast<T*>(data);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    ::operator delete(p, std::align_val_t{n * sizeof(T) < kHugePage ? alignof(T) : kHugePage});
  }
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const ColumnAllocator<U>&) const noexcept {
    return true;
  }
};

// The numbers of a column, and the file lines of a table's rows.
using ColumnValues = std::vector<double, ColumnAllocator<double>>;
using RowLines = std::vector<std::int64_t, ColumnAllocator<std::int64_t>>;

// A text field of a numeric column (its value there is missing).
struct TextCell {
  std::size_t Row = 0;
  std::string Text;
};

struct TableColumn {
  std::string Name;         // from the file's names; empty when it gives none
  bool Numeric = true;
  bool Identifier = false;  // R's row names (an empty name) or a column named id: never taken by default
  ColumnValues Values;              // numeric column of a table: one per row, NaN where missing
  std::vector<std::string> Texts;   // text column: one per row, empty where missing
  std::vector<TextCell> NotNumbers;  // numeric column: its text fields, by ascending row
};

// One row of the file as its fields were written, for a look at the file.
struct PreviewRow {
  std::int64_t Line = 0;
  std::vector<std::string> Fields;
};

// Numbers with a comma that could have either mark, and the first column
// that holds one.
struct CommaDoubt {
  std::size_t Column = 0;
  std::string Example;  // one of them as written: "181,072"
};

struct Table {
  std::string Name;  // the file's name in messages
  TableLayout Layout = TableLayout::Classic;
  Delimiter Separator = Delimiter::Blanks;  // for a classic file, the one its first lines suggest
  bool DecimalComma = false;
  bool Thousands = false;        // the first lines hold numbers with thousands separators, read as such
  // Set when the decimal mark was found from the file and its numbers with
  // a comma all look like thousands groups: the table is read with decimal
  // commas, but which it is only the user knows.
  std::optional<CommaDoubt> Doubt;
  bool HasNames = false;         // the first row, or GeoEAS's header, names the columns
  std::int64_t NamesLine = 0;    // the line of the names row
  std::string Title;             // GeoEAS's title line
  std::int64_t WideLine = 0;     // > 0: read as a table because this line holds a fourth field
  std::vector<TableColumn> Columns;
  // The 1-based file line of each row (tables; a record holding quoted
  // line breaks starts on its line).
  RowLines Lines;
  // A classic file: every line is a point, in file order; Columns then
  // names x, y and z without values.
  SharedSamples ClassicPoints;
  std::string ClassicNote;  // NoNumberNote of a classic file
  // Rows of a classic file with a field without a number: that field is
  // NaN in ClassicPoints (and its text, if any, in the column's NotNumbers).
  std::int64_t ClassicGaps = 0;
  // The first lines of the file split into fields as the table was, names
  // and title lines included.
  std::vector<PreviewRow> Preview;

  std::size_t RowCount() const;
  std::int64_t LineOf(std::size_t row) const;
  // Column `column`'s number in row `row`: NaN where it is missing or text.
  double Number(std::size_t column, std::size_t row) const;
  // "zinc", or "column 3" for a column without a name.
  std::string ColumnLabel(std::size_t column) const;
};

// Reads a whole file's bytes. `name` names the file in messages. Fails on a
// text whose columns would take more than the memory limit, and (classic
// files) as ParseSampleText does.
Outcome<Table> ReadTableText(std::string_view content, std::string_view name, const TableOptions& options = {});

// Reads the file at `path`, or standard input for "-" (named "standard
// input" in messages).
Outcome<Table> ReadTableFile(const std::string& path, const TableOptions& options = {});

// "tab-separated", "comma-separated", "semicolon-separated", "space-separated".
std::string DelimiterText(Delimiter delimiter);

// What a table's CommaDoubt leaves open, in one sentence without its end:
// "In column 1 (x), numbers such as 181,072 may have a decimal comma
// (181.072) or a thousands separator (181072)". Empty without a doubt.
std::string CommaDoubtText(const Table& table);

// The table of a file read by the classic x-y-z rules (`read`, from
// SampleReader): `table` (its name) with Layout Classic, three columns
// named x, y and z, and the points and note of `read`.
Table ClassicTable(Table table, ReadResult read);

}  // namespace kardelo
