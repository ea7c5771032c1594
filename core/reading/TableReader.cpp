#include "core/reading/TableReader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <thread>

#include "core/state/Memory.h"
#include "core/formats/NumberFormat.h"
#include "core/reading/TextFiles.h"
#include "core/reading/TextNumbers.h"
#include "core/reading/detail/TableScan.h"
#include "core/reading/detail/TextLines.h"
#include "core/detail/SharedWork.h"

namespace kardelo {
namespace {

using detail::Field;
using detail::FieldKind;
using detail::FieldRules;
using detail::RecordScanner;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kSampleLines = 100;     // lines that decide the delimiter and the decimal mark
constexpr std::size_t kPreviewRows = 20;
constexpr std::size_t kPreviewFields = 64;    // of a preview row
constexpr std::size_t kPreviewFieldBytes = 100;
constexpr std::int64_t kMaxGeoEasVariables = 10000;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

char DelimiterChar(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::Tab: return '\t';
    case Delimiter::Comma: return ',';
    case Delimiter::Semicolon: return ';';
    default: return ' ';
  }
}

Delimiter DelimiterOf(char c) {
  switch (c) {
    case '\t': return Delimiter::Tab;
    case ',': return Delimiter::Comma;
    case ';': return Delimiter::Semicolon;
    default: return Delimiter::Blanks;
  }
}

// One physical line: its text without the terminator, its number, where it
// starts and where the next one does.
struct LineView {
  std::string_view Text;
  std::int64_t Number = 0;
  std::size_t Start = 0;
  std::size_t Next = 0;
};

LineView LineAt(std::string_view content, std::size_t start, std::int64_t number) {
  std::size_t end = content.find_first_of("\r\n", start);
  if (end == std::string_view::npos) end = content.size();
  std::size_t next = end;
  if (end < content.size()) next += content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n' ? 2 : 1;
  return {content.substr(start, end - start), number, start, next};
}

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The first `count` lines from `start` that hold more than blanks.
std::vector<LineView> SampleLines(std::string_view content, std::size_t start, std::int64_t number, std::size_t count) {
  std::vector<LineView> lines;
  while (start < content.size() && lines.size() < count) {
    const LineView line = LineAt(content, start, number++);
    if (!TrimBlanks(line.Text).empty()) lines.push_back(line);
    start = line.Next;
  }
  return lines;
}

// A field of one line, its text owned.
struct LineField {
  FieldKind Kind = FieldKind::Missing;
  bool Quoted = false;
  std::string Text;
};

using Record = std::vector<LineField>;

// The first `count` records of `text`.
std::vector<Record> SampleRecords(std::string_view text, const FieldRules& rules, std::size_t count = kSampleLines) {
  std::vector<Record> records;
  RecordScanner scanner(text, rules);
  while (records.size() < count) {
    Record record;
    if (!scanner.Next([&](std::size_t, const Field& field) { record.push_back({field.Kind, field.Quoted, std::string(field.Text)}); })) {
      break;
    }
    records.push_back(std::move(record));
  }
  return records;
}

// True when a field's text reads as a number: as a table field, or (for
// the classic reader) as a number at its start, "1,5" and "12abc" too.
bool LooksLikeNumber(const LineField& field) {
  return field.Kind == FieldKind::Number || (field.Kind == FieldKind::Text && ReadLeadingNumber(field.Text).Found);
}

// The first of tab, semicolon, comma and blanks that splits each of the
// first records of `text` into the same number (at least two) of fields;
// else the first that splits each into two or more; else blanks. A comma
// is no candidate when it is the decimal mark.
char DetectDelimiter(std::string_view text, bool decimal_comma = false) {
  constexpr char kCandidates[] = {'\t', ';', ',', ' '};
  std::optional<char> split_all;
  for (const char candidate : kCandidates) {
    if (decimal_comma && candidate == ',') continue;
    const std::vector<Record> records = SampleRecords(text, {candidate, '.'});
    const bool present = !records.empty() && std::all_of(records.begin(), records.end(), [](const Record& r) { return r.size() >= 2; });
    const bool same = std::all_of(records.begin(), records.end(), [&](const Record& r) { return r.size() == records[0].size(); });
    if (present && same) return candidate;
    if (present && !split_all) split_all = candidate;
  }
  return split_all.value_or(' ');
}

// A row of names: no field is a number and one at least is text; or its
// first two fields, where x and y would stand, read as no number and one
// of them is text, whatever follows ("x y 2020", "east,north,1e3",
// "Easting,Northing,2019_Cu": a name may look like a number).
bool HoldsNames(const std::vector<LineField>& fields) {
  if (fields.size() >= 2 && !LooksLikeNumber(fields[0]) && !LooksLikeNumber(fields[1]) &&
      (fields[0].Kind == FieldKind::Text || fields[1].Kind == FieldKind::Text)) {
    return true;
  }
  bool name = false;
  for (const LineField& field : fields) {
    if (LooksLikeNumber(field)) return false;
    if (field.Kind == FieldKind::Text) name = true;
  }
  return name;
}

// With a semicolon or a tab between fields, numbers are written with a
// decimal comma when some of `lines` do so and none uses a point.
bool UsesDecimalComma(const std::vector<Record>& records, char delimiter) {
  if (delimiter != ';' && delimiter != '\t') return false;
  std::size_t commas = 0;
  for (const Record& record : records) {
    for (const LineField& field : record) {
      if (field.Kind == FieldKind::Number && field.Text.find('.') != std::string::npos) return false;
      if (field.Kind == FieldKind::Text && field.Text.find(',') != std::string::npos &&
          detail::ClassifyField(field.Text, {delimiter, ','}).Kind == FieldKind::Number) {
        ++commas;
      }
    }
  }
  return commas > 0;
}

// A number with commas that thousands separators could have put there:
// "181,072", "1,022", "-12,345,678"; not "0,537" (no thousands before the
// comma) nor "1,234.5" (a point settles it).
bool ThousandsForm(std::string_view text) {
  std::string plain;
  const std::size_t digit = text.find_first_not_of("+-");
  return text.find(',') != std::string_view::npos && text.find('.') == std::string_view::npos && digit != std::string_view::npos &&
         text[digit] != '0' && detail::Ungrouped(text, ',', plain) && detail::ClassifyField(plain, {}).Kind == FieldKind::Number;
}

// Read with decimal commas, whether every number of `records` with a comma
// has the form of thousands groups (one at least): each then means two
// numbers a thousand times apart, and the file does not say which. One
// number such as "12,5" or "0,537" settles it for the whole file, as a file
// is written with one decimal mark. The first column with such a number
// names the doubt.
std::optional<CommaDoubt> FindCommaDoubt(const std::vector<Record>& records, char delimiter) {
  std::optional<CommaDoubt> doubt;
  for (const Record& record : records) {
    for (std::size_t c = 0; c < record.size(); ++c) {
      const LineField& field = record[c];
      if (field.Kind != FieldKind::Text || field.Text.find(',') == std::string::npos) continue;
      if (ThousandsForm(field.Text)) {
        // The leftmost column's first, with one comma where it has one: it shows both readings.
        const bool single = std::count(field.Text.begin(), field.Text.end(), ',') == 1;
        if (!doubt || c < doubt->Column ||
            (c == doubt->Column && single && std::count(doubt->Example.begin(), doubt->Example.end(), ',') > 1)) {
          doubt = CommaDoubt{c, field.Text};
        }
      } else if (detail::ClassifyField(field.Text, {delimiter, ','}).Kind == FieldKind::Number) {
        return std::nullopt;
      }
    }
  }
  return doubt;
}

struct GeoEasHeader {
  std::string Title;
  std::vector<std::string> Names;
  std::int64_t NamesLine = 0;  // the line of the first name
  std::size_t DataStart = 0;
  std::int64_t DataLine = 0;
};

// GSLIB's GeoEAS header: a title, the number of variables n alone on a
// line, n names (none a number); the first data line, if any, holds n
// fields.
std::optional<GeoEasHeader> FindGeoEas(std::string_view content) {
  std::size_t pos = 0;
  std::int64_t number = 1;
  LineView line;
  do {
    if (pos >= content.size()) return std::nullopt;
    line = LineAt(content, pos, number++);
    pos = line.Next;
  } while (TrimBlanks(line.Text).empty());
  GeoEasHeader header;
  header.Title = std::string(TrimBlanks(line.Text));
  if (pos >= content.size()) return std::nullopt;
  line = LineAt(content, pos, number++);
  pos = line.Next;
  const std::string_view count_text = TrimBlanks(line.Text);
  std::int64_t count = 0;
  const auto [end, ec] = std::from_chars(count_text.data(), count_text.data() + count_text.size(), count);
  if (count_text.empty() || count_text[0] == '-' || ec != std::errc() || end != count_text.data() + count_text.size() ||
      count < 1 || count > kMaxGeoEasVariables) {
    return std::nullopt;
  }
  header.NamesLine = number;
  for (std::int64_t i = 0; i < count; ++i) {
    if (pos >= content.size()) return std::nullopt;
    line = LineAt(content, pos, number++);
    pos = line.Next;
    const std::string_view name = TrimBlanks(line.Text);
    const LineField field{detail::ClassifyField(name, {}).Kind, false, std::string(name)};
    if (name.empty() || LooksLikeNumber(field)) return std::nullopt;
    header.Names.push_back(field.Text);
  }
  header.DataStart = pos;
  header.DataLine = number;
  const std::string_view data = content.substr(pos);
  const std::vector<Record> first = SampleRecords(data, {DetectDelimiter(data), '.'}, 1);
  if (!first.empty() && static_cast<std::int64_t>(first[0].size()) != count) return std::nullopt;
  return header;
}

// A preview field: at most kPreviewFieldBytes, not cut inside a UTF-8 character.
std::string PreviewText(std::string_view text) {
  if (text.size() <= kPreviewFieldBytes) return std::string(text);
  std::size_t cut = kPreviewFieldBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

std::vector<PreviewRow> PreviewOf(std::string_view content, const FieldRules& rules) {
  std::vector<PreviewRow> rows;
  RecordScanner scanner(content, rules);
  while (rows.size() < kPreviewRows) {
    PreviewRow row;
    const bool read = scanner.Next([&](std::size_t index, const Field& field) {
      if (index < kPreviewFields) row.Fields.push_back(PreviewText(field.Text));
    });
    if (!read) break;
    row.Line = scanner.RecordLine();
    rows.push_back(std::move(row));
  }
  return rows;
}

// The shortest text that reads back as `value`.
std::string ShortestText(double value) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// A field past the columns the first lines have.
struct ExtraCell {
  std::size_t Row = 0;
  std::size_t Column = 0;
  FieldKind Kind = FieldKind::Number;
  double Value = 0.0;
  std::string Text;
};

// What one stretch of whole records held; rows counted from its start.
struct Chunk {
  std::size_t Rows = 0;
  std::vector<std::size_t> Numbers;               // per column: fields that were numbers
  std::vector<std::vector<TextCell>> Texts;       // per column: fields that were text
  std::vector<ExtraCell> Extras;
  bool UnclosedQuote = false;
};

// Reads the records of `text` into rows 0.. of `columns` (each with room
// for every line of the text) and `lines`.
void ReadChunk(std::string_view text, const FieldRules& rules, std::int64_t first_line, double* const* columns,
               std::size_t column_count, std::int64_t* lines, Chunk& chunk) {
  chunk.Numbers.assign(column_count, 0);
  chunk.Texts.assign(column_count, {});
  RecordScanner scanner(text, rules, first_line);
  std::size_t row = 0;
  std::size_t filled = 0;
  const auto on_field = [&](std::size_t index, const Field& field) {
    filled = index + 1;
    if (index < column_count) {
      double& cell = columns[index][row];
      if (field.Kind == FieldKind::Number) {
        cell = field.Value;
        ++chunk.Numbers[index];
      } else {
        cell = kMissing;
        if (field.Kind == FieldKind::Text) chunk.Texts[index].push_back({row, std::string(field.Text)});
      }
    } else if (field.Kind != FieldKind::Missing) {
      chunk.Extras.push_back({row, index, field.Kind, field.Value, field.Kind == FieldKind::Text ? std::string(field.Text) : std::string()});
    }
  };
  std::size_t plain_rows = 0;
  for (;;) {
    if (column_count > 0 && scanner.NextPlain(columns, row, column_count)) {
      ++plain_rows;
    } else {
      if (!scanner.Next(on_field)) break;
      for (std::size_t c = filled; c < column_count; ++c) columns[c][row] = kMissing;
      filled = 0;
    }
    lines[row] = scanner.RecordLine();
    ++row;
  }
  for (std::size_t& numbers : chunk.Numbers) numbers += plain_rows;
  chunk.Rows = row;
  chunk.UnclosedQuote = scanner.UnclosedQuote();
}

// `size` elements not yet written: the threads that write them take the
// page faults between them.
template <typename Vector>
Vector Unwritten(std::size_t size) {
  Vector vector;
  vector.resize(size);
  return vector;
}

std::string TooLarge(std::string_view name, std::size_t lines, std::size_t columns, double bytes, std::size_t limit) {
  return Quoted(name) + " has " + FormatNumber(static_cast<double>(lines), NumberPattern::Whole) + " lines of " +
         std::to_string(columns) + " columns; they would need " + MemoryText(bytes) + ", more than the " +
         MemoryText(static_cast<double>(limit)) + " a file may take.";
}

// Reads the records of `body` (its first line numbered `first_line`) into
// the columns of `table`, `column_count` of them at least.
std::string ReadBody(std::string_view body, std::int64_t first_line, const FieldRules& rules, std::size_t column_count,
                     const TableOptions& options, Table& table) {
  // Two halves split just after a line feed. The second is read as if a
  // record began there; that holds unless the first ends inside quotes,
  // which its reader sees as a quote it could not close: then the whole
  // body is read again on one thread.
  std::size_t split = body.size();
  if (body.size() >= options.SplitAt) {
    const std::size_t feed = body.find('\n', body.size() / 2);
    if (feed != std::string_view::npos) split = feed + 1;
  }
  const std::string_view head = body.substr(0, split), tail = body.substr(split);
  // Every record takes a line at least: the lines of each half are room
  // enough for its rows.
  std::size_t head_lines = 0, tail_lines = 0;
  detail::RunBeside([&] { tail_lines = detail::CountLines(tail); }, [&] { head_lines = detail::CountLines(head); });
  const std::size_t capacity = head_lines + tail_lines;
  const std::size_t limit = options.MemoryLimit > 0 ? options.MemoryLimit : DefaultMemoryLimit();
  const double bytes = static_cast<double>(capacity) * (static_cast<double>(column_count) * sizeof(double) + sizeof(std::int64_t));
  if (bytes > static_cast<double>(limit)) return TooLarge(table.Name, capacity, column_count, bytes, limit);

  std::vector<ColumnValues> values(column_count);
  std::vector<double*> columns(column_count), second_columns(column_count);
  for (std::size_t c = 0; c < column_count; ++c) {
    values[c] = Unwritten<ColumnValues>(capacity);
    columns[c] = values[c].data();
    second_columns[c] = columns[c] + head_lines;
  }
  RowLines lines = Unwritten<RowLines>(capacity);

  Chunk first, second;
  if (!tail.empty()) {
    const std::int64_t second_line = first_line + static_cast<std::int64_t>(head_lines);
    detail::RunBeside(
        [&] { ReadChunk(tail, rules, second_line, second_columns.data(), column_count, lines.data() + head_lines, second); },
        [&] { ReadChunk(head, rules, first_line, columns.data(), column_count, lines.data(), first); });
    if (first.UnclosedQuote) {
      first = Chunk{};
      second = Chunk{};
      ReadChunk(body, rules, first_line, columns.data(), column_count, lines.data(), first);
    } else if (first.Rows < head_lines) {
      for (std::size_t c = 0; c < column_count; ++c) {
        std::memmove(columns[c] + first.Rows, columns[c] + head_lines, second.Rows * sizeof(double));
      }
      std::memmove(lines.data() + first.Rows, lines.data() + head_lines, second.Rows * sizeof(std::int64_t));
    }
  } else {
    ReadChunk(body, rules, first_line, columns.data(), column_count, lines.data(), first);
  }
  const std::size_t rows = first.Rows + second.Rows;
  const auto trim = [rows](auto& vector) {
    vector.resize(rows);
    if (rows < vector.capacity() / 10 * 9) vector.shrink_to_fit();
  };
  trim(lines);
  for (ColumnValues& column : values) trim(column);

  // Fields past the first lines' columns make columns of their own.
  std::size_t total = column_count;
  for (const Chunk* chunk : {&first, &second}) {
    for (const ExtraCell& cell : chunk->Extras) total = std::max(total, cell.Column + 1);
  }
  const double extra_bytes = static_cast<double>(rows) * static_cast<double>(total - column_count) * sizeof(double);
  if (bytes + extra_bytes > static_cast<double>(limit)) return TooLarge(table.Name, capacity, total, bytes + extra_bytes, limit);
  values.resize(total);
  std::vector<std::size_t> numbers(total, 0);
  std::vector<std::vector<TextCell>> texts(total);
  for (std::size_t c = column_count; c < total; ++c) values[c].assign(rows, kMissing);
  for (const Chunk* chunk : {&first, &second}) {
    const std::size_t offset = chunk == &first ? 0 : first.Rows;
    for (std::size_t c = 0; c < chunk->Numbers.size(); ++c) {
      numbers[c] += chunk->Numbers[c];
      for (const TextCell& cell : chunk->Texts[c]) texts[c].push_back({cell.Row + offset, cell.Text});
    }
    for (const ExtraCell& cell : chunk->Extras) {
      if (cell.Kind == FieldKind::Number) {
        values[cell.Column][cell.Row + offset] = cell.Value;
        ++numbers[cell.Column];
      } else {
        texts[cell.Column].push_back({cell.Row + offset, cell.Text});
      }
    }
  }

  table.Columns.resize(total);
  for (std::size_t c = 0; c < total; ++c) {
    TableColumn& column = table.Columns[c];
    std::sort(texts[c].begin(), texts[c].end(), [](const TextCell& a, const TextCell& b) { return a.Row < b.Row; });
    column.Numeric = numbers[c] >= texts[c].size();
    if (column.Numeric) {
      column.Values = std::move(values[c]);
      column.NotNumbers = std::move(texts[c]);
      continue;
    }
    column.Texts.resize(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      if (!std::isnan(values[c][r])) column.Texts[r] = ShortestText(values[c][r]);
    }
    for (TextCell& cell : texts[c]) column.Texts[cell.Row] = std::move(cell.Text);
    ColumnValues().swap(values[c]);
  }
  table.Lines = std::move(lines);
  return {};
}

bool IsIdentifierName(std::string_view name) {
  return name.empty() || (name.size() == 2 && (name[0] == 'i' || name[0] == 'I') && (name[1] == 'd' || name[1] == 'D'));
}

}  // namespace

Table ClassicTable(Table table, ReadResult read) {
  table.Layout = TableLayout::Classic;
  table.Columns.resize(3);
  const char* names[] = {"x", "y", "z"};
  for (std::size_t c = 0; c < 3; ++c) table.Columns[c].Name = names[c];
  table.ClassicNote = NoNumberNote(read);
  // A field without a number beside a number is missing, not 0.
  std::vector<SamplePoint>& points = read.Samples.Points;
  for (const ReadResult::Gap& gap : read.Gaps) {
    SamplePoint& point = points[static_cast<std::size_t>(gap.Line - 1)];
    if ((gap.Fields & 1u) != 0) point.X = kMissing;
    if ((gap.Fields & 2u) != 0) point.Y = kMissing;
    if ((gap.Fields & 4u) != 0) point.Value = kMissing;
  }
  for (ReadResult::GapText& text : read.GapTexts) {
    table.Columns[static_cast<std::size_t>(text.Field)].NotNumbers.push_back({static_cast<std::size_t>(text.Line - 1), std::move(text.Text)});
  }
  table.ClassicGaps = static_cast<std::int64_t>(read.Gaps.size());
  table.ClassicPoints = std::make_shared<const SampleSet>(std::move(read.Samples));
  return table;
}

Delimiter DelimiterFromName(std::string_view name) {
  std::string lowered(name);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lowered == "tab") return Delimiter::Tab;
  if (lowered == "comma") return Delimiter::Comma;
  if (lowered == "semicolon") return Delimiter::Semicolon;
  if (lowered == "space") return Delimiter::Blanks;
  return Delimiter::Detect;
}

DecimalMark DecimalMarkFromName(std::string_view name) {
  std::string lowered(name);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lowered == "comma") return DecimalMark::Comma;
  if (lowered == "point") return DecimalMark::Point;
  return DecimalMark::Detect;
}

std::string CommaDoubtText(const Table& table) {
  if (!table.Doubt) return {};
  const std::string& example = table.Doubt->Example;
  std::string thousands, decimal = example;
  for (const char c : example) {
    if (c != ',') thousands += c;
  }
  std::replace(decimal.begin(), decimal.end(), ',', '.');
  const std::size_t column = table.Doubt->Column;
  const std::string label = column < table.Columns.size() && !table.Columns[column].Name.empty()
                                ? "column " + std::to_string(column + 1) + " (" + table.Columns[column].Name + ")"
                                : "column " + std::to_string(column + 1);
  std::string text = "In " + label + ", numbers such as " + example + " may have a ";
  if (std::count(example.begin(), example.end(), ',') == 1) text += "decimal comma (" + decimal + ")";
  else text += "decimal comma";
  return text + " or a thousands separator (" + thousands + ")";
}

std::string DelimiterText(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::Tab: return "tab-separated";
    case Delimiter::Comma: return "comma-separated";
    case Delimiter::Semicolon: return "semicolon-separated";
    default: return "space-separated";
  }
}

std::size_t Table::RowCount() const {
  if (Layout == TableLayout::Classic) return ClassicPoints ? ClassicPoints->size() : 0;
  return Lines.size();
}

std::int64_t Table::LineOf(std::size_t row) const {
  if (Layout == TableLayout::Classic) return ClassicPoints->LineOf(row);
  return Lines[row];
}

double Table::Number(std::size_t column, std::size_t row) const {
  if (Layout == TableLayout::Classic) {
    const SamplePoint& point = ClassicPoints->Points[row];
    return column == 0 ? point.X : column == 1 ? point.Y : point.Value;
  }
  const TableColumn& c = Columns[column];
  return c.Numeric ? c.Values[row] : kMissing;
}

std::string Table::ColumnLabel(std::size_t column) const {
  if (!Columns[column].Name.empty()) return Columns[column].Name;
  return "column " + std::to_string(column + 1);
}

Outcome<Table> ReadTableText(std::string_view content, std::string_view name, const TableOptions& options) {
  if (Status text = CheckTextBytes(content, name); !text) return Outcome<Table>::Failure(std::move(text.Problem));
  if (content.substr(0, kUtf8Bom.size()) == kUtf8Bom) content.remove_prefix(kUtf8Bom.size());
  Table table;
  table.Name = std::string(name);
  const bool given = options.Separator != Delimiter::Detect;
  const bool comma = options.Decimal == DecimalMark::Comma;
  if (comma && options.Separator == Delimiter::Comma) {
    return Outcome<Table>::Failure("A comma cannot be both the delimiter and the decimal mark of " + Quoted(name) + ".");
  }
  FieldRules rules;
  std::vector<std::string> names;
  std::size_t data_start = 0;
  std::int64_t data_line = 1;

  if (std::optional<GeoEasHeader> geo = FindGeoEas(content)) {
    table.Layout = TableLayout::GeoEas;
    table.Title = std::move(geo->Title);
    table.HasNames = true;
    table.NamesLine = geo->NamesLine;
    names = std::move(geo->Names);
    data_start = geo->DataStart;
    data_line = geo->DataLine;
    rules.Delimiter = given ? DelimiterChar(options.Separator) : DetectDelimiter(content.substr(data_start), comma);
  } else {
    rules.Delimiter = given ? DelimiterChar(options.Separator) : DetectDelimiter(content, comma);
    // The first record, a row of names or not; a quoted name may hold a line break.
    RecordScanner scanner(content, rules);
    Record first;
    scanner.Next([&](std::size_t, const Field& field) { first.push_back({field.Kind, field.Quoted, std::string(field.Text)}); });
    if (HoldsNames(first)) {
      table.Layout = TableLayout::Delimited;
      table.HasNames = true;
      table.NamesLine = scanner.RecordLine();
      for (LineField& field : first) names.push_back(std::move(field.Text));
      data_start = scanner.Position();
      data_line = scanner.NextLine();
    } else {
      // A classic file has no quotes and no line of more than three fields.
      for (const LineView& line : SampleLines(content, 0, 1, kSampleLines)) {
        if (HasFourthField(line.Text)) {
          table.WideLine = line.Number;
          break;
        }
      }
      bool quoted = false;
      for (const Record& record : SampleRecords(content, rules)) {
        for (const LineField& field : record) quoted = quoted || field.Quoted;
      }
      // The classic rules split at commas: decimal commas make a table.
      if (!given && !comma && !quoted && table.WideLine == 0) {
        Outcome<ReadResult> read = ParseSampleText(content, name, options.SplitAt, options.MemoryLimit);
        if (!read) return Outcome<Table>::Failure(std::move(read.Problem));
        if (read->WideLines == 0) {
          table.Separator = DelimiterOf(rules.Delimiter);
          table.Preview = PreviewOf(content, rules);
          return Outcome<Table>::Of(ClassicTable(std::move(table), std::move(*read)));
        }
        table.WideLine = read->FirstWideLine;
      }
      if (given || comma) table.WideLine = 0;
      table.Layout = TableLayout::Delimited;
    }
  }
  const std::vector<Record> sample = SampleRecords(content.substr(data_start), rules);
  table.Separator = DelimiterOf(rules.Delimiter);
  switch (options.Decimal) {
    case DecimalMark::Detect:
      table.DecimalComma = UsesDecimalComma(sample, rules.Delimiter);
      if (table.DecimalComma) table.Doubt = FindCommaDoubt(sample, rules.Delimiter);
      break;
    case DecimalMark::Comma:
      table.DecimalComma = true;
      break;
    case DecimalMark::Point:
      rules.Grouping = ',';
      for (const Record& record : sample) {
        for (const LineField& field : record) table.Thousands = table.Thousands || (field.Kind == FieldKind::Text && ThousandsForm(field.Text));
      }
      break;
  }
  if (table.DecimalComma) rules.DecimalPoint = ',';
  table.Preview = PreviewOf(content, rules);

  std::size_t column_count = names.size();
  for (const Record& record : sample) column_count = std::max(column_count, record.size());
  // R's write.table names every column but the row names.
  if (table.Layout == TableLayout::Delimited && table.HasNames && !sample.empty() && sample[0].size() == names.size() + 1) {
    names.insert(names.begin(), std::string());
  }
  if (std::string problem = ReadBody(content.substr(data_start), data_line, rules, column_count, options, table); !problem.empty()) {
    return Outcome<Table>::Failure(problem);
  }
  for (std::size_t c = 0; c < names.size() && c < table.Columns.size(); ++c) {
    table.Columns[c].Name = std::move(names[c]);
    table.Columns[c].Identifier = IsIdentifierName(table.Columns[c].Name);
  }
  return Outcome<Table>::Of(std::move(table));
}

Outcome<Table> ReadTableFile(const std::string& path, const TableOptions& options) {
  const bool standard_input = path == "-";
  const std::string name = standard_input ? std::string("standard input") : path;
  Outcome<FileBytes> bytes = standard_input ? ReadOpenFile(stdin, name, -1) : ReadFileBytes(path);
  if (!bytes) return Outcome<Table>::Failure(bytes.Problem);
  try {
    return ReadTableText(bytes->View(), name, options);
  } catch (const std::bad_alloc&) {
    return Outcome<Table>::Failure("Cannot read " + Quoted(name) + ": not enough memory for so many values.");
  }
}

}  // namespace kardelo
