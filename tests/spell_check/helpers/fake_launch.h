// The launch settings that hold the pool to the bounds of fake_timing.h,
// and the count of a fake helper's starts, for the tests of a check's
// budget against the pool and through the service.
#ifndef TESTS_SPELL_CHECK_HELPER_FAKE_LAUNCH_H_
#define TESTS_SPELL_CHECK_HELPER_FAKE_LAUNCH_H_

#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "fake_timing.h"
#include "spell_check/helpers/helper_pool.h"

namespace fake_timing {

// The fake helper at `program` (a link named after its mode), one helper a
// pair, a check's budget `budget_ms` whatever its words.
inline spell_check::HelperLaunch BoundedLaunch(const std::string& program,
                                               int budget_ms) {
  spell_check::HelperLaunch launch;
  launch.program = program;
  launch.health.load_ms = kLoadMs;
  launch.health.silence_ms = kSilenceMs;
  launch.health.stall_ms = kStallMs;
  launch.health.word_cpu_ms = kWordCpuMs;
  launch.pool.max_helpers = 1;
  // The floor alone: the words' own allowance is left out.
  launch.budget.floor_ms = budget_ms;
  launch.budget.per_word_ms = 0;
  launch.budget.per_search_ms = 0;
  return launch;
}

// Where the fake helper at `program` notes its starts, once the file exists.
inline std::string StartsFile(const std::string& program) {
  return program + ".starts";
}

// How many times the fake helper at `program` has started since its starts
// file was made.
inline size_t Starts(const std::string& program) {
  g_autofree gchar* text = nullptr;
  if (!g_file_get_contents(StartsFile(program).c_str(), &text, nullptr,
                           nullptr)) {
    return 0;
  }
  return static_cast<size_t>(std::count(text, text + strlen(text), '\n'));
}

}  // namespace fake_timing

#endif  // TESTS_SPELL_CHECK_HELPER_FAKE_LAUNCH_H_
