// libFuzzer target: ParseProject on any bytes. It must never crash, hang or
// throw; a project it accepts must be written again and read back as the
// same project (the writer refuses nothing the reader accepted).

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/formats/Project.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kardelo::Outcome<kardelo::Project> project = kardelo::ParseProject(text, "/data/study.kardelo");
  if (!project) {
    if (project.Problem.empty()) std::abort();
    return 0;
  }
  const kardelo::Outcome<std::string> written = kardelo::ProjectText(*project, "/data/study.kardelo");
  if (!written) std::abort();
  const kardelo::Outcome<kardelo::Project> again = kardelo::ParseProject(*written, "/data/study.kardelo");
  if (!again || !(*again == *project)) std::abort();
  return 0;
}
