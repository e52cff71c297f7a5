// The in-process Dart side of the spell-check channel (the harness's
// in_process_client.h) with every breach of the channel's contract recorded
// as a test failure.
#ifndef TESTS_SPELL_CHECK_SPELL_CHECK_CLIENT_H_
#define TESTS_SPELL_CHECK_SPELL_CHECK_CLIENT_H_

#include <gtest/gtest.h>

#include <string>

#include "in_process_client.h"
#include "spell_check/spell_check_channel.h"

namespace spell_check_test {

namespace channel = spell_check::channel;

using harness::CheckResult;
using harness::Misspelling;
using harness::NewStringList;
using harness::Range;
using harness::RangesOf;

inline void RecordFault(const std::string& fault) {
  ADD_FAILURE() << fault;
}

// A fresh registration of the service; see harness::SpellCheckClient.
class SpellCheckClient : public harness::SpellCheckClient {
 public:
  explicit SpellCheckClient(Registrar registrar = Registrar::kRelease)
      : harness::SpellCheckClient(RecordFault, registrar) {}
  explicit SpellCheckClient(const spell_check::HelperLaunch& launch,
                            Registrar registrar = Registrar::kRelease)
      : harness::SpellCheckClient(RecordFault, launch, registrar) {}
};

inline CheckResult DecodeCheckResult(FlValue* result) {
  return harness::DecodeCheckResult(result, RecordFault);
}

}  // namespace spell_check_test

#endif  // TESTS_SPELL_CHECK_SPELL_CHECK_CLIENT_H_
