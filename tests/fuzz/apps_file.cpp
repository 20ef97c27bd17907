// The apps.json loader: any file content loads without harm; a file that is
// not taken is kept byte for byte as apps.json.bad; the catalogue survives
// the next save and loads back the same.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "receiver/apps/manager.hpp"
#include "tests/fuzz/support/fuzz_env.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

bool same(const apps::AppEntry& a, const apps::AppEntry& b) {
  return a.id == b.id && a.name == b.name && a.path == b.path && a.icon == b.icon &&
         a.args == b.args;
}

// The catalogue is only loaded and saved here; nothing is started.
platform::StartOutcome no_launch(const std::string&, const std::vector<std::string>&) {
  return {platform::StartStatus::failed, "not started"};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path dir = fuzz::fresh_dir("apps");
  const fs::path file = dir / apps::APPS_FILE;
  const std::string original(fuzz::as_text(data, size));
  fuzz::write_file(file, original);

  apps::AppManager first(file, {}, no_launch);
  std::vector<apps::AppEntry> loaded = first.apps();
  const fs::path aside = dir / apps::SET_ASIDE_FILE;
  if (fs::exists(aside)) {
    FUZZ_CHECK(fuzz::read_file(aside) == original, "the unreadable file is kept as it was");
    FUZZ_CHECK(loaded.empty(), "nothing of an unreadable file is taken");
  }
  first.list_public().dump();

  loaded.push_back(first.add("Added", "C:\\Tools\\added.exe", "*", {"--flag"}));
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    FUZZ_CHECK(name.find(".tmp") == std::string::npos, "no temporary file is left: " + name);
  }

  apps::AppManager second(file, {}, no_launch);
  std::vector<apps::AppEntry> reloaded = second.apps();
  FUZZ_CHECK(!fs::exists(aside) || fuzz::read_file(aside) == original,
             "a saved catalogue always loads");
  FUZZ_CHECK(reloaded.size() == loaded.size(), "every entry loads back");
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    FUZZ_CHECK(same(reloaded[i], loaded[i]), "an entry loads back as it was saved");
  }
  return 0;
}
