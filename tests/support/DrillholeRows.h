#pragma once
// The rows of the drillhole survey in tests/core/data/drillholes.csv (made
// by scripts/drillhole-survey.py): hole, x, y, z, value, in file order.

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kardelo::testing {

struct DrillholeRow {
  std::string Hole;
  double X = 0, Y = 0, Z = 0, Value = 0;
};

inline std::vector<DrillholeRow> DrillholeRows() {
  std::ifstream in(std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/drillholes.csv");
  EXPECT_TRUE(in);
  std::string line;
  std::getline(in, line);
  std::vector<DrillholeRow> rows;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string name, x, y, z, value;
    std::getline(fields, name, ',');
    std::getline(fields, x, ',');
    std::getline(fields, y, ',');
    std::getline(fields, z, ',');
    std::getline(fields, value, ',');
    rows.push_back({name, std::stod(x), std::stod(y), std::stod(z), std::stod(value)});
  }
  return rows;
}

}  // namespace kardelo::testing
