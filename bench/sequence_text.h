// Lines of random letters A, C, G and T, as pasted from a sequence file:
// checked as English, every line is a misspelling of Hunspell's hardest
// kind, about a quarter of a second of suggestion search. Shared by the
// benchmarks that need a long first check.
#ifndef BENCH_SEQUENCE_TEXT_H_
#define BENCH_SEQUENCE_TEXT_H_

#include <cstdint>
#include <string>

namespace bench {

constexpr int kSequenceLines = 300;
constexpr int kSequenceLineLength = 60;
constexpr uint32_t kSequenceSeed = 15;

// kSequenceLines lines of kSequenceLineLength letters, each ended by a
// newline, drawn by a Mersenne Twister seeded with kSequenceSeed: the same
// text in every run.
std::string SequenceLines();

}  // namespace bench

#endif  // BENCH_SEQUENCE_TEXT_H_
