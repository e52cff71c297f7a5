// Typing: requests as typing makes them, each after the text has been
// checked once. Editing: a 2,000-word text with 40 misspellings, checked
// cold by a fresh registration, then 50 requests as typing makes them: a
// word retyped letter by letter, typos made and corrected, a phrase typed
// at the end. The median warm request that meets no new misspelling and the
// worst warm request, against the cold one; a warm request that meets
// exactly one new misspelling, against one bare Hunspell::suggest for that
// word. And typing in French: one new capitalised misspelling at a time at
// the end of French prose, each request's wall time against that word's
// suggestions in process with the C library's clock.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <hunspell.hxx>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "figures.h"
#include "spell_check/spelling_helper/hunspell_clock.h"
#include "spell_check_bench_support.h"

namespace spell_check_bench {

// ---------------------------------------------------------------------------
// 2. Editing, and typing in French
// ---------------------------------------------------------------------------

namespace {

// 2,000 words of the GPL that en_US accepts, every 50th turned into a word
// en_US rejects by swapping two of its inner letters (or, failing that,
// putting a "q" in).
std::vector<std::string> EditingWords(Hunspell& hunspell) {
  const std::string license = ReadFile(kLicense);
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < license.size() && words.size() < 2000; ++i) {
    const char c = license[i];
    if (g_ascii_isalpha(c)) {
      word.push_back(c);
      continue;
    }
    if (word.size() >= 4 && hunspell.spell(word)) {
      if ((words.size() + 1) % 50 == 0) {
        std::swap(word[1], word[2]);
        if (hunspell.spell(word)) {
          word.insert(1, "q");
        }
      }
      words.push_back(word);
    }
    word.clear();
  }
  return words;
}

std::string Join(const std::vector<std::string>& words,
                 const std::string& tail) {
  std::string text;
  for (const std::string& word : words) {
    text += word;
    text += ' ';
  }
  return text + tail;
}

// The texts of 50 requests after the cold one, as typing makes them.
std::vector<std::string> EditingRequests(std::vector<std::string> words,
                                         Hunspell& hunspell) {
  std::vector<std::string> requests;
  // A long word in the middle, deleted and typed again letter by letter.
  size_t retyped = 1000;
  while (words[retyped].size() < 9 || !hunspell.spell(words[retyped])) {
    ++retyped;
  }
  const std::string original = words[retyped];
  for (size_t length = 1; length <= original.size(); ++length) {
    words[retyped] = original.substr(0, length);
    requests.push_back(Join(words, ""));
  }
  // Typos made, and corrected in the next request.
  for (size_t at : {300, 700, 1500}) {
    const std::string correct = words[at];
    std::string typo = correct;
    std::swap(typo[1], typo[2]);
    if (hunspell.spell(typo) || typo == correct) {
      typo.insert(1, "q");
    }
    words[at] = typo;
    requests.push_back(Join(words, ""));
    words[at] = correct;
    requests.push_back(Join(words, ""));
  }
  // A phrase typed at the end, a letter at a time.
  const std::string phrase =
      "the terms of this License and the conditions of the Program";
  std::string tail;
  for (size_t i = 0; requests.size() < 50 && i < phrase.size(); ++i) {
    tail += phrase[i];
    requests.push_back(Join(words, tail));
  }
  return requests;
}

}  // namespace

void BM_Editing(benchmark::State& state) {
  const std::string base = BaseOf("en_US");
  Hunspell hunspell((base + ".aff").c_str(), (base + ".dic").c_str());
  const std::vector<std::string> words = EditingWords(hunspell);
  const std::string cold_text = Join(words, "");
  const std::vector<std::string> requests = EditingRequests(words, hunspell);

  // Which requests meet a word that is new and misspelled.
  std::vector<std::vector<std::string>> new_misspellings;
  std::set<std::string> seen = WordsOf(cold_text);
  for (const std::string& text : requests) {
    std::vector<std::string> fresh;
    for (const std::string& word : WordsOf(text)) {
      if (seen.insert(word).second && !hunspell.spell(word)) {
        fresh.push_back(word);
      }
    }
    new_misspellings.push_back(fresh);
  }

  std::vector<double> cold_ms;
  std::vector<double> clean_warm_ms;  // meeting no new misspelling
  std::vector<double> worst_warm_ms;
  std::vector<double> one_new_ratios;
  std::vector<double> one_new_wall_ratios;
  double one_new_request_ms = 0;
  double one_new_suggest_ms = 0;
  double one_new_request_wall_ms = 0;
  double one_new_suggest_wall_ms = 0;
  int64_t records = 0;
  int64_t cold_records = 0;
  for (auto _ : state) {
    auto service = std::make_unique<Service>();
    RequestTimer cold_timer;
    benchmark::DoNotOptimize(service->Check("en_US", cold_text, &cold_records));
    cold_ms.push_back(cold_timer.Stop());

    double worst = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
      RequestTimer timer;
      benchmark::DoNotOptimize(service->Check("en_US", requests[i], &records));
      double request_wall_ms = 0;
      const double request_ms = timer.Stop(&request_wall_ms);
      worst = std::max(worst, request_ms);
      if (new_misspellings[i].empty()) {
        clean_warm_ms.push_back(request_ms);
      } else if (new_misspellings[i].size() == 1) {
        const double wall = WallMs();
        const double start = ProcessCpuMs();
        benchmark::DoNotOptimize(hunspell.suggest(new_misspellings[i][0]));
        const double suggest_ms = ProcessCpuMs() - start;
        const double suggest_wall_ms = WallMs() - wall;
        one_new_ratios.push_back(request_ms / suggest_ms);
        one_new_wall_ratios.push_back(request_wall_ms / suggest_wall_ms);
        one_new_request_ms += request_ms;
        one_new_suggest_ms += suggest_ms;
        one_new_request_wall_ms += request_wall_ms;
        one_new_suggest_wall_ms += suggest_wall_ms;
      }
    }
    worst_warm_ms.push_back(worst);

    state.PauseTiming();
    service.reset();
    state.ResumeTiming();
  }
  const double cold = Median(cold_ms);
  const double clean = Median(clean_warm_ms);
  const double worst = Median(worst_warm_ms);
  const auto one_new = static_cast<double>(one_new_ratios.size());
  state.counters["cold_ms"] = cold;
  state.counters["warm_ms"] = clean;
  state.counters["records"] = static_cast<double>(cold_records);

  const std::string per_run =
      std::to_string(clean_warm_ms.size() / state.iterations()) +
      " of 50 requests meet no new misspelling, " +
      std::to_string(one_new_ratios.size() / state.iterations()) +
      " exactly one";
  ReportFigure(
      "editing, warm request without a new misspelling / cold "
      "request (median)",
      clean / cold,
      "warm " + Ms(clean) + ", cold " + Ms(cold) + " with " +
          std::to_string(cold_records) + " records; " + per_run);
  ReportFigure("editing, worst warm request / cold request", worst / cold,
               "worst " + Ms(worst) + ", cold " + Ms(cold));
  ReportFigure(
      "editing, warm request with one new misspelling / one bare suggest "
      "(median)",
      Median(one_new_ratios),
      "request " + Ms(one_new_request_ms / one_new) + ", suggest " +
          Ms(one_new_suggest_ms / one_new) + " on average");
  ReportFigure(
      "editing, warm request with one new misspelling / one bare suggest, "
      "wall time (median)",
      Median(one_new_wall_ratios),
      "request " + Ms(one_new_request_wall_ms / one_new) + ", suggest " +
          Ms(one_new_suggest_wall_ms / one_new) + " on average");
}

// Typing in a French text: one new capitalised misspelling at a time at the
// end of a text the service has checked, against that word's suggestions
// from an in-process Hunspell with the C library's clock, as a quiet core
// gives them.
void BM_TypingFrench(benchmark::State& state) {
  const std::string base = BaseOf("fr_FR");
  size_t words = 0;
  std::string sources;
  const std::string prose = Prose("fr", &words, &sources);
  const std::vector<std::string> typed = {"T\u00E9l\u00E9chargment",
                                          "Configuation",
                                          "UTILISateurs",
                                          "TABLEAUx",
                                          "Enreistrer",
                                          "S\u00E9letionne",
                                          "Effetcue",
                                          "Propri\u00E9tees"};
  Hunspell hunspell((base + ".aff").c_str(), (base + ".dic").c_str());
  std::vector<double> ratios;
  std::vector<double> counted_ratios;
  double request_ms = 0;
  double library_ms = 0;
  int64_t records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto service = std::make_unique<Service>();
    service->Check("fr_FR", prose, &records);
    state.ResumeTiming();
    std::string text = prose;
    for (const std::string& word : typed) {
      text += " " + word;
      RequestTimer timer;
      benchmark::DoNotOptimize(service->Check("fr_FR", text, &records));
      double wall_ms = 0;
      timer.Stop(&wall_ms);
      spelling_helper::AnswerWith(spelling_helper::ClockAnswer::kLibrary);
      double start = ProcessCpuMs();
      benchmark::DoNotOptimize(hunspell.suggest(word));
      const double library = ProcessCpuMs() - start;
      spelling_helper::AnswerWith(spelling_helper::ClockAnswer::kCounted);
      start = ProcessCpuMs();
      benchmark::DoNotOptimize(hunspell.suggest(word));
      const double counted = ProcessCpuMs() - start;
      ratios.push_back(wall_ms / library);
      counted_ratios.push_back(counted / library);
      request_ms += wall_ms;
      library_ms += library;
    }
  }
  std::sort(ratios.begin(), ratios.end());
  std::sort(counted_ratios.begin(), counted_ratios.end());
  ReportFigure(
      "typing French, a request with one new capitalised misspelling / its "
      "suggest with the C library's clock (median)",
      ratios[ratios.size() / 2],
      "worst " + Ratio(ratios.back()) + "; requests " +
          Ms(request_ms / static_cast<double>(ratios.size())) +
          " on average, the suggest with the C library's clock " +
          Ms(library_ms / static_cast<double>(ratios.size())) +
          "; the helper's clock in process / the C library's: median " +
          Ratio(counted_ratios[counted_ratios.size() / 2]) + ", worst " +
          Ratio(counted_ratios.back()) + "; target 1.2");
}

}  // namespace spell_check_bench
