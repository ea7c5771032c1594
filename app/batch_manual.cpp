// Writes kardelo-batch's manual page from its template: the OPTIONS
// section's entries come from the option table, as --help's paragraphs do,
// so that an option's text is written once.
//
//   kardelo-batch-manual TEMPLATE PAGE
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/BatchManual.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kardelo-batch-manual TEMPLATE PAGE\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::cerr << "kardelo-batch-manual: cannot read " << argv[1] << '\n';
    return 1;
  }
  const std::string marker = std::string(kardelo::batch::kManualOptionsMarker) + '\n';
  std::string page = text.str();
  const std::size_t at = page.find(marker);
  if (at == std::string::npos || page.find(marker, at + 1) != std::string::npos) {
    std::cerr << "kardelo-batch-manual: " << argv[1] << " must hold the line \"" << kardelo::batch::kManualOptionsMarker << "\" once\n";
    return 1;
  }
  page.replace(at, marker.size(), kardelo::batch::ManualOptions());
  std::ofstream out(argv[2], std::ios::binary);
  out << page;
  out.close();
  if (!out) {
    std::cerr << "kardelo-batch-manual: cannot write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}
