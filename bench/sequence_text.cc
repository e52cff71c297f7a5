/*
 * Builds the same 300 lines of A, C, G and T in every run from a fixed-seed Mersenne Twister.
 */
#include "sequence_text.h"

#include <random>

namespace bench {

std::string SequenceLines() {
  std::mt19937 random(kSequenceSeed);
  std::string text;
  for (int line = 0; line < kSequenceLines; ++line) {
    for (int i = 0; i < kSequenceLineLength; ++i) {
      // The generator's range of 2^32 values divides evenly by 4, so each letter is equally
      // likely.
      text.push_back("ACGT"[random() % 4]);
    }
    text.push_back('\n');
  }
  return text;
}

}  // namespace bench
