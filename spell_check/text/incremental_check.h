// Checks of texts that follow one another for one language tag.
//
// The Dart side sends the whole text after every edit. So, for a few tags,
// the service keeps the last text it checked and what that check found, and
// when the next text for the tag differs from it in one place, it checks
// again only the chunks around that place: the records before stay, those
// after move by what the edit added or took away, and words that the reply
// limit kept out of the last check are checked when room opens for them.
// Every reply is exactly the one a check of the whole text (CheckText)
// gives; any other request is such a check.
//
// Plain data: owned by the service's state and used only on the thread that
// runs its checks (the service's worker), like the dictionaries. A check
// blocks while the dictionary's helpers test and suggest words.
#ifndef SPELL_CHECK_TEXT_INCREMENTAL_CHECK_H_
#define SPELL_CHECK_TEXT_INCREMENTAL_CHECK_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "spell_check/dictionaries/dictionary.h"
#include "spell_check/text/text_check.h"

namespace spell_check {

class RecentChecks {
 public:
  // What is kept: the last check of at most this many tags, whose texts
  // hold at most this many bytes together (a longer text is not kept).
  static constexpr size_t kMaxTags = 4;
  static constexpr size_t kMaxBytes = 64 * 1024 * 1024;

  RecentChecks();
  ~RecentChecks();
  RecentChecks(const RecentChecks&) = delete;
  RecentChecks& operator=(const RecentChecks&) = delete;

  // Checks `text` for `tag` with `dictionary`, the dictionary the tag
  // resolves to. The text is its bytes up to the first NUL, if any, and is
  // followed by a NUL at text.size(); it is taken as UTF-8 but not trusted
  // to be. Words are tested in the batches that CheckText describes, and no
  // word beyond the reply's last record is ever tested.
  // Returns: the records that CheckText finds in the text up to its first
  // NUL.
  std::vector<Misspelling> Check(const std::string& tag,
                                 Dictionary& dictionary,
                                 std::string_view text);

  // Forgets every last check made with `dictionary`, which is about to go:
  // one loaded later may be given the same address.
  void ForgetDictionary(const Dictionary* dictionary);

  // The tags whose last check is kept, the most recent first; for tests.
  std::vector<std::string> KeptTags() const;

 private:
  struct LastCheck;

  LastCheck* Take(const std::string& tag);
  void Forget(const LastCheck* last);
  void Trim();

  std::vector<std::unique_ptr<LastCheck>> last_;  // the most recent first
};

}  // namespace spell_check

#endif  // SPELL_CHECK_TEXT_INCREMENTAL_CHECK_H_
