// Stands in for libFuzzer where it is not available: runs a fuzz target's
// entry point once on each file named, or on every file in each directory
// named, so that the checked-in seeds still run as a regression test.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  const std::vector<char> contents((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  // An allocation of exactly the input's size, so that AddressSanitizer
  // reports any read past its end.
  std::vector<uint8_t> data(contents.begin(), contents.end());
  data.shrink_to_fit();
  LLVMFuzzerTestOneInput(data.data(), data.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(arg, error)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg)) {
        if (entry.is_regular_file()) {
          inputs.push_back(entry.path());
        }
      }
    } else {
      inputs.push_back(arg);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    fprintf(stderr, "usage: %s FILE_OR_DIRECTORY...: no inputs found\n",
            argv[0]);
    return 1;
  }
  for (const auto& input : inputs) {
    if (!RunFile(input)) {
      return 1;
    }
  }
  printf("ran %zu inputs\n", inputs.size());
  return 0;
}
