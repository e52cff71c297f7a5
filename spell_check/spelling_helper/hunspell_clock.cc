// The helper's own clock(): Hunspell's time limits made work limits.
//
// libhunspell bounds its searches by the process's processor time, read
// with clock(), so how far a search got depended on how fast the processor
// ran at that moment: under load the same word got fewer suggestions (or
// none), and a long compound could be rejected. The helper executable
// defines clock() and exports it (see CMakeLists.txt), so the dynamic
// linker binds libhunspell's clock@GLIBC reference here, and the clock
// answers with the work Hunspell has done, counted, so every limit is a
// fixed amount of work and a word gets the same answer on any machine and
// under any load. Nothing else in the helper reads clock(); this one makes
// no system call, which the lockdown's filters would have to allow.
//
// Where libhunspell 1.7.1 reads the clock (CLOCKS_PER_SEC is 1,000,000):
// - Hunspell::suggest reads it at the start and after each of its phases
//   (a SuggestMgr::suggest pass for each case form, the n-gram search, each
//   dotted or dashed part), and returns what it has found once the clock is
//   more than CLOCKS_PER_SEC / 4 past the start.
// - SuggestMgr::suggest reads it at the start of each of its two passes
//   (simple words, then compounds) and after each kind of edit (replacement
//   table, map, swap, keyboard, extra, forgotten, moved, bad and doubled
//   characters, two words), and ends the pass once the clock is more than
//   CLOCKS_PER_SEC / 10 past its start.
// - SuggestMgr::checkword reads it at every 100th candidate of the map,
//   bad and forgotten character edits, and rejects every later candidate of
//   that edit once the clock is more than CLOCKS_PER_SEC / 20 past the
//   edit's start. The extra character edit passes it no timer: nothing
//   inside it reads the clock.
// - AffixMgr::compound_check (and compound_check_morph) reads it at a
//   word's first part and at every further part tried, and fails the whole
//   compound once the clock is more than CLOCKS_PER_SEC / 20 past the first
//   part. spell() makes this check, so it bounds verdicts too.
// The reads of all of them advance one clock: a compound check made for a
// candidate counts against the edit that made the candidate, and so on up.
// The n-gram search reads no clock inside: only Hunspell::suggest's limit,
// after it, sees what it cost.
//
// What the clock counts. A read's worth of work differs by dictionary by a
// factor of fifty (15 to 180 us for en_US, de_DE and es_ES; 700 to 900 us
// in fr_FR's simple-word pass, where the MAP table's letter classes make
// millions of candidates, each meeting 5,224 suffix rules), so counting
// reads alone either hurried English and German or let French run to
// seconds a word. libhunspell hides its own classes, but its inner loops
// call four functions through its procedure linkage table: the two
// std::binary_search instances behind its flag tests, and
// std::string::_M_append and resize, with which it builds candidates and
// stems. CountHunspellsWork points libhunspell's own slots for them at
// counters (not exported interposers, which would count libstdc++'s calls
// too), and the clock is
//   reads x kReadPs + sum over the four of calls x their weight,
// in picoseconds of a quiet core, reported in microseconds. The weights
// were fitted by least squares over the intervals between clock reads of
// Hunspell on a quiet core, for misspellings of fr_FR, de_DE, es_ES and
// en_US (bench/work_clock, which fits them again when the library
// changes): the clock's prediction over a quiet core's time per word is
// within the table in bench/work_clock/README.md for each language. So the
// limits come to what they were written for on a quiet core: a quarter of a
// second for a suggestion, a tenth for a pass, a twentieth for an edit or a
// compound, for every language.
//
// Where the library reaches one of the four some other way (a build that
// inlines them), the clock falls back to a fixed step of kFixedStepUs a
// read, and a test fails, so that a new library is seen at once. Hunspell
// 1.7.3 reads std::chrono::steady_clock::now() instead of clock(), which
// would leave it on the real time, bound to no clock of ours: the plan
// names which clock the library reads, so that counting moves to that
// function's slot by patching it as this one is, and until then the test
// of the plan fails.

#include "spell_check/spelling_helper/hunspell_clock.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace spelling_helper {

const std::array<const char*, kWorkKinds> kWorkSymbols = {
    "_ZSt13binary_searchIPttEbT_S1_RKT0_",
    "_ZSt13binary_searchIPKttEbT_S2_RKT0_",
    "_ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9_M_appendEPKcm",
    "_ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6resizeEmc",
};
const char kClockSymbol[] = "clock";
const char kSteadyClockSymbol[] = "_ZNSt6chrono3_V212steady_clock3nowEv";

namespace {

// What each counted call and each read stands for, in picoseconds of a
// quiet core (see above and bench/work_clock): each call's weight is its
// own cost and that of the work that goes with it (a flag test on a word's
// flags comes with the hash lookup that found the word; an append with the
// candidate or stem it builds), and a read's is the work between two
// checkpoints that no counted call shows. The mean of three fits.
constexpr std::array<uint64_t, kWorkKinds> kWorkPs = {
    145000,  // a flag test on a word's flags
    13400,   // a flag test on an affix's flags
    110000,  // an append to a string
    14600,   // a resize of a string
};
constexpr uint64_t kReadPs = 4160000;

// The fallback: each read a fixed step. A test's hurried helper defines
// TESSALOOM_HELPER_CLOCK_STEP to make every read that step, whatever can be
// counted.
#if defined(TESSALOOM_HELPER_CLOCK_STEP)
constexpr bool kAlwaysFixedStep = true;
constexpr clock_t kFixedStepUs = TESSALOOM_HELPER_CLOCK_STEP;
#else
constexpr bool kAlwaysFixedStep = false;
constexpr clock_t kFixedStepUs = 30;
#endif

// The helper answers on one thread. Relaxed loads and stores rather than
// read-modify-writes, since a counter sits in Hunspell's inner loops: a
// process that runs Hunspell on several threads at once shares the counts,
// and its clock is not the same from run to run anyway.
std::array<std::atomic<uint64_t>, kWorkKinds> calls{};
std::atomic<uint64_t> reads{0};
std::atomic<bool> counting_work{false};
std::atomic<ReadObserver> observer{nullptr};
// A benchmark's helper built with TESSALOOM_HELPER_LIBRARY_CLOCK answers
// with the C library's clock, as Hunspell runs without this one.
#if defined(TESSALOOM_HELPER_LIBRARY_CLOCK)
std::atomic<ClockAnswer> answer{ClockAnswer::kLibrary};
#else
std::atomic<ClockAnswer> answer{ClockAnswer::kCounted};
#endif

inline void Count(Work kind) {
  std::atomic<uint64_t>& count = calls[Index(kind)];
  count.store(count.load(std::memory_order_relaxed) + 1,
              std::memory_order_relaxed);
}

// The functions the counters pass on to, as the dynamic linker would have
// bound them, and the counters themselves. A member function is called with
// its object first.
using FlagTest = bool (*)(unsigned short*, unsigned short*,
                          const unsigned short&);
using ConstFlagTest = bool (*)(const unsigned short*, const unsigned short*,
                               const unsigned short&);
using Append = void* (*)(void*, const char*, size_t);
using Resize = void (*)(void*, size_t, char);
FlagTest flag_test = nullptr;
ConstFlagTest const_flag_test = nullptr;
Append append = nullptr;
Resize resize = nullptr;

bool CountedFlagTest(unsigned short* first,
                     unsigned short* last,
                     const unsigned short& flag) {
  Count(Work::kFlagTest);
  return flag_test(first, last, flag);
}
bool CountedConstFlagTest(const unsigned short* first,
                          const unsigned short* last,
                          const unsigned short& flag) {
  Count(Work::kConstFlagTest);
  return const_flag_test(first, last, flag);
}
void* CountedAppend(void* string, const char* bytes, size_t size) {
  Count(Work::kAppend);
  return append(string, bytes, size);
}
void CountedResize(void* string, size_t size, char fill) {
  Count(Work::kResize);
  resize(string, size, fill);
}

const std::array<void*, kWorkKinds> kCounters = {
    reinterpret_cast<void*>(&CountedFlagTest),
    reinterpret_cast<void*>(&CountedConstFlagTest),
    reinterpret_cast<void*>(&CountedAppend),
    reinterpret_cast<void*>(&CountedResize),
};

// --- libhunspell's slots ----------------------------------------------------

// A relocation that fills a slot the library calls or loads a function
// from.
bool IsSlotRelocation(uint32_t type) {
#if defined(__x86_64__)
  return type == R_X86_64_JUMP_SLOT || type == R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
  return type == R_AARCH64_JUMP_SLOT || type == R_AARCH64_GLOB_DAT;
#else
  (void)type;
  return false;
#endif
}

struct Slot {
  std::string symbol;
  uintptr_t address;
};

// What a loaded libhunspell's dynamic section says of its relocations.
struct Library {
  bool found = false;
  uintptr_t base = 0;
  // Where the loader made pages read-only once relocated.
  uintptr_t relro_start = 0;
  uintptr_t relro_end = 0;
  std::vector<Slot> slots;
};

// The dynamic section's addresses, which the loader has relocated in place
// on most machines and not on some.
uintptr_t Address(uintptr_t base, ElfW(Addr) value) {
  return value >= base ? value : base + value;
}

void ReadRelocations(uintptr_t base,
                     const ElfW(Rela) * relocations,
                     size_t bytes,
                     const ElfW(Sym) * symbols,
                     const char* names,
                     size_t names_size,
                     std::vector<Slot>* slots) {
  if (relocations == nullptr) {
    return;
  }
  for (size_t i = 0; i < bytes / sizeof(ElfW(Rela)); ++i) {
    const ElfW(Rela)& relocation = relocations[i];
    if (!IsSlotRelocation(ELF64_R_TYPE(relocation.r_info))) {
      continue;
    }
    const size_t name = symbols[ELF64_R_SYM(relocation.r_info)].st_name;
    if (name >= names_size) {
      continue;
    }
    slots->push_back({names + name, base + relocation.r_offset});
  }
}

bool IsHunspell(const char* path) {
  const char* slash = path != nullptr ? strrchr(path, '/') : nullptr;
  const char* file = slash != nullptr ? slash + 1 : path;
  return file != nullptr && strncmp(file, "libhunspell", 11) == 0;
}

// Where the library's dynamic section is, and which of its pages the loader
// sealed once relocated.
const ElfW(Dyn) * ReadSegments(const dl_phdr_info& info, Library* library) {
  const ElfW(Dyn)* dynamic = nullptr;
  for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info.dlpi_phdr[i];
    if (header.p_type == PT_DYNAMIC) {
      dynamic =
          reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + header.p_vaddr);
    } else if (header.p_type == PT_GNU_RELRO) {
      library->relro_start = info.dlpi_addr + header.p_vaddr;
      library->relro_end = library->relro_start + header.p_memsz;
    }
  }
  return dynamic;
}

// The tables of the dynamic section that name the slots.
struct DynamicTables {
  const ElfW(Sym) * symbols = nullptr;
  const char* names = nullptr;
  size_t names_size = 0;
  const ElfW(Rela) * plt = nullptr;
  size_t plt_bytes = 0;
  bool plt_is_rela = true;
  const ElfW(Rela) * other = nullptr;
  size_t other_bytes = 0;
};

DynamicTables ReadDynamic(uintptr_t base, const ElfW(Dyn) * dynamic) {
  DynamicTables tables;
  for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
    const uintptr_t address = Address(base, entry->d_un.d_ptr);
    switch (entry->d_tag) {
      case DT_SYMTAB:
        tables.symbols = reinterpret_cast<const ElfW(Sym)*>(address);
        break;
      case DT_STRTAB:
        tables.names = reinterpret_cast<const char*>(address);
        break;
      case DT_STRSZ:
        tables.names_size = entry->d_un.d_val;
        break;
      case DT_JMPREL:
        tables.plt = reinterpret_cast<const ElfW(Rela)*>(address);
        break;
      case DT_PLTRELSZ:
        tables.plt_bytes = entry->d_un.d_val;
        break;
      case DT_PLTREL:
        tables.plt_is_rela = entry->d_un.d_val == DT_RELA;
        break;
      case DT_RELA:
        tables.other = reinterpret_cast<const ElfW(Rela)*>(address);
        break;
      case DT_RELASZ:
        tables.other_bytes = entry->d_un.d_val;
        break;
      default:
        break;
    }
  }
  return tables;
}

int ReadLibrary(dl_phdr_info* info, size_t, void* data) {
  if (!IsHunspell(info->dlpi_name)) {
    return 0;
  }
  Library* library = static_cast<Library*>(data);
  library->found = true;
  library->base = info->dlpi_addr;
  const ElfW(Dyn)* dynamic = ReadSegments(*info, library);
  if (dynamic == nullptr) {
    return 1;
  }
  const DynamicTables tables = ReadDynamic(library->base, dynamic);
  if (tables.symbols == nullptr || tables.names == nullptr ||
      !tables.plt_is_rela) {
    return 1;
  }
  ReadRelocations(library->base, tables.plt, tables.plt_bytes, tables.symbols,
                  tables.names, tables.names_size, &library->slots);
  ReadRelocations(library->base, tables.other, tables.other_bytes,
                  tables.symbols, tables.names, tables.names_size,
                  &library->slots);
  return 1;
}

Library LoadedHunspell() {
  Library library;
  dl_iterate_phdr(&ReadLibrary, &library);
  return library;
}

// Writes `value` into the slot at `address`, making its page writable for
// the write and read-only again where the loader had sealed it.
bool WriteSlot(const Library& library, uintptr_t address, void* value) {
  const bool sealed =
      address >= library.relro_start && address < library.relro_end;
  const auto page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  void* page = reinterpret_cast<void*>(address & ~(page_size - 1));
  if (sealed && mprotect(page, page_size, PROT_READ | PROT_WRITE) != 0) {
    return false;
  }
  memcpy(reinterpret_cast<void*>(address), &value, sizeof(value));
  return !sealed || mprotect(page, page_size, PROT_READ) == 0;
}

std::vector<std::string> SlotSymbols(const Library& library) {
  std::vector<std::string> names;
  for (const Slot& slot : library.slots) {
    names.push_back(slot.symbol);
  }
  return names;
}

ClockPlan Install() {
  const Library library = LoadedHunspell();
  ClockPlan plan = PlanWorkClock(SlotSymbols(library));
  if (kAlwaysFixedStep && plan.count == ClockCount::kWork) {
    plan.count = ClockCount::kFixedStep;
  }
  if (plan.count != ClockCount::kWork) {
    return plan;
  }
  // What the dynamic linker binds these names to, before any slot points
  // at a counter: the counters pass each call on there.
  std::array<void*, kWorkKinds> originals{};
  for (size_t kind = 0; kind < kWorkKinds; ++kind) {
    originals[kind] = dlsym(RTLD_DEFAULT, kWorkSymbols[kind]);
    if (originals[kind] == nullptr) {
      plan.count = ClockCount::kFixedStep;
      return plan;
    }
  }
  flag_test = reinterpret_cast<FlagTest>(originals[0]);
  const_flag_test = reinterpret_cast<ConstFlagTest>(originals[1]);
  append = reinterpret_cast<Append>(originals[2]);
  resize = reinterpret_cast<Resize>(originals[3]);
  // The clock's own slot too, so that a program that does not export
  // clock() (a test's, a tool's) counts the same way.
  for (const Slot& slot : library.slots) {
    void* value = slot.symbol == kClockSymbol
                      ? reinterpret_cast<void*>(&clock)
                      : nullptr;
    for (size_t kind = 0; kind < kWorkKinds; ++kind) {
      if (slot.symbol == kWorkSymbols[kind]) {
        value = kCounters[kind];
      }
    }
    if (value != nullptr && !WriteSlot(library, slot.address, value)) {
      // Some calls may count already; the clock does not follow them.
      plan.count = ClockCount::kFixedStep;
      return plan;
    }
  }
  counting_work.store(true, std::memory_order_relaxed);
  return plan;
}

clock_t LibraryProcessorTime() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<clock_t>(now.tv_sec) * CLOCKS_PER_SEC +
         static_cast<clock_t>(now.tv_nsec / (1000000000 / CLOCKS_PER_SEC));
}

}  // namespace

ClockPlan PlanWorkClock(const std::vector<std::string>& slot_symbols) {
  ClockPlan plan;
  bool reads_clock = false;
  bool reads_steady_clock = false;
  for (const std::string& symbol : slot_symbols) {
    reads_clock = reads_clock || symbol == kClockSymbol;
    reads_steady_clock = reads_steady_clock || symbol == kSteadyClockSymbol;
    for (size_t kind = 0; kind < kWorkKinds; ++kind) {
      plan.slots[kind] = plan.slots[kind] || symbol == kWorkSymbols[kind];
    }
  }
  plan.clock = reads_clock          ? LibraryClock::kClock
               : reads_steady_clock ? LibraryClock::kSteadyClock
                                    : LibraryClock::kNone;
  bool every_slot = true;
  for (bool slot : plan.slots) {
    every_slot = every_slot && slot;
  }
  plan.count = plan.clock != LibraryClock::kClock ? ClockCount::kNotRead
               : every_slot                       ? ClockCount::kWork
                                                  : ClockCount::kFixedStep;
  return plan;
}

std::vector<std::string> HunspellSlotSymbols() {
  return SlotSymbols(LoadedHunspell());
}

ClockPlan CountHunspellsWork() {
  static const ClockPlan plan = Install();
  return plan;
}

WorkCounts ReadWorkCounts() {
  WorkCounts counts;
  for (size_t kind = 0; kind < kWorkKinds; ++kind) {
    counts.calls[kind] = calls[kind].load(std::memory_order_relaxed);
  }
  counts.reads = reads.load(std::memory_order_relaxed);
  return counts;
}

void ObserveReads(ReadObserver read_observer) {
  observer.store(read_observer, std::memory_order_relaxed);
}

void AnswerWith(ClockAnswer clock_answer) {
  answer.store(clock_answer, std::memory_order_relaxed);
}

uint64_t WorkPicoseconds(const WorkCounts& counts) {
  uint64_t total = counts.reads * kReadPs;
  for (size_t kind = 0; kind < kWorkKinds; ++kind) {
    total += counts.calls[kind] * kWorkPs[kind];
  }
  return total;
}

}  // namespace spelling_helper

using spelling_helper::ClockAnswer;

extern "C" __attribute__((visibility("default"))) clock_t clock() noexcept {
  namespace helper = spelling_helper;
  helper::reads.store(helper::reads.load(std::memory_order_relaxed) + 1,
                      std::memory_order_relaxed);
  const helper::ReadObserver read_observer =
      helper::observer.load(std::memory_order_relaxed);
  if (read_observer != nullptr) {
    read_observer(helper::ReadWorkCounts());
  }
  if (helper::answer.load(std::memory_order_relaxed) == ClockAnswer::kLibrary) {
    return helper::LibraryProcessorTime();
  }
  if (!helper::counting_work.load(std::memory_order_relaxed)) {
    return static_cast<clock_t>(
        helper::reads.load(std::memory_order_relaxed) * helper::kFixedStepUs);
  }
  return static_cast<clock_t>(
      helper::WorkPicoseconds(helper::ReadWorkCounts()) / 1000000);
}
