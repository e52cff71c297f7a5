// Keystrokes in long texts: the GPL repeated to 5,000, 20,000 and 100,000
// words with 30 misspellings, one letter typed in the middle (making an
// accepted word) and taken out again: the service's own part of each
// request (the delivery, less the embedder's decoding of the call and
// encoding of the reply, each timed on its own) against the embedder's
// decoding of the same call. And a paste that replaces the whole
// 100,000-word text, against the same text for a tag the service has
// resolved but keeps no last check of: a whole check.
#include <benchmark/benchmark.h>
#include <flutter_linux/flutter_linux.h>
#include <glib.h>
#include <hunspell.hxx>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "figures.h"
#include "spell_check_bench_support.h"

namespace spell_check_bench {

// ---------------------------------------------------------------------------
// 9. Keystrokes in long texts
// ---------------------------------------------------------------------------

namespace {

// Where the words of an ASCII text lie: runs of letters, two or more long.
std::vector<std::pair<size_t, size_t>> LetterRuns(const std::string& text) {
  std::vector<std::pair<size_t, size_t>> runs;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && g_ascii_isalpha(text[i])) {
      continue;
    }
    if (i - start >= 2) {
      runs.emplace_back(start, i);
    }
    start = i + 1;
  }
  return runs;
}

// The GPL repeated and cut after its `words`-th word, with `typos` words,
// evenly spread, given a "q" after their first letter (which the extended
// dictionary rejects).
std::string LongText(size_t words, size_t typos) {
  const std::string license = ReadFile(kLicense);
  const size_t per_copy = LetterRuns(license).size();
  std::string text = Copies(license, static_cast<int>(words / per_copy + 1));
  text.resize(LetterRuns(text)[words - 1].second);
  const std::vector<std::pair<size_t, size_t>> runs = LetterRuns(text);
  // From the last, so that the earlier positions stay where they are.
  for (size_t i = typos; i-- > 0;) {
    const size_t word = (2 * i + 1) * runs.size() / (2 * typos);
    text.insert(runs[word].first + 1, "q");
  }
  return text;
}

std::string Us(double ms) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f us", ms * 1000);
  return text;
}

constexpr size_t kLongTextTypos = 30;

constexpr int kKeystrokesPerIteration = 50;

}  // namespace

void BM_Keystroke(benchmark::State& state) {
  const auto words = static_cast<size_t>(state.range(0));
  const auto typos = static_cast<size_t>(state.range(1));
  const std::string text = LongText(words, typos);
  // The first word from the middle on that takes an "s" and stays accepted.
  const std::string base = HomeDictionaryBase(kExtendedTag);
  size_t at = 0;
  {
    Hunspell hunspell((base + ".aff").c_str(), (base + ".dic").c_str());
    const std::vector<std::pair<size_t, size_t>> runs = LetterRuns(text);
    for (size_t i = runs.size() / 2; i < runs.size() && at == 0; ++i) {
      const std::string word =
          text.substr(runs[i].first, runs[i].second - runs[i].first);
      if (word.size() >= 3 && hunspell.spell(word) &&
          hunspell.spell(word + "s")) {
        at = runs[i].second;
      }
    }
  }
  std::string typed = text;
  typed.insert(at, "s");

  Service service;
  int64_t records = 0;
  int64_t typed_records = 0;
  // Cold, then the typed word remembered, then back.
  service.Check(kExtendedTag, text, &records);
  service.Check(kExtendedTag, typed, &typed_records);
  service.Check(kExtendedTag, text, &records);
  GBytes* messages[2] = {service.EncodeCheck(kExtendedTag, typed),
                         service.EncodeCheck(kExtendedTag, text)};

  std::vector<double> own_ms;
  std::vector<double> decode_ms;
  std::vector<double> encode_ms;
  std::vector<double> round_trip_ms;
  std::vector<double> reply_values_ms;
  for (auto _ : state) {
    for (int i = 0; i < kKeystrokesPerIteration; ++i) {
      for (GBytes* message : messages) {
        RequestTimer timer;
        g_autoptr(GBytes) reply = service.Deliver(message);
        const double round_trip = timer.Stop();

        double start = ThreadCpuMs();
        g_autofree gchar* name = nullptr;
        g_autoptr(FlValue) args = nullptr;
        fl_method_codec_decode_method_call(service.codec(), message, &name,
                                           &args, nullptr);
        const double decode = ThreadCpuMs() - start;

        // Decoding the reply builds the channel values that the service
        // builds for it: a measure of that share of the service's part.
        start = ThreadCpuMs();
        g_autoptr(FlMethodResponse) response =
            fl_method_codec_decode_response(service.codec(), reply, nullptr);
        reply_values_ms.push_back(ThreadCpuMs() - start);
        FlValue* result = fl_method_success_response_get_result(
            FL_METHOD_SUCCESS_RESPONSE(response));
        start = ThreadCpuMs();
        g_autoptr(GBytes) encoded = fl_method_codec_encode_success_envelope(
            service.codec(), result, nullptr);
        const double encode = ThreadCpuMs() - start;

        round_trip_ms.push_back(round_trip);
        decode_ms.push_back(decode);
        encode_ms.push_back(encode);
        own_ms.push_back(round_trip - decode - encode);
      }
    }
  }
  for (GBytes* message : messages) {
    g_bytes_unref(message);
  }
  if (records != static_cast<int64_t>(typos) || typed_records != records) {
    state.SkipWithError("the texts do not hold exactly their typos");
    return;
  }
  const double own = Median(own_ms);
  const double decode = Median(decode_ms);
  ReportFigure(
      "keystroke in " + std::to_string(words) + " words with " +
          std::to_string(typos) +
          " misspellings, the service's own part / the embedder's decoding "
          "of the call (median)",
      own / decode,
      "service " + Us(own) + ", decoding " + Us(decode) + ", encoding the " +
          std::to_string(records) + "-record reply " + Us(Median(encode_ms)) +
          " and decoding it " + Us(Median(reply_values_ms)) +
          ", the whole delivery " + Us(Median(round_trip_ms)) + "; " +
          std::to_string(text.size()) + " bytes, " +
          std::to_string(own_ms.size()) + " requests");
}

void BM_Paste(benchmark::State& state) {
  const std::string before = LongText(100000, kLongTextTypos);
  // Other typos, and other words at both ends.
  const std::string pasted =
      "Pasted " + LongText(100000, kLongTextTypos + 1) + " here";
  Service service;
  int64_t records = 0;
  service.Check(kExtendedTag, before, &records);
  service.Check(kExtendedTag, pasted, &records);
  // Tags on the same pair, resolved, of which the service keeps no last
  // check: those resolved first have dropped out of what it keeps (the last
  // check of a few tags only).
  const size_t fresh_tags = 16;
  for (size_t i = 0; i < 2 * fresh_tags; ++i) {
    int64_t none = 0;
    service.Check("zz_GPL_" + std::to_string(i), "", &none);
  }
  size_t next_fresh = 0;
  double paste_ms = 0;
  double whole_ms = 0;
  int64_t whole_records = 0;
  for (auto _ : state) {
    if (next_fresh == fresh_tags) {
      state.SkipWithError("out of fresh tags");
      return;
    }
    state.PauseTiming();
    service.Check(kExtendedTag, before, &records);
    state.ResumeTiming();
    RequestTimer paste;
    benchmark::DoNotOptimize(service.Check(kExtendedTag, pasted, &records));
    paste_ms += paste.Stop();
    RequestTimer whole;
    benchmark::DoNotOptimize(service.Check(
        "zz_GPL_" + std::to_string(next_fresh++), pasted, &whole_records));
    whole_ms += whole.Stop();
  }
  const auto n = static_cast<double>(state.iterations());
  ReportFigure(
      "paste replacing a 100000-word text / a whole check of the same text",
      paste_ms / whole_ms,
      "paste " + Ms(paste_ms / n) + ", whole check " + Ms(whole_ms / n) + ", " +
          std::to_string(records) + " and " + std::to_string(whole_records) +
          " records");
}

}  // namespace spell_check_bench
