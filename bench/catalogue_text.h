// Real prose for the benchmarks, read at run time from the gettext
// translation catalogues installed on the machine (the translations of
// GTK's, GLib's and other programs' messages), so that no text of anyone
// else's has to live in the tree.
#ifndef BENCH_CATALOGUE_TEXT_H_
#define BENCH_CATALOGUE_TEXT_H_

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// The translations of a compiled catalogue (.mo), in the catalogue's order
// (by original message), in UTF-8: the header entry left out, and of a
// message with plural forms only the first form.
// Returns: false when the file cannot be read or is not a catalogue, or its
// character set cannot be converted to UTF-8.
bool ReadCatalogue(const std::string& path, std::vector<std::string>* out);

// Text made of whole translated messages, each one a sentence or more: of
// every catalogue `<locale_dir>/<domain>.mo` in the order given, messages of
// at least `min_words` words (as the spell-check service finds them) and
// without markup, each once, until that catalogue has given
// `words_per_catalogue` words. Messages are separated by blank lines.
// Returns: the text; `words` receives its number of words and `used` the
// catalogues that could be read.
std::string CatalogueProse(const std::string& locale_dir,
                           const std::vector<std::string>& domains,
                           size_t words_per_catalogue,
                           size_t min_words,
                           size_t* words,
                           std::vector<std::string>* used);

// The number of words the spell-check service finds in `text`.
size_t CountWords(const std::string& text);

}  // namespace bench

#endif  // BENCH_CATALOGUE_TEXT_H_
