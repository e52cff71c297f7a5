// What the channel itself costs, beside the checks. Reply size: encoding and
// decoding a reply of 512 records with five suggestions each, against a
// memcpy of the same bytes. Catalogue: "availableLanguages" with 200
// dictionary pairs in the user's directory, against a bare listing of the
// same six directories.
#include <benchmark/benchmark.h>
#include <flutter_linux/flutter_linux.h>
#include <glib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "figures.h"
#include "spell_check/dictionaries/dictionary_search.h"
#include "spell_check/spell_check_channel.h"
#include "spell_check_bench_support.h"

namespace spell_check_bench {

namespace channel = spell_check::channel;

// ---------------------------------------------------------------------------
// 3. Reply size
// ---------------------------------------------------------------------------

void BM_ReplySize(benchmark::State& state) {
  // The reply is built once, before timing, so the loop prices only encoding and decoding.
  g_autoptr(FlValue) records = fl_value_new_list();
  for (size_t i = 0; i < channel::kMaxRecords; ++i) {
    FlValue* record = fl_value_new_map();
    // Spans sit 9 apart and are 7 long: record 2 covers 18 to 25.
    const auto start = static_cast<int64_t>(i * 9);
    fl_value_set_string_take(record, channel::kStartIndex,
                             fl_value_new_int(start));
    fl_value_set_string_take(record, channel::kEndIndex,
                             fl_value_new_int(start + 7));
    FlValue* suggestions = fl_value_new_list();
    for (const char* suggestion :
         {"received", "receiver", "relieved", "receives", "deceived"}) {
      fl_value_append_take(suggestions, fl_value_new_string(suggestion));
    }
    fl_value_set_string_take(record, channel::kSuggestions, suggestions);
    fl_value_append_take(records, record);
  }
  g_autoptr(FlMethodCodec) codec =
      FL_METHOD_CODEC(fl_standard_method_codec_new());
  // Encoded once, untimed, only to learn the byte count the memcpy baseline copies.
  g_autoptr(GBytes) sample =
      fl_method_codec_encode_success_envelope(codec, records, nullptr);
  const size_t size = g_bytes_get_size(sample);
  // The bytes' content does not matter to memcpy; only their count has to match the encoded reply.
  std::vector<char> from(size, 'x');
  std::vector<char> to(size);

  constexpr int kBatch = 20;
  double codec_ms = 0;
  double copy_ms = 0;
  for (auto _ : state) {
    double start = ProcessCpuMs();
    for (int i = 0; i < kBatch; ++i) {
      g_autoptr(GBytes) encoded =
          fl_method_codec_encode_success_envelope(codec, records, nullptr);
      g_autoptr(FlMethodResponse) decoded =
          fl_method_codec_decode_response(codec, encoded, nullptr);
      // Keeps the decoded response in use, so the compiler cannot drop the encode and decode work.
      benchmark::DoNotOptimize(decoded);
    }
    double end = ProcessCpuMs();
    codec_ms += end - start;
    start = ProcessCpuMs();
    for (int i = 0; i < kBatch; ++i) {
      std::memcpy(to.data(), from.data(), size);
      benchmark::DoNotOptimize(to.data());
      // Makes the copied bytes count as observed, so the memcpy is not removed as a dead store.
      benchmark::ClobberMemory();
    }
    end = ProcessCpuMs();
    copy_ms += end - start;
  }
  // Each iteration runs kBatch of each operation, so 3 iterations give 60 calls to divide the
  // totals by.
  const double n = static_cast<double>(state.iterations()) * kBatch;
  ReportFigure("reply of " + std::to_string(channel::kMaxRecords) +
                   " records x " + std::to_string(channel::kMaxSuggestions) +
                   " suggestions, encode and decode / memcpy of its bytes",
               codec_ms / copy_ms,
               std::to_string(size) + " bytes; encode and decode " +
                   Ms(codec_ms / n) + ", memcpy " + Ms(copy_ms / n));
}

// ---------------------------------------------------------------------------
// 4. Catalogue
// ---------------------------------------------------------------------------

namespace {

// The floor for the catalogue: every entry of each directory is counted, names unchecked, and
// directories that cannot be opened are skipped.
int64_t BareListing(const std::vector<std::string>& dirs) {
  int64_t entries = 0;
  for (const std::string& dir : dirs) {
    GDir* listing = g_dir_open(dir.c_str(), 0, nullptr);
    if (listing == nullptr) {
      continue;
    }
    while (g_dir_read_name(listing) != nullptr) {
      ++entries;
    }
    g_dir_close(listing);
  }
  return entries;
}

}  // namespace

void BM_Catalogue(benchmark::State& state) {
  Service service;
  // The six directories the service searches, as it builds them.
  const std::vector<std::string> dirs = spell_check::SystemDictDirs();
  double catalogue_ms = 0;
  double listing_ms = 0;
  // Overwritten on every iteration, so the detail reports the last pass's counts.
  int64_t tags = 0;
  int64_t entries = 0;
  for (auto _ : state) {
    double start = ProcessCpuMs();
    // Timed alone between two clock reads, with the listing timed right after, so both halves see
    // the same load.
    tags = service.AvailableLanguages();
    double end = ProcessCpuMs();
    catalogue_ms += end - start;
    start = ProcessCpuMs();
    entries = BareListing(dirs);
    end = ProcessCpuMs();
    listing_ms += end - start;
  }
  // Per-call costs divide each total by the iteration count; the ratio is taken from the totals.
  const auto n = static_cast<double>(state.iterations());
  ReportFigure("catalogue with 200 pairs / bare listing of the directories",
               catalogue_ms / listing_ms,
               std::to_string(tags) + " tags from " + std::to_string(entries) +
                   " entries; catalogue " + Ms(catalogue_ms / n) +
                   ", listing " + Ms(listing_ms / n));
}

}  // namespace spell_check_bench
