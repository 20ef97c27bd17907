// The platform tests' entry point (wide, so that the C runtime splits the
// command line into UTF-16 arguments by its own rules).
//
//   platform_tests.exe [gtest options]
//   platform_tests.exe --echo-args FILE ARG...   the child of the process tests:
//                                               writes ARG... to FILE as a JSON array
//   platform_tests.exe --sleep                  a child that runs until it is ended
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "receiver/json.hpp"
#include "receiver/platform/folders.hpp"
#include "tests/windows/platform/wide.hpp"

namespace {

int echo_args(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  corvane::Json args = corvane::Json::array();
  for (int i = 3; i < argc; ++i) args.push_back(corvane::testing::narrow(argv[i]));
  corvane::platform::write_file_atomically(
      corvane::platform::path_from_utf8(corvane::testing::narrow(argv[2])), args.dump());
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wstring(argv[1]) == L"--echo-args") return echo_args(argc, argv);
  if (argc >= 2 && std::wstring(argv[1]) == L"--sleep") {
    std::this_thread::sleep_for(std::chrono::seconds(120));
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
