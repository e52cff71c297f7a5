// The spell-check service behind the method channel "tessaloom/spell_check".
//
// "availableLanguages" lists the Hunspell dictionaries (an .aff and a .dic
// file with one base name) found in the dictionary search path;
// "spellCheck" resolves a language tag to a dictionary, loads it once and
// keeps it, and answers with the range of every misspelled word, counted in
// UTF-16 code units of the text as sent, and up to five suggestions.
//
// The file keeps three concerns apart, in this order: finding words in a
// text (pure, no Hunspell), testing one word against a dictionary, and the
// channel with the dictionary search path and cache. Everything runs on the
// GTK main thread, inside the method-call handler, and answers before it
// returns. Only the registration entry point is visible outside this file.

#include "spell_check/spell_check_plugin.h"

#include <unistd.h>
#include <hunspell.hxx>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kChannelName[] = "tessaloom/spell_check";
constexpr char kAvailableLanguagesMethod[] = "availableLanguages";
constexpr char kSpellCheckMethod[] = "spellCheck";
constexpr char kInvalidArgsCode[] = "INVALID_ARGS";
constexpr char kInvalidArgsMessage[] = "Expected [languageTag, text]";

// One reply carries at most this many misspelling records, and each record at
// most this many suggestions.
constexpr size_t kMaxRecords = 512;
constexpr size_t kMaxSuggestions = 5;
// Words of fewer characters (code points) are never tested.
constexpr size_t kMinWordChars = 2;

// ---------------------------------------------------------------------------
// Finding words in a text.
//
// Pure: a NUL-terminated text goes in, word records come out, each with its
// byte range and its UTF-16 range side by side. Nothing here knows Hunspell.
// ---------------------------------------------------------------------------

// What the word scan needs to know about a character.
enum class CharClass : uint8_t {
  kOther,       // punctuation, symbols, marks, and bytes that are not UTF-8
  kLetter,      // g_unichar_isalpha
  kDigit,       // g_unichar_isdigit
  kApostrophe,  // U+0027 and U+2019
  kSpace,       // g_unichar_isspace (vertical tab is not one)
};

struct DecodedChar {
  size_t bytes;     // length of the character in the text
  int utf16_width;  // 2 above U+FFFF, else 1
  CharClass klass;
};

constexpr CharClass AsciiClass(unsigned char byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')) {
    return CharClass::kLetter;
  }
  if (byte >= '0' && byte <= '9') {
    return CharClass::kDigit;
  }
  if (byte == '\'') {
    return CharClass::kApostrophe;
  }
  // Tab, line feed, form feed, carriage return and space; not vertical tab.
  if (byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' ||
      byte == ' ') {
    return CharClass::kSpace;
  }
  return CharClass::kOther;
}

struct AsciiClassTable {
  CharClass klass[128];
  constexpr AsciiClassTable() : klass() {
    for (int byte = 0; byte < 128; ++byte) {
      klass[byte] = AsciiClass(static_cast<unsigned char>(byte));
    }
  }
};

constexpr AsciiClassTable kAsciiClasses;

CharClass ClassifyCodePoint(gunichar c) {
  if (g_unichar_isspace(c)) {
    return CharClass::kSpace;
  }
  if (g_unichar_isalpha(c)) {
    return CharClass::kLetter;
  }
  if (g_unichar_isdigit(c)) {
    return CharClass::kDigit;
  }
  if (c == 0x2019) {
    return CharClass::kApostrophe;
  }
  return CharClass::kOther;
}

// Decodes the character at `p`, of which `remaining` bytes lie before the
// text's terminating NUL (at least one). A byte that does not begin a valid
// UTF-8 sequence within those bytes (a stray continuation byte, a sequence cut
// short, an overlong form, a surrogate) counts as one character of its own,
// one UTF-16 unit wide, that is neither letter, digit, apostrophe nor space:
// what a decoder's U+FFFD would be. So no read goes past the NUL and every
// word holds valid UTF-8 only.
inline DecodedChar DecodeChar(const char* p, size_t remaining) {
  const auto lead = static_cast<unsigned char>(*p);
  if (lead < 0x80) {
    // Shortcut for speed: most text is ASCII, which needs no decoding and is
    // classified from a table that agrees with GLib's character classes.
    return {1, 1, kAsciiClasses.klass[lead]};
  }
  const gunichar c =
      g_utf8_get_char_validated(p, static_cast<gssize>(remaining));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
    return {1, 1, CharClass::kOther};
  }
  return {static_cast<size_t>(g_utf8_skip[lead]), c > 0xFFFF ? 2 : 1,
          ClassifyCodePoint(c)};
}

// A word to test: where it lies in the text as sent.
struct WordSpan {
  size_t byte_start;
  size_t byte_end;  // exclusive
  int64_t utf16_start;
  int64_t utf16_end;  // exclusive
};

// Walks a text and yields the words worth testing, in text order.
//
// The text is cut into chunks, maximal runs of non-space characters. A chunk
// that contains "://" or "@", or that begins with "www." (case-sensitive), is
// a URL or an e-mail address and yields no words, though its width still
// counts. In the other chunks a word begins at a letter and takes letters,
// decimal digits, and an apostrophe (' or U+2019) only when a letter of the
// same chunk follows it; any other character ends the word and is passed
// over, as is everything before a word's first letter. A word holding a
// digit anywhere ("x1y", "abc123def") is dropped, as is a word of a single
// character, even one two UTF-16 units wide. So "3rd" yields "rd",
// "teh'" yields "teh", and "well-known" yields "well" and "known".
//
// Positions count UTF-16 code units from the start of the whole text: one for
// every character up to U+FFFF and for every byte that is not UTF-8, two above
// U+FFFF. Spaces, skipped chunks and passed-over characters all add to them.
class WordScanner {
 public:
  explicit WordScanner(const char* text)
      : text_(text), length_(std::strlen(text)) {}

  // Moves on to the next word worth testing.
  // Returns: true with `word` filled in, or false at the end of the text.
  bool Next(WordSpan* word) {
    for (;;) {
      if (chunk_end_ != kNoChunk) {
        if (NextWordInChunk(word)) {
          return true;
        }
        chunk_end_ = kNoChunk;
      }
      if (cursor_ >= length_) {
        return false;
      }
      const DecodedChar c = DecodeAt(cursor_);
      if (c.klass == CharClass::kSpace) {
        Advance(c);
        continue;
      }
      BeginChunk();
    }
  }

 private:
  static constexpr size_t kNoChunk = SIZE_MAX;

  DecodedChar DecodeAt(size_t at) const {
    return DecodeChar(text_ + at, length_ - at);
  }

  void Advance(const DecodedChar& c) {
    cursor_ += c.bytes;
    position_ += c.utf16_width;
  }

  // The cursor is on a character that is not a space: find where its chunk
  // ends, and either skip the chunk whole or open it for the word scan.
  void BeginChunk() {
    size_t end = cursor_;
    int64_t end_position = position_;
    while (end < length_) {
      const DecodedChar c = DecodeAt(end);
      if (c.klass == CharClass::kSpace) {
        break;
      }
      end += c.bytes;
      end_position += c.utf16_width;
    }
    if (IsUrlOrAddress(std::string_view(text_ + cursor_, end - cursor_))) {
      cursor_ = end;
      position_ = end_position;
      return;
    }
    chunk_end_ = end;
  }

  static bool IsUrlOrAddress(std::string_view chunk) {
    return chunk.find("://") != std::string_view::npos ||
           chunk.find('@') != std::string_view::npos ||
           chunk.compare(0, 4, "www.") == 0;
  }

  bool NextWordInChunk(WordSpan* word) {
    while (cursor_ < chunk_end_) {
      DecodedChar c = DecodeAt(cursor_);
      if (c.klass != CharClass::kLetter) {
        Advance(c);
        continue;
      }
      const size_t start = cursor_;
      const int64_t start_position = position_;
      size_t chars = 1;
      bool has_digit = false;
      Advance(c);
      while (cursor_ < chunk_end_) {
        c = DecodeAt(cursor_);
        if (c.klass == CharClass::kDigit) {
          has_digit = true;
        } else if (c.klass == CharClass::kApostrophe) {
          const size_t next = cursor_ + c.bytes;
          if (next >= chunk_end_ ||
              DecodeAt(next).klass != CharClass::kLetter) {
            break;
          }
        } else if (c.klass != CharClass::kLetter) {
          break;
        }
        Advance(c);
        ++chars;
      }
      // The character that ended the word is passed over by the next round.
      if (has_digit || chars < kMinWordChars) {
        continue;
      }
      *word = {start, cursor_, start_position, position_};
      return true;
    }
    return false;
  }

  const char* text_;
  size_t length_;  // bytes before the terminating NUL
  size_t cursor_ = 0;
  int64_t position_ = 0;
  size_t chunk_end_ = kNoChunk;  // end of the chunk being scanned, if any
};

// ---------------------------------------------------------------------------
// Testing a word against a dictionary.
// ---------------------------------------------------------------------------

// One loaded dictionary.
struct Dictionary {
  std::unique_ptr<Hunspell> hunspell;
  // Character set of the dictionary's words, as its affix file names it.
  std::string encoding;
  // Words and suggestions pass without conversion.
  bool is_utf8 = true;
};

// Converts whole strings from one character set to another, as g_convert
// does, but opens the converter once for all the words of one check: opening
// it costs more than converting a word.
class Converter {
 public:
  Converter(const char* to_charset, const char* from_charset)
      : to_charset_(to_charset), from_charset_(from_charset) {}
  ~Converter() {
    if (IsOpen()) {
      g_iconv_close(converter_);
    }
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `in` and sets `out` to the result up to its first NUL.
  // Returns: false when `in` holds a character that the target cannot hold,
  // or when the conversion between the two character sets is not supported.
  bool Convert(const std::string& in, std::string* out) {
    if (state_ == State::kUnopened) {
      converter_ = g_iconv_open(to_charset_, from_charset_);
      state_ = IsOpen() ? State::kOpen : State::kUnsupported;
    }
    if (state_ != State::kOpen) {
      return false;
    }
    // A failed conversion can leave a stateful converter mid-sequence.
    g_iconv(converter_, nullptr, nullptr, nullptr, nullptr);
    g_autofree gchar* converted =
        g_convert_with_iconv(in.data(), static_cast<gssize>(in.size()),
                             converter_, nullptr, nullptr, nullptr);
    if (converted == nullptr) {
      return false;
    }
    out->assign(converted);
    return true;
  }

 private:
  enum class State { kUnopened, kOpen, kUnsupported };

  bool IsOpen() const { return converter_ != reinterpret_cast<GIConv>(-1); }

  const char* to_charset_;
  const char* from_charset_;
  GIConv converter_ = reinterpret_cast<GIConv>(-1);
  State state_ = State::kUnopened;
};

enum class Verdict {
  kAccepted,
  kMisspelled,
  // The word cannot be put into the dictionary's character set.
  kNotTested,
};

// Tests the words of one check against one dictionary. Its buffers are
// reused from word to word.
class WordTester {
 public:
  explicit WordTester(const Dictionary& dictionary)
      : dictionary_(dictionary),
        to_dictionary_(dictionary.encoding.c_str(), "UTF-8"),
        from_dictionary_("UTF-8", dictionary.encoding.c_str()) {}

  // Tests `word` (valid UTF-8, as it stands in the text). For a misspelled
  // word, `suggestions` receives at most kMaxSuggestions replacements in
  // UTF-8, in Hunspell's order: those of Hunspell's first five that are valid
  // UTF-8 after conversion; later ones never take the place of one left out.
  Verdict Test(std::string_view word, std::vector<std::string>* suggestions) {
    NormaliseApostrophes(word);
    const std::string* candidate = &word_;
    if (!dictionary_.is_utf8) {
      if (!to_dictionary_.Convert(word_, &converted_)) {
        return Verdict::kNotTested;
      }
      candidate = &converted_;
    }
    if (dictionary_.hunspell->spell(*candidate)) {
      return Verdict::kAccepted;
    }

    suggestions->clear();
    std::vector<std::string> offered =
        dictionary_.hunspell->suggest(*candidate);
    const size_t considered = std::min(offered.size(), kMaxSuggestions);
    for (size_t i = 0; i < considered; ++i) {
      std::string& suggestion = offered[i];
      if (dictionary_.is_utf8) {
        // The channel carries UTF-8 only, and a dictionary's word list need
        // not be what its affix file claims.
        if (g_utf8_validate(suggestion.data(),
                            static_cast<gssize>(suggestion.size()), nullptr)) {
          suggestions->push_back(std::move(suggestion));
        }
      } else if (from_dictionary_.Convert(suggestion, &converted_)) {
        suggestions->push_back(converted_);
      }
    }
    return Verdict::kMisspelled;
  }

 private:
  // Copies `word` into word_ with every U+2019 replaced by "'", the
  // apostrophe that dictionaries spell their words with.
  void NormaliseApostrophes(std::string_view word) {
    static constexpr std::string_view kRightSingleQuote = "\xE2\x80\x99";
    word_.clear();
    size_t from = 0;
    for (size_t at = word.find(kRightSingleQuote); at != std::string_view::npos;
         at = word.find(kRightSingleQuote, from)) {
      word_.append(word.data() + from, at - from);
      word_.push_back('\'');
      from = at + kRightSingleQuote.size();
    }
    word_.append(word.data() + from, word.size() - from);
  }

  const Dictionary& dictionary_;
  Converter to_dictionary_;
  Converter from_dictionary_;
  std::string word_;
  std::string converted_;
};

// Returns: a new misspelling record {"startIndex", "endIndex",
// "suggestions"}, release with fl_value_unref.
FlValue* NewMisspellingRecord(const WordSpan& word,
                              const std::vector<std::string>& suggestions) {
  FlValue* record = fl_value_new_map();
  fl_value_set_string_take(record, "startIndex",
                           fl_value_new_int(word.utf16_start));
  fl_value_set_string_take(record, "endIndex",
                           fl_value_new_int(word.utf16_end));
  FlValue* list = fl_value_new_list();
  for (const std::string& suggestion : suggestions) {
    fl_value_append_take(list, fl_value_new_string(suggestion.c_str()));
  }
  fl_value_set_string_take(record, "suggestions", list);
  return record;
}

// Checks `text` (NUL-terminated, taken as UTF-8 but not trusted to be) with
// `dictionary`.
// Returns: a new list of misspelling records in text order, at most
// kMaxRecords of them; release with fl_value_unref.
FlValue* CheckText(const Dictionary& dictionary, const char* text) {
  g_autoptr(FlValue) result = fl_value_new_list();
  WordScanner scanner(text);
  WordTester tester(dictionary);
  WordSpan word;
  std::vector<std::string> suggestions;
  size_t records = 0;
  // Once the reply is full the rest of the text is not examined.
  while (records < kMaxRecords && scanner.Next(&word)) {
    const std::string_view bytes(text + word.byte_start,
                                 word.byte_end - word.byte_start);
    if (tester.Test(bytes, &suggestions) != Verdict::kMisspelled) {
      continue;
    }
    fl_value_append_take(result, NewMisspellingRecord(word, suggestions));
    ++records;
  }
  return static_cast<FlValue*>(g_steal_pointer(&result));
}

// ---------------------------------------------------------------------------
// The dictionary search path, the dictionary cache and the channel.
// ---------------------------------------------------------------------------

// The service's state: one per registration, owned by the channel's handler.
struct SpellState {
  // Keyed by the language tag exactly as received. An empty pointer is a
  // negative entry: nothing could be loaded for that tag, and it is not
  // retried.
  std::map<std::string, std::unique_ptr<Dictionary>> cache;
};

// Returns: the directories searched for dictionaries, in order: the user's,
// four system directories, and the application bundle's own. Built afresh on
// every call; the directories need not exist.
std::vector<std::string> SystemDictDirs() {
  std::vector<std::string> dirs;
  const gchar* home = g_get_home_dir();
  if (home != nullptr) {
    dirs.push_back(std::string(home) + "/.local/share/hunspell");
  }
  dirs.push_back("/usr/local/share/hunspell");
  dirs.push_back("/usr/share/hunspell");
  dirs.push_back("/usr/share/myspell/dicts");
  dirs.push_back("/usr/share/myspell");

  char exe_path[4096];
  const ssize_t length =
      readlink("/proc/self/exe", exe_path, sizeof(exe_path) - 1);
  std::string exe_dir;
  if (length > 0) {
    exe_path[length] = '\0';
    g_autofree gchar* dir = g_path_get_dirname(exe_path);
    exe_dir = dir;
  }
  dirs.push_back(exe_dir + "/data/dictionaries");
  return dirs;
}

// Returns: true when `base_path` + ".aff" and `base_path` + ".dic" are both
// regular files (or symbolic links to regular files).
bool DictPairExists(const std::string& base_path) {
  return g_file_test((base_path + ".aff").c_str(), G_FILE_TEST_IS_REGULAR) &&
         g_file_test((base_path + ".dic").c_str(), G_FILE_TEST_IS_REGULAR);
}

constexpr std::string_view kDicSuffix = ".dic";

bool EndsWithDic(std::string_view name) {
  return name.size() > kDicSuffix.size() &&
         name.compare(name.size() - kDicSuffix.size(), kDicSuffix.size(),
                      kDicSuffix) == 0;
}

// Returns: the language catalogue: every tag for which some directory of the
// search path holds a dictionary pair, once, sorted byte-wise.
std::vector<std::string> ListLanguages() {
  std::vector<std::string> tags;
  for (const std::string& dir : SystemDictDirs()) {
    GDir* listing = g_dir_open(dir.c_str(), 0, nullptr);
    if (listing == nullptr) {
      continue;
    }
    while (const gchar* name = g_dir_read_name(listing)) {
      const std::string_view entry(name);
      if (!EndsWithDic(entry)) {
        continue;
      }
      const std::string_view tag =
          entry.substr(0, entry.size() - kDicSuffix.size());
      // Tags travel as channel strings, which are UTF-8.
      if (!g_utf8_validate(tag.data(), static_cast<gssize>(tag.size()),
                           nullptr)) {
        continue;
      }
      std::string base_path = dir;
      base_path += '/';
      base_path += tag;
      if (!DictPairExists(base_path)) {
        continue;
      }
      if (std::find(tags.begin(), tags.end(), tag) == tags.end()) {
        tags.emplace_back(tag);
      }
    }
    g_dir_close(listing);
  }
  // std::string orders its bytes as unsigned values, shorter prefix first.
  std::sort(tags.begin(), tags.end());
  return tags;
}

// Finds the dictionary pair for a language tag.
//
// "-" and "_" are read alike: the tag is normalised by turning every "-" into
// "_", and its language part is what comes before the first "_". Three stages,
// each over the whole search path in order, and the first pair found wins:
//   1. a pair named after the normalised tag ("en-US" finds en_US);
//   2. a pair named after the language part ("en_AU" finds en);
//   3. the first regional variant of the language part: the first directory
//      that holds a complete pair whose name begins with the language part
//      and "_", and in it the first such pair in listing order ("en" finds
//      en_GB or en_US, whichever the listing gives first).
// So a whole-tag pair anywhere beats a language pair in an earlier directory,
// and a language pair anywhere beats every variant. Names are compared byte
// for byte, without case folding.
//
// A tag holding "/" resolves to nothing: a tag comes from outside and must
// not reach files outside the search path ("../../tmp/x").
// Returns: the base path of the pair (without ".aff"/".dic"), or nothing.
std::optional<std::string> ResolveBasePath(const std::string& tag) {
  if (tag.find('/') != std::string::npos) {
    return std::nullopt;
  }
  std::string normalised = tag;
  std::replace(normalised.begin(), normalised.end(), '-', '_');
  const std::string language = normalised.substr(0, normalised.find('_'));

  for (const std::string_view name :
       {std::string_view(normalised), std::string_view(language)}) {
    for (const std::string& dir : SystemDictDirs()) {
      std::string base_path = dir;
      base_path += '/';
      base_path += name;
      if (DictPairExists(base_path)) {
        return base_path;
      }
    }
  }

  const std::string variant_prefix = language + "_";
  for (const std::string& dir : SystemDictDirs()) {
    GDir* listing = g_dir_open(dir.c_str(), 0, nullptr);
    if (listing == nullptr) {
      continue;
    }
    std::optional<std::string> found;
    while (const gchar* name = g_dir_read_name(listing)) {
      const std::string_view entry(name);
      if (!EndsWithDic(entry) ||
          entry.compare(0, variant_prefix.size(), variant_prefix) != 0) {
        continue;
      }
      std::string base_path = dir;
      base_path += '/';
      base_path += entry.substr(0, entry.size() - kDicSuffix.size());
      if (DictPairExists(base_path)) {
        found = std::move(base_path);
        break;
      }
    }
    g_dir_close(listing);
    if (found) {
      return found;
    }
  }
  return std::nullopt;
}

std::unique_ptr<Dictionary> LoadDictionary(const std::string& base_path) {
  auto dictionary = std::make_unique<Dictionary>();
  dictionary->hunspell = std::make_unique<Hunspell>(
      (base_path + ".aff").c_str(), (base_path + ".dic").c_str());
  const char* encoding = dictionary->hunspell->get_dic_encoding();
  dictionary->encoding = encoding != nullptr ? encoding : "UTF-8";
  dictionary->is_utf8 =
      g_ascii_strcasecmp(dictionary->encoding.c_str(), "UTF-8") == 0 ||
      g_ascii_strcasecmp(dictionary->encoding.c_str(), "UTF8") == 0;
  return dictionary;
}

// Returns: the dictionary for `tag`, borrowed from the cache and valid until
// the state is freed, or null when no pair exists for it. The first request
// for a tag decides for good, found or not.
const Dictionary* GetDict(SpellState* state, const char* tag) {
  const auto cached = state->cache.find(tag);
  if (cached != state->cache.end()) {
    return cached->second.get();
  }
  std::unique_ptr<Dictionary> dictionary;
  if (std::optional<std::string> base_path = ResolveBasePath(tag)) {
    dictionary = LoadDictionary(*base_path);
  }
  const Dictionary* result = dictionary.get();
  state->cache.emplace(tag, std::move(dictionary));
  return result;
}

// Sends `response`; a reply that cannot be sent is logged, not retried.
void Respond(FlMethodCall* call, FlMethodResponse* response) {
  g_autoptr(GError) error = nullptr;
  if (!fl_method_call_respond(call, response, &error)) {
    g_log(nullptr, G_LOG_LEVEL_WARNING,
          "Failed to respond to spell check call: %s",
          error != nullptr ? error->message : "unknown error");
  }
}

// Returns: a new response, release with g_object_unref.
FlMethodResponse* AnswerAvailableLanguages() {
  g_autoptr(FlValue) list = fl_value_new_list();
  for (const std::string& tag : ListLanguages()) {
    fl_value_append_take(list, fl_value_new_string(tag.c_str()));
  }
  return FL_METHOD_RESPONSE(fl_method_success_response_new(list));
}

bool IsString(FlValue* value) {
  return fl_value_get_type(value) == FL_VALUE_TYPE_STRING;
}

// Answers ["languageTag", "text", ...]: null when no dictionary exists for
// the tag, else the list of misspelling records.
// Returns: a new response, release with g_object_unref.
FlMethodResponse* AnswerSpellCheck(SpellState* state, FlValue* args) {
  if (args == nullptr || fl_value_get_type(args) != FL_VALUE_TYPE_LIST ||
      fl_value_get_length(args) < 2 ||
      !IsString(fl_value_get_list_value(args, 0)) ||
      !IsString(fl_value_get_list_value(args, 1))) {
    return FL_METHOD_RESPONSE(fl_method_error_response_new(
        kInvalidArgsCode, kInvalidArgsMessage, nullptr));
  }
  const gchar* tag = fl_value_get_string(fl_value_get_list_value(args, 0));
  const gchar* text = fl_value_get_string(fl_value_get_list_value(args, 1));

  // The dictionary is resolved, and loaded, whatever the text.
  const Dictionary* dictionary = GetDict(state, tag);
  g_autoptr(FlValue) result = dictionary != nullptr
                                  ? CheckText(*dictionary, text)
                                  : fl_value_new_null();
  return FL_METHOD_RESPONSE(fl_method_success_response_new(result));
}

void HandleMethodCall(FlMethodChannel* /*channel*/,
                      FlMethodCall* method_call,
                      gpointer user_data) {
  auto* state = static_cast<SpellState*>(user_data);
  const gchar* method = fl_method_call_get_name(method_call);
  g_autoptr(FlMethodResponse) response = nullptr;
  if (g_strcmp0(method, kAvailableLanguagesMethod) == 0) {
    response = AnswerAvailableLanguages();
  } else if (g_strcmp0(method, kSpellCheckMethod) == 0) {
    response = AnswerSpellCheck(state, fl_method_call_get_args(method_call));
  } else {
    response = FL_METHOD_RESPONSE(fl_method_not_implemented_response_new());
  }
  Respond(method_call, response);
}

// The handler's destroy notifier: frees the state with every dictionary.
void FreeState(gpointer user_data) {
  std::unique_ptr<SpellState> state(static_cast<SpellState*>(user_data));
}

}  // namespace

void spell_check_plugin_register_with_registrar(FlPluginRegistrar* registrar) {
  g_autoptr(FlStandardMethodCodec) codec = fl_standard_method_codec_new();
  FlBinaryMessenger* messenger = fl_plugin_registrar_get_messenger(registrar);
  g_autoptr(FlMethodChannel) channel =
      fl_method_channel_new(messenger, kChannelName, FL_METHOD_CODEC(codec));
  auto state = std::make_unique<SpellState>();
  fl_method_channel_set_method_call_handler(channel, HandleMethodCall,
                                            state.release(), FreeState);
  // The registrar holds the channel from here on.
  g_object_set_data_full(G_OBJECT(registrar), kChannelName,
                         g_steal_pointer(&channel), g_object_unref);
}
