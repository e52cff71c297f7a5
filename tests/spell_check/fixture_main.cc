// main() of the fixture tests: they run with all six dictionary directories
// private and empty, and fill them themselves.
#include "dictionary_sandbox.h"

int main(int argc, char** argv) {
  return spell_check_test::RunTestsWithSearchPath(
      argc, argv, spell_check_test::SystemDirs::kPrivate);
}
