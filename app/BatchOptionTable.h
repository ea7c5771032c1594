#pragma once
// Every option of the batch command, declared once: its name, the kind of
// value it takes, its paragraph of --help and the modes it cannot go with.
// The parser registers the options from this table, the combination checks
// ask it what a mode refuses, and --help is written from it.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace kardelo::batch {

enum class OptionKind {
  Flag,           // no value: --points
  Value,          // one value: --bin 50, --bin=50
  OptionalValue,  // a value or none: --fit, --fit npairs
  Paragraph,      // not an option: another paragraph of --help about the option of that name above
};

// The runs that refuse an option, as a set of bits.
enum class Mode : std::uint8_t {
  None = 0,
  Points = 1,  // --points: the points as read
  Map = 2,     // --map: the variogram map
  Cloud = 4,   // --cloud K: the pairs of a bin
  Space = 8,   // --elevation: points in 3-D, which the analyses of the plan alone refuse
};
constexpr Mode operator|(Mode a, Mode b) { return static_cast<Mode>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b)); }
constexpr bool Refuses(Mode set, Mode mode) { return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(mode)) != 0; }

struct OptionSpec {
  std::string_view Name;  // "--bin"
  OptionKind Kind;
  Mode NotWith;           // the modes that refuse it
  // Its paragraph of --help, every line indented and ended; empty when the
  // paragraph of the row before names it too.
  std::string_view Help;
};

// The options in the order of --help.
std::span<const OptionSpec> OptionTable();

// The text of --help: the synopsis, every paragraph of the table, the notes.
std::string UsageText();

// The texts of the options as the parser collects them, for every option of
// the table; read after CLI::App::parse.
class OptionTexts {
 public:
  // Registers every option of the table with `app`, which must outlive this.
  explicit OptionTexts(CLI::App& app);
  OptionTexts(const OptionTexts&) = delete;
  OptionTexts& operator=(const OptionTexts&) = delete;

  // Whether option `name` (of the table) was given.
  bool Given(std::string_view name) const;
  // The value of a Value option ("" when not given).
  const std::string& Text(std::string_view name) const;
  // The values of an OptionalValue option (none, or one that may be empty).
  const std::vector<std::string>& Values(std::string_view name) const;
  // The first option given that `mode` refuses, in the table's order.
  std::optional<std::string_view> FirstRefused(Mode mode) const;

 private:
  const CLI::App& app_;
  std::map<std::string, std::string, std::less<>> texts_;
  std::map<std::string, std::vector<std::string>, std::less<>> values_;
  std::map<std::string, bool, std::less<>> flags_;
};

}  // namespace kardelo::batch
