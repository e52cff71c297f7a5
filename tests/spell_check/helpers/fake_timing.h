// The bounds that the tests of a check's budget give the pool, and how far
// under each the misbehaving fake helpers stay. The fake helper is started
// with no arguments, so it and the tests agree on them here.
#ifndef TESTS_SPELL_CHECK_HELPER_FAKE_TIMING_H_
#define TESTS_SPELL_CHECK_HELPER_FAKE_TIMING_H_

namespace fake_timing {

constexpr int kLoadMs = 1000;
constexpr int kSilenceMs = 800;
constexpr int kStallMs = 200;
// Processor time a word may take.
constexpr int kWordCpuMs = 700;
// How far under a bound a fake helper stays.
constexpr int kUnderMs = 50;

}  // namespace fake_timing

#endif  // TESTS_SPELL_CHECK_HELPER_FAKE_TIMING_H_
