/*
 * Pins how a free text becomes a file name's stem, with one table of texts and stems and one of
 * texts that leave nothing.
 */
#include "core/formats/FileNames.h"

#include <gtest/gtest.h>

namespace kardelo {
namespace {

TEST(SafeFileStem, KeepsWhatEverySystemTakesAndReplacesTheRest) {
  const struct {
    const char* text;
    const char* stem;
  } cases[] = {
      {"Zinc ppm", "Zinc ppm"},
      {"Zinc mg/kg", "Zinc mg_kg"},
      {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
      {"tab\there\nnew\x7f", "tab_here_new_"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"  .hidden. ", "hidden"},
      {"Blei \xc2\xb5g/l", "Blei \xc2\xb5g_l"},  // UTF-8 letters stay
      {"<b>x</b>", "_b_x__b_"},
      {"a & b", "a & b"},
  };
  // In "../../etc/passwd" the leading dots go, each slash becomes an underscore and the inner dots
  // stay: "_.._etc_passwd".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SafeFileStem(c.text, "Unknown"), c.stem);
  }
}

TEST(SafeFileStem, NothingLeftGivesTheFallback) {
  for (const char* text : {"", ".", "..", " ", " . . "}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(SafeFileStem(text, "Unknown"), "Unknown");
  }
}

}  // namespace
}  // namespace kardelo
