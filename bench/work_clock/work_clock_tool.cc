// work_clock_tool: fits the weights of the spelling helper's clock, and
// compares the suggestion lists that its clock gives with those of a quiet
// core. Run it pinned to one idle core (taskset -c N); README.md beside it
// says how and what it found.
//
//   work_clock_tool harvest LOCALE_DIR BASE COUNT
//       misspellings for the dictionary BASE (a path without .aff/.dic):
//       distinct words of the catalogues in LOCALE_DIR that it rejects, and
//       as many typos (a letter dropped or two swapped) of words it accepts,
//       COUNT in all, one a line
//   work_clock_tool fit BASE WORDS [BASE WORDS ...]
//       asks each dictionary for suggestions for each of its words with the
//       C library's clock, records the work counted and the thread's
//       processor time between the clock's reads, fits the weights by least
//       squares and prints them, and, for each language, the clock's
//       prediction over the processor time per word (10th / 50th / 90th
//       percentile) for the fitted weights, the shipped ones, the reads
//       alone and the flag tests with the reads
//   work_clock_tool costs BASE WORDS
//       for each word, the work counted of each kind, its processor time
//       and what the shipped weights make of it
//   work_clock_tool lists library|counted BASE WORDS
//       each word and its suggestions, a line each (word, tab, suggestions
//       joined by " | "), with the C library's clock or the helper's
#include <glib.h>
#include <time.h>
#include <hunspell.hxx>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalogue_text.h"
#include "spell_check/spelling_helper/dictionary_charset.h"
#include "spell_check/spelling_helper/hunspell_clock.h"
#include "spell_check/text/word_finder.h"

namespace {

using spelling_helper::ClockAnswer;
using spelling_helper::DictionaryCharset;
using spelling_helper::kWorkKinds;
using spelling_helper::WorkCounts;

// The five things the clock weighs: the four counted calls, then a read.
constexpr size_t kTerms = kWorkKinds + 1;
using Terms = std::array<double, kTerms>;

// The time between reads. On one pinned, idle core the wall clock stands for
// the processor time, and costs some 30 ns a read, where the thread's
// processor clock costs 1.5 us on these machines (a system call).
int64_t NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// --- recording ----------------------------------------------------------

struct Sample {
  WorkCounts counts;
  int64_t ns;
};
std::vector<Sample>* samples = nullptr;

void Record(const WorkCounts& counts) {
  // Taken as late as possible, so that the push is charged to the next
  // interval's constant share, which the read's weight absorbs.
  samples->push_back({counts, NowNs()});
}

// The cost of one sample itself, taken off each interval.
double SampleCostNs() {
  std::vector<Sample> scratch;
  scratch.reserve(100000);
  samples = &scratch;
  const int64_t start = NowNs();
  for (int i = 0; i < 100000; ++i) {
    Record(spelling_helper::ReadWorkCounts());
  }
  const double cost = static_cast<double>(NowNs() - start) / 100000;
  samples = nullptr;
  return cost;
}

Terms Delta(const WorkCounts& from, const WorkCounts& to) {
  Terms terms{};
  for (size_t kind = 0; kind < kWorkKinds; ++kind) {
    terms[kind] = static_cast<double>(to.calls[kind] - from.calls[kind]);
  }
  terms[kWorkKinds] = static_cast<double>(to.reads - from.reads);
  return terms;
}

struct Interval {
  Terms terms;
  double ns;
};

struct WordRun {
  std::string language;
  std::vector<Interval> intervals;
};

// --- dictionaries and words ----------------------------------------------

struct Dictionary {
  std::unique_ptr<Hunspell> hunspell;
  DictionaryCharset charset = DictionaryCharset::ForSetName("UTF-8");
};

Dictionary Load(const std::string& base) {
  Dictionary dictionary;
  dictionary.hunspell = std::make_unique<Hunspell>((base + ".aff").c_str(),
                                                   (base + ".dic").c_str());
  const char* set = dictionary.hunspell->get_dic_encoding();
  dictionary.charset = DictionaryCharset::ForSetName(set != nullptr ? set : "");
  return dictionary;
}

std::vector<std::string> ReadWords(const std::string& path) {
  std::vector<std::string> words;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') {
      words.push_back(line);
    }
  }
  return words;
}

std::string Language(const std::string& base) {
  const size_t slash = base.rfind('/');
  return slash == std::string::npos ? base : base.substr(slash + 1);
}

std::vector<std::string> Suggest(Dictionary& dictionary,
                                 const std::string& word) {
  std::string converted;
  std::vector<std::string> lists;
  if (!dictionary.charset.FromUtf8(word, &converted)) {
    return lists;
  }
  for (const std::string& offered : dictionary.hunspell->suggest(converted)) {
    std::string utf8;
    if (dictionary.charset.ToUtf8(offered, &utf8)) {
      lists.push_back(utf8);
    }
  }
  return lists;
}

// --- harvest --------------------------------------------------------------

bool Accepted(Dictionary& dictionary, const std::string& word) {
  std::string converted;
  return dictionary.charset.FromUtf8(word, &converted) &&
         dictionary.hunspell->spell(converted);
}

std::string Typo(const std::string& word, size_t n) {
  // ASCII positions only, so that the result stays UTF-8.
  std::vector<size_t> ascii;
  for (size_t i = 1; i + 1 < word.size(); ++i) {
    if (static_cast<unsigned char>(word[i]) < 0x80 &&
        static_cast<unsigned char>(word[i + 1]) < 0x80) {
      ascii.push_back(i);
    }
  }
  if (ascii.empty()) {
    return "";
  }
  const size_t at = ascii[n % ascii.size()];
  std::string typo = word;
  if (n % 2 == 0) {
    typo.erase(at, 1);
  } else {
    std::swap(typo[at], typo[at + 1]);
  }
  return typo;
}

int Harvest(const std::string& locale_dir,
            const std::string& base,
            size_t count) {
  Dictionary dictionary = Load(base);
  const std::vector<std::string> domains = {
      "gtk30", "glib20", "coreutils", "dpkg", "gtk30-properties",
      "gst-plugins-base-1.0", "gstreamer-1.0", "PackageKit", "appstream",
      "avahi", "at-spi2-core", "gdk-pixbuf"};
  size_t words = 0;
  std::vector<std::string> used;
  const std::string text =
      bench::CatalogueProse(locale_dir, domains, 20000, 4, &words, &used);
  spell_check::WordFinder finder(text.c_str());
  spell_check::WordSpan span;
  std::set<std::string> seen;
  std::vector<std::string> rejected;
  std::vector<std::string> typos;
  size_t accepted = 0;
  while (finder.Next(&span) &&
         (rejected.size() < count / 2 || typos.size() < count / 2)) {
    std::string word(finder.Bytes(span));
    for (size_t at; (at = word.find("\u2019")) != std::string::npos;) {
      word.replace(at, 3, "'");
    }
    if (!seen.insert(word).second) {
      continue;
    }
    if (!Accepted(dictionary, word)) {
      if (rejected.size() < count / 2) {
        rejected.push_back(word);
      }
    } else if (word.size() >= 6 && ++accepted % 3 == 0 &&
               typos.size() < count / 2) {
      const std::string typo = Typo(word, accepted);
      if (!typo.empty() && seen.insert(typo).second &&
          !Accepted(dictionary, typo)) {
        typos.push_back(typo);
      }
    }
  }
  std::printf("# %s: %zu rejected words of %s's catalogues, %zu typos\n",
              Language(base).c_str(), rejected.size(), locale_dir.c_str(),
              typos.size());
  for (const std::string& word : rejected) {
    std::printf("%s\n", word.c_str());
  }
  for (const std::string& word : typos) {
    std::printf("%s\n", word.c_str());
  }
  return 0;
}

// --- fit ------------------------------------------------------------------

// Solves the normal equations of least squares, `a` x = `b`, by Gaussian
// elimination with partial pivoting.
Terms Solve(std::array<Terms, kTerms> a, Terms b) {
  for (size_t col = 0; col < kTerms; ++col) {
    size_t pivot = col;
    for (size_t row = col + 1; row < kTerms; ++row) {
      if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) {
        pivot = row;
      }
    }
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (size_t row = col + 1; row < kTerms; ++row) {
      const double factor = a[row][col] / a[col][col];
      for (size_t k = col; k < kTerms; ++k) {
        a[row][k] -= factor * a[col][k];
      }
      b[row] -= factor * b[col];
    }
  }
  Terms x{};
  for (size_t col = kTerms; col-- > 0;) {
    double sum = b[col];
    for (size_t k = col + 1; k < kTerms; ++k) {
      sum -= a[col][k] * x[k];
    }
    x[col] = sum / a[col][col];
  }
  return x;
}

// The intervals between the clock's reads while `word` is looked up.
WordRun RecordWord(Dictionary& dictionary,
                   const std::string& language,
                   const std::string& word,
                   double sample_ns) {
  std::vector<Sample> taken;
  taken.reserve(20000);
  samples = &taken;
  spelling_helper::ObserveReads(&Record);
  Record(spelling_helper::ReadWorkCounts());
  Suggest(dictionary, word);
  spelling_helper::ObserveReads(nullptr);
  Record(spelling_helper::ReadWorkCounts());
  samples = nullptr;
  WordRun run{language, {}};
  for (size_t i = 1; i < taken.size(); ++i) {
    run.intervals.push_back(
        {Delta(taken[i - 1].counts, taken[i].counts),
         std::max(0.0, static_cast<double>(taken[i].ns - taken[i - 1].ns) -
                           sample_ns)});
  }
  return run;
}

Terms Sum(const WordRun& run, double* ns) {
  Terms terms{};
  *ns = 0;
  for (const Interval& interval : run.intervals) {
    for (size_t i = 0; i < kTerms; ++i) {
      terms[i] += interval.terms[i];
    }
    *ns += interval.ns;
  }
  return terms;
}

// The shipped weights, in ns, from the clock itself.
Terms ShippedWeights() {
  Terms shipped{};
  for (size_t i = 0; i < kTerms; ++i) {
    WorkCounts unit;
    if (i < kWorkKinds) {
      unit.calls[i] = 1;
    } else {
      unit.reads = 1;
    }
    shipped[i] =
        static_cast<double>(spelling_helper::WorkPicoseconds(unit)) / 1000;
  }
  return shipped;
}

// Least squares over the intervals between reads, each language's
// intervals weighed by the inverse of its total time so that every language
// counts alike (French's long searches would outweigh the rest), and no
// weight below zero: a term whose weight comes out negative is left out and
// the rest fitted again.
Terms Fit(const std::vector<WordRun>& runs) {
  std::vector<std::string> languages;
  std::vector<double> totals;
  for (const WordRun& run : runs) {
    auto at = std::find(languages.begin(), languages.end(), run.language);
    if (at == languages.end()) {
      languages.push_back(run.language);
      totals.push_back(0);
      at = languages.end() - 1;
    }
    for (const Interval& interval : run.intervals) {
      totals[static_cast<size_t>(at - languages.begin())] += interval.ns;
    }
  }
  std::array<bool, kTerms> used;
  used.fill(true);
  for (;;) {
    std::array<Terms, kTerms> a{};
    Terms b{};
    for (const WordRun& run : runs) {
      const size_t language = static_cast<size_t>(
          std::find(languages.begin(), languages.end(), run.language) -
          languages.begin());
      const double weight = 1e9 / std::max(1.0, totals[language]);
      for (const Interval& interval : run.intervals) {
        for (size_t i = 0; i < kTerms; ++i) {
          for (size_t j = 0; j < kTerms; ++j) {
            a[i][j] += weight * interval.terms[i] * interval.terms[j];
          }
          b[i] += weight * interval.terms[i] * interval.ns;
        }
      }
    }
    for (size_t i = 0; i < kTerms; ++i) {
      if (!used[i]) {
        a[i].fill(0);
        for (Terms& row : a) {
          row[i] = 0;
        }
        a[i][i] = 1;
        b[i] = 0;
      }
    }
    const Terms x = Solve(a, b);
    bool negative = false;
    for (size_t i = 0; i < kTerms; ++i) {
      if (used[i] && x[i] < 0) {
        used[i] = false;
        negative = true;
      }
    }
    if (!negative) {
      return x;
    }
  }
}

double Predicted(const Terms& weights, const Terms& terms) {
  double sum = 0;
  for (size_t i = 0; i < kTerms; ++i) {
    sum += weights[i] * terms[i];
  }
  return sum;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1,
                             static_cast<size_t>(p * (values.size() - 1)));
  return values[at];
}

void PrintRatios(const char* what,
                 const Terms& weights,
                 const std::vector<WordRun>& runs,
                 const std::vector<std::string>& languages) {
  std::printf("| %s |", what);
  for (const std::string& language : languages) {
    std::vector<double> ratios;
    for (const WordRun& run : runs) {
      if (run.language != language) {
        continue;
      }
      double ns = 0;
      const Terms terms = Sum(run, &ns);
      if (ns > 0) {
        ratios.push_back(Predicted(weights, terms) / ns);
      }
    }
    std::printf(" %.2f / %.2f / %.2f |", Percentile(ratios, 0.1),
                Percentile(ratios, 0.5), Percentile(ratios, 0.9));
  }
  std::printf("\n");
}

int FitWeights(const std::vector<std::pair<std::string, std::string>>& sets) {
  spelling_helper::AnswerWith(ClockAnswer::kLibrary);
  const double sample_ns = SampleCostNs();
  std::vector<WordRun> runs;
  std::vector<std::string> languages;
  for (const auto& [base, words_path] : sets) {
    Dictionary dictionary = Load(base);
    languages.push_back(Language(base));
    for (const std::string& word : ReadWords(words_path)) {
      runs.push_back(RecordWord(dictionary, languages.back(), word, sample_ns));
    }
  }
  const Terms fitted = Fit(runs);
  std::printf("one sample costs %.0f ns, taken off each interval\n", sample_ns);
  std::printf("weights, in us a call: flag test %.4f, const flag test %.4f, "
              "_M_append %.4f, resize %.4f, read %.4f\n",
              fitted[0] / 1000, fitted[1] / 1000, fitted[2] / 1000,
              fitted[3] / 1000, fitted[4] / 1000);
  std::printf("\n| clock |");
  for (const std::string& language : languages) {
    std::printf(" %s |", language.c_str());
  }
  std::printf("\n|---|");
  for (size_t i = 0; i < languages.size(); ++i) {
    std::printf("---|");
  }
  std::printf("\n");
  const Terms shipped = ShippedWeights();
  PrintRatios("a fixed step of 30 us a read", {0, 0, 0, 0, 30000}, runs,
              languages);
  Terms flag_tests_and_reads = fitted;
  flag_tests_and_reads[2] = flag_tests_and_reads[3] = 0;
  PrintRatios("the fitted flag tests and reads only", flag_tests_and_reads,
              runs, languages);
  PrintRatios("the fitted weights", fitted, runs, languages);
  PrintRatios("the shipped weights", shipped, runs, languages);
  return 0;
}

// --- costs ---------------------------------------------------------------

int Costs(const std::string& base, const std::string& path) {
  spelling_helper::AnswerWith(ClockAnswer::kLibrary);
  const double sample_ns = SampleCostNs();
  const Terms shipped = ShippedWeights();
  Dictionary dictionary = Load(base);
  std::printf("word\tflag tests\tconst flag tests\tappends\tresizes\treads"
              "\tus\tpredicted us\n");
  for (const std::string& word : ReadWords(path)) {
    double ns = 0;
    const Terms terms =
        Sum(RecordWord(dictionary, Language(base), word, sample_ns), &ns);
    std::printf("%s\t%.0f\t%.0f\t%.0f\t%.0f\t%.0f\t%.0f\t%.0f\n",
                word.c_str(), terms[0], terms[1], terms[2], terms[3], terms[4],
                ns / 1000, Predicted(shipped, terms) / 1000);
  }
  return 0;
}

// --- lists ------------------------------------------------------------------

int Lists(ClockAnswer answer, const std::string& base, const std::string& path) {
  spelling_helper::AnswerWith(answer);
  Dictionary dictionary = Load(base);
  for (const std::string& word : ReadWords(path)) {
    std::string line = word + "\t";
    const std::vector<std::string> list = Suggest(dictionary, word);
    for (size_t i = 0; i < list.size(); ++i) {
      line += (i > 0 ? " | " : "") + list[i];
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: work_clock_tool harvest LOCALE_DIR BASE COUNT\n"
               "       work_clock_tool fit BASE WORDS [BASE WORDS ...]\n"
               "       work_clock_tool costs BASE WORDS\n"
               "       work_clock_tool lists library|counted BASE WORDS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (spelling_helper::CountHunspellsWork().count !=
      spelling_helper::ClockCount::kWork) {
    std::fprintf(stderr, "this libhunspell's work cannot be counted\n");
    return 1;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "harvest") {
    return Harvest(args[1], args[2], std::stoul(args[3]));
  }
  if (args.size() >= 3 && args.size() % 2 == 1 && args[0] == "fit") {
    std::vector<std::pair<std::string, std::string>> sets;
    for (size_t i = 1; i < args.size(); i += 2) {
      sets.emplace_back(args[i], args[i + 1]);
    }
    return FitWeights(sets);
  }
  if (args.size() == 3 && args[0] == "costs") {
    return Costs(args[1], args[2]);
  }
  if (args.size() == 4 && args[0] == "lists" &&
      (args[1] == "library" || args[1] == "counted")) {
    return Lists(args[1] == "library" ? ClockAnswer::kLibrary
                                      : ClockAnswer::kCounted,
                 args[2], args[3]);
  }
  return Usage();
}
