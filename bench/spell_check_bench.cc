// Benchmarks of the spell-check service, reached through its channel as the
// Dart side reaches it: every measured call is encoded, delivered through the
// stand-in messenger, checked, and its reply decoded.
//
// - BM_CheckTextVsBareSpell: CheckText over 30 copies of the GPL-3 (about
//   170,000 words) against a bare loop that splits the same text the simple
//   way and calls Hunspell::spell on every word, the two taking turns in
//   every iteration so that both see the same machine load; its "ratio"
//   counter is the answer, in processor time of this thread. The dictionary
//   is en_US extended by the words en_US rejects in the GPL, so that no word
//   reaches Hunspell::suggest and both sides do the same Hunspell work.
// - BM_ChannelRoundTripOnly: the same message for a tag without a
//   dictionary, which is the channel's own share.
// - BM_CheckText_PlainEnUs: the same text with plain en_US, which rejects
//   enough words to fill the reply's 512 records, each with suggestions.
// - BM_ColdCheck: a fresh registration and the first request for en_US
//   (loading the dictionary) over a 2,000-word text with 40 misspellings;
//   BM_ColdCheck_EmptyText is the loading alone.
//
// HOME points at a temporary directory for the run; the extended dictionary
// lives there.
#include <benchmark/benchmark.h>
#include <fl_standin_testing.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <time.h>
#include <hunspell.hxx>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "spell_check/spell_check_plugin.h"

namespace {

constexpr char kChannel[] = "tessaloom/spell_check";
constexpr char kLicense[] = "/usr/share/common-licenses/GPL-3";
constexpr char kEnUs[] = "/usr/share/hunspell/en_US";
// Written at start-up beside HOME: en_US plus the GPL's rejected words.
constexpr char kExtendedTag[] = "zz_GPL";
constexpr int kCopies = 30;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::string HomeDictionaryBase(const std::string& name) {
  return std::string(g_get_home_dir()) + "/.local/share/hunspell/" + name;
}

// A registration of the service on a messenger of its own.
class Service {
 public:
  Service()
      : messenger_(fl_standin_messenger_new()),
        codec_(FL_METHOD_CODEC(fl_standard_method_codec_new())) {
    FlPluginRegistrar* registrar = fl_standin_registrar_new(messenger_);
    spell_check_plugin_register_with_registrar(registrar);
    g_object_unref(registrar);
  }
  ~Service() {
    g_object_unref(codec_);
    g_object_unref(messenger_);
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Returns: the decoded records (ranges only, in UTF-16 units), or -1 in
  // `count` for a null result.
  std::vector<std::pair<int64_t, int64_t>> Check(const std::string& tag,
                                                 const std::string& text,
                                                 int64_t* count) {
    g_autoptr(FlValue) args = fl_value_new_list();
    fl_value_append_take(args, fl_value_new_string(tag.c_str()));
    fl_value_append_take(args,
                         fl_value_new_string_sized(text.data(), text.size()));
    g_autoptr(GBytes) message =
        fl_method_codec_encode_method_call(codec_, "spellCheck", args, nullptr);
    g_autoptr(GBytes) reply =
        fl_standin_messenger_deliver(messenger_, kChannel, message);
    g_autoptr(FlMethodResponse) response =
        fl_method_codec_decode_response(codec_, reply, nullptr);
    std::vector<std::pair<int64_t, int64_t>> ranges;
    *count = -1;
    if (response == nullptr || !FL_IS_METHOD_SUCCESS_RESPONSE(response)) {
      return ranges;
    }
    FlValue* result = fl_method_success_response_get_result(
        FL_METHOD_SUCCESS_RESPONSE(response));
    if (fl_value_get_type(result) != FL_VALUE_TYPE_LIST) {
      return ranges;
    }
    *count = static_cast<int64_t>(fl_value_get_length(result));
    for (size_t i = 0; i < fl_value_get_length(result); ++i) {
      FlValue* record = fl_value_get_list_value(result, i);
      ranges.emplace_back(
          fl_value_get_int(fl_value_lookup_string(record, "startIndex")),
          fl_value_get_int(fl_value_lookup_string(record, "endIndex")));
    }
    return ranges;
  }

 private:
  FlBinaryMessenger* messenger_;
  FlMethodCodec* codec_;
};

// The text as UTF-16 offsets can address it: the GPL is ASCII, so one byte
// is one unit.
std::string Slice(const std::string& ascii_text, int64_t start, int64_t end) {
  return ascii_text.substr(static_cast<size_t>(start),
                           static_cast<size_t>(end - start));
}

const std::string& LicenseCopies() {
  static const std::string text = [] {
    const std::string license = ReadFile(kLicense);
    std::string copies;
    for (int i = 0; i < kCopies; ++i) {
      copies += license;
      copies += '\n';
    }
    return copies;
  }();
  return text;
}

// Writes en_US extended by every word en_US rejects in the GPL, found by the
// service itself over one copy.
bool WriteExtendedDictionary() {
  const std::string license = ReadFile(kLicense);
  Service service;
  int64_t count = 0;
  std::string extra;
  int extra_count = 0;
  for (const auto& [start, end] : service.Check("en_US", license, &count)) {
    extra += Slice(license, start, end) + "\n";
    ++extra_count;
  }
  if (count < 0) {
    return false;
  }
  std::string dic = ReadFile(std::string(kEnUs) + ".dic");
  const size_t first_line = dic.find('\n');
  const long words = std::atol(dic.substr(0, first_line).c_str());
  dic = std::to_string(words + extra_count) + dic.substr(first_line);
  if (!dic.empty() && dic.back() != '\n') {
    dic += '\n';
  }
  dic += extra;
  const std::string base = HomeDictionaryBase(kExtendedTag);
  g_autofree gchar* dir = g_path_get_dirname(base.c_str());
  g_mkdir_with_parents(dir, 0755);
  return g_file_set_contents((base + ".aff").c_str(),
                             ReadFile(std::string(kEnUs) + ".aff").c_str(), -1,
                             nullptr) &&
         g_file_set_contents((base + ".dic").c_str(), dic.c_str(),
                             static_cast<gssize>(dic.size()), nullptr);
}

double ThreadCpuMs() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 +
         static_cast<double>(now.tv_nsec) / 1e6;
}

// The baseline: runs of ASCII letters and apostrophes, two or more long,
// each handed to Hunspell::spell. Returns: the number of rejected words.
int64_t BareSpellLoop(Hunspell& hunspell,
                      const std::string& text,
                      int64_t* words) {
  int64_t rejected = 0;
  *words = 0;
  std::string word;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (g_ascii_isalpha(c) || c == '\'') {
      word.push_back(c);
      continue;
    }
    if (word.size() >= 2) {
      ++*words;
      rejected += hunspell.spell(word) ? 0 : 1;
    }
    word.clear();
  }
  return rejected;
}

void BM_CheckTextVsBareSpell(benchmark::State& state) {
  const std::string& text = LicenseCopies();
  Service service;
  int64_t records = 0;
  service.Check(kExtendedTag, "warm up: loads the dictionary", &records);
  const std::string base = HomeDictionaryBase(kExtendedTag);
  Hunspell hunspell((base + ".aff").c_str(), (base + ".dic").c_str());

  double check_ms = 0;
  double bare_ms = 0;
  int64_t words = 0;
  int64_t rejected = 0;
  for (auto _ : state) {
    const double start = ThreadCpuMs();
    benchmark::DoNotOptimize(service.Check(kExtendedTag, text, &records));
    const double middle = ThreadCpuMs();
    rejected = BareSpellLoop(hunspell, text, &words);
    benchmark::DoNotOptimize(rejected);
    check_ms += middle - start;
    bare_ms += ThreadCpuMs() - middle;
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["check_ms"] = check_ms / iterations;
  state.counters["bare_ms"] = bare_ms / iterations;
  state.counters["ratio"] = check_ms / bare_ms;
  state.counters["records"] = static_cast<double>(records);
  state.counters["words"] = static_cast<double>(words);
  state.counters["bare_rejected"] = static_cast<double>(rejected);
}

void CheckThroughChannel(benchmark::State& state, const char* tag) {
  const std::string& text = LicenseCopies();
  Service service;
  int64_t records = 0;
  service.Check(tag, "warm up: loads the dictionary", &records);
  for (auto _ : state) {
    benchmark::DoNotOptimize(service.Check(tag, text, &records));
  }
  state.counters["records"] = static_cast<double>(records);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(text.size()));
}

void BM_CheckText_PlainEnUs(benchmark::State& state) {
  CheckThroughChannel(state, "en_US");
}

// Encoding, delivery, the argument checks, one cache lookup and decoding a
// null reply.
void BM_ChannelRoundTripOnly(benchmark::State& state) {
  CheckThroughChannel(state, "qq_NONE");
}

// 2,000 words of the GPL that en_US accepts, every 50th turned into a word
// en_US rejects by swapping two of its inner letters (or, failing that,
// putting a "q" in).
const std::string& ColdText() {
  static const std::string text = [] {
    Hunspell hunspell((std::string(kEnUs) + ".aff").c_str(),
                      (std::string(kEnUs) + ".dic").c_str());
    const std::string license = ReadFile(kLicense);
    std::string out;
    std::string word;
    int words = 0;
    for (size_t i = 0; i < license.size() && words < 2000; ++i) {
      const char c = license[i];
      if (g_ascii_isalpha(c)) {
        word.push_back(c);
        continue;
      }
      if (word.size() >= 4 && hunspell.spell(word)) {
        ++words;
        if (words % 50 == 0) {
          std::swap(word[1], word[2]);
          if (hunspell.spell(word)) {
            word.insert(1, "q");
          }
        }
        out += word + " ";
      }
      word.clear();
    }
    return out;
  }();
  return text;
}

void ColdCheck(benchmark::State& state, const std::string& text) {
  int64_t records = 0;
  for (auto _ : state) {
    auto service = std::make_unique<Service>();
    benchmark::DoNotOptimize(service->Check("en_US", text, &records));
    // Dropping the registration frees the dictionary; not part of the check.
    state.PauseTiming();
    service.reset();
    state.ResumeTiming();
  }
  state.counters["records"] = static_cast<double>(records);
}

void BM_ColdCheck(benchmark::State& state) {
  ColdCheck(state, ColdText());
}

// The share of loading en_US in a cold check.
void BM_ColdCheck_EmptyText(benchmark::State& state) {
  ColdCheck(state, "");
}

BENCHMARK(BM_CheckTextVsBareSpell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelRoundTripOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckText_PlainEnUs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ColdCheck)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ColdCheck_EmptyText)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  // GLib reads HOME once, on first use; nothing has asked yet.
  char home[] = "/tmp/spell-check-bench-XXXXXX";
  if (mkdtemp(home) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  setenv("HOME", home, 1);
  if (!WriteExtendedDictionary()) {
    std::fprintf(stderr, "cannot build the extended dictionary from %s.*\n",
                 kEnUs);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const std::string base = HomeDictionaryBase(kExtendedTag);
  g_remove((base + ".aff").c_str());
  g_remove((base + ".dic").c_str());
  for (const char* dir :
       {"/.local/share/hunspell", "/.local/share", "/.local", ""}) {
    g_rmdir((std::string(home) + dir).c_str());
  }
  return 0;
}
