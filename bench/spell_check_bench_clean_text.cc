// Clean text: the GPL-3, once and 30 times over, with en_US extended by the
// words en_US rejects in the GPL (so that nothing reaches
// Hunspell::suggest): the first request, with the dictionary loaded and
// nothing remembered yet (the bare loop's dictionary loaded in between,
// whose load pushes the helper's tables out of the processor's caches, or,
// as the application's first request loads and checks at once, right
// before it), and the same text again under another tag on the
// same pair (a whole check, every verdict remembered; the same tag would
// find the text unchanged), each against a bare loop that splits the text
// the simple way and calls Hunspell::spell on every word. Every distinct
// word spelled once, in a bare loop too, on a Hunspell just loaded as the
// helper's is, is the floor that no first request can go below; the same
// loop on the bare loop's Hunspell, which has met every word already, is
// given beside it.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <hunspell.hxx>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "figures.h"
#include "spell_check_bench_support.h"

namespace spell_check_bench {

// ---------------------------------------------------------------------------
// 1. Clean text
// ---------------------------------------------------------------------------

namespace {

// Resolves to the same pair.
constexpr char kExtendedTagAlias[] = "zz-GPL";

// Calls `on_word` with each run of ASCII letters and apostrophes, two or
// more long: the words split the simple way.
template <typename OnWord>
void ForEachSimpleWord(const std::string& text, OnWord&& on_word) {
  std::string word;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (g_ascii_isalpha(c) || c == '\'') {
      word.push_back(c);
      continue;
    }
    if (word.size() >= 2) {
      on_word(word);
    }
    word.clear();
  }
}

// The baseline: every simple word handed to Hunspell::spell. Returns: the
// number of rejected words.
int64_t BareSpellLoop(Hunspell& hunspell,
                      const std::string& text,
                      int64_t* words) {
  int64_t rejected = 0;
  *words = 0;
  ForEachSimpleWord(text, [&](const std::string& word) {
    ++*words;
    rejected += hunspell.spell(word) ? 0 : 1;
  });
  return rejected;
}

// The floor of any first request: every distinct word of the text spelled
// once, in order of first appearance. Returns: the number of rejected words.
int64_t DistinctSpellLoop(Hunspell& hunspell,
                          const std::vector<std::string>& distinct) {
  int64_t rejected = 0;
  for (const std::string& word : distinct) {
    rejected += hunspell.spell(word) ? 0 : 1;
  }
  return rejected;
}

std::unique_ptr<Hunspell> LoadHunspell(const std::string& base) {
  return std::make_unique<Hunspell>((base + ".aff").c_str(),
                                    (base + ".dic").c_str());
}

// The words BareSpellLoop spells, each once, in order of first appearance.
std::vector<std::string> DistinctWords(const std::string& text) {
  std::vector<std::string> distinct;
  std::set<std::string> seen;
  ForEachSimpleWord(text, [&](const std::string& word) {
    if (seen.insert(word).second) {
      distinct.push_back(word);
    }
  });
  return distinct;
}

// What the turns of one run add up to, in milliseconds.
struct CleanTextTotals {
  double first_ms = 0;
  double first_helper_ms = 0;
  double first_worker_ms = 0;
  double first_wall_ms = 0;
  double repeated_ms = 0;
  double bare_ms = 0;
  double distinct_ms = 0;
  double warm_distinct_ms = 0;
  int64_t records = 0;
  int64_t words = 0;
};

// The figures of a run over `copies` copies of the text, whose distinct
// words are `distinct_words`, from what its iterations added up to: the
// first request right after its dictionary's load against its floor alone,
// or, with the bare loop's load in between, every figure.
void ReportCleanText(benchmark::State& state,
                     int copies,
                     bool right_after_load,
                     size_t distinct_words,
                     const CleanTextTotals& totals) {
  const auto n = static_cast<double>(state.iterations());
  const double first = totals.first_ms / n;
  const double bare = totals.bare_ms / n;
  const double floor = totals.distinct_ms / n;
  const std::string what =
      copies == 1 ? "1 copy" : std::to_string(copies) + " copies";
  const std::string first_text =
      "first request " + Ms(first) + ", " + Ms(totals.first_helper_ms / n) +
      " of it in the helper and " + Ms(totals.first_worker_ms / n) +
      " in the worker (wall " + Ms(totals.first_wall_ms / n) + ")";
  const std::string distinct_text =
      " for " + std::to_string(distinct_words) + " distinct words";
  if (right_after_load) {
    ReportFigure("clean text, " + what +
                     ", first request right after its dictionary's load / "
                     "its floor",
                 first / floor,
                 first_text + ", floor " + Ms(floor) + distinct_text);
    return;
  }
  state.counters["first_ms"] = first;
  state.counters["repeated_ms"] = totals.repeated_ms / n;
  state.counters["bare_ms"] = bare;
  state.counters["words"] = static_cast<double>(totals.words);
  const std::string bare_text = "bare spell loop " + Ms(bare) + ", " +
                                std::to_string(totals.words) + " words, " +
                                std::to_string(totals.records) + " records";
  ReportFigure("clean text, " + what + ", first request / bare spell loop",
               first / bare, first_text + ", " + bare_text);
  // The first request against a loop over the distinct words.
  ReportFigure(
      "clean text, " + what +
          ", first request / each distinct word spelled once (its floor)",
      first / floor, first_text + ", floor " + Ms(floor) + distinct_text);
  ReportFigure(
      "clean text, " + what +
          ", first request / each distinct word spelled once more (on a "
          "Hunspell that has met them)",
      first / (totals.warm_distinct_ms / n),
      "first request " + Ms(first) + ", " + Ms(totals.warm_distinct_ms / n) +
          distinct_text);
  ReportFigure("clean text, " + what +
                   ", each distinct word spelled once / bare spell loop",
               floor / bare,
               std::to_string(distinct_words) + " distinct words " + Ms(floor) +
                   ", " + bare_text);
  ReportFigure(
      "clean text, " + what + ", repeated request / bare spell loop",
      totals.repeated_ms / totals.bare_ms,
      "repeated request " + Ms(totals.repeated_ms / n) + ", " + bare_text);
}

}  // namespace

void BM_CleanText(benchmark::State& state) {
  const int copies = static_cast<int>(state.range(0));
  const std::string text = Copies(ReadFile(kLicense), copies);
  const std::string base = HomeDictionaryBase(kExtendedTag);

  const std::vector<std::string> distinct = DistinctWords(text);
  // Whether the service loads its dictionary last, right before the first
  // request, or before the bare loop's. Both orders run every loop below,
  // reported or not, so that the order of the loads is all that differs.
  const bool right_after_load = state.range(1) == 1;
  CleanTextTotals totals;
  for (auto _ : state) {
    // A fresh registration with the dictionary loaded and nothing yet
    // remembered, and a fresh Hunspell for the bare loop: both start from a
    // dictionary just loaded.
    state.PauseTiming();
    std::unique_ptr<Hunspell> bare_loop;
    if (right_after_load) {
      bare_loop = LoadHunspell(base);
    }
    auto service = std::make_unique<Service>();
    service->Check(kExtendedTag, "", &totals.records);
    if (!right_after_load) {
      bare_loop = LoadHunspell(base);
    }
    Hunspell& hunspell = *bare_loop;
    state.ResumeTiming();

    RequestTimer first;
    {
      const bench::PerfWindow profiled;
      benchmark::DoNotOptimize(
          service->Check(kExtendedTag, text, &totals.records));
    }
    double wall_ms = 0;
    double helper_ms = 0;
    double worker_ms = 0;
    totals.first_ms += first.Stop(&wall_ms, &helper_ms, &worker_ms);
    totals.first_wall_ms += wall_ms;
    totals.first_helper_ms += helper_ms;
    totals.first_worker_ms += worker_ms;

    double start = ProcessCpuMs();
    benchmark::DoNotOptimize(BareSpellLoop(hunspell, text, &totals.words));
    double end = ProcessCpuMs();
    totals.bare_ms += end - start;

    // Under another tag on the same pair: a whole check with every verdict
    // remembered, not the same text again for the same tag.
    RequestTimer repeated;
    benchmark::DoNotOptimize(
        service->Check(kExtendedTagAlias, text, &totals.records));
    totals.repeated_ms += repeated.Stop();

    // Every distinct word spelled once on the bare loop's Hunspell, which
    // has met them all.
    start = ProcessCpuMs();
    benchmark::DoNotOptimize(DistinctSpellLoop(hunspell, distinct));
    end = ProcessCpuMs();
    totals.warm_distinct_ms += end - start;

    // The floor, on a Hunspell loaded right before it, as the first
    // request's helper is: last, so that the other loops meet the machine
    // as they always have.
    state.PauseTiming();
    const std::unique_ptr<Hunspell> fresh = LoadHunspell(base);
    state.ResumeTiming();
    start = ProcessCpuMs();
    benchmark::DoNotOptimize(DistinctSpellLoop(*fresh, distinct));
    end = ProcessCpuMs();
    totals.distinct_ms += end - start;

    state.PauseTiming();
    service.reset();
    state.ResumeTiming();
  }
  ReportCleanText(state, copies, right_after_load, distinct.size(), totals);
}

}  // namespace spell_check_bench
