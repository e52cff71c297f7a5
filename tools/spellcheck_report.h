// The line form of tools/spellcheck: where each misspelling of a
// "spellCheck" reply lies in the text that was checked, as people know it
// from compilers and code spell checkers:
//
//   FILE:LINE:COLUMN: word -> suggestion, suggestion
//
// Lines and columns count from 1; columns count characters (code points),
// so a character above U+FFFF is one column although the reply counts it as
// two UTF-16 units. A byte that is not part of valid UTF-8 counts as one
// character and one unit, as the service counts it.
#ifndef TOOLS_SPELLCHECK_REPORT_H_
#define TOOLS_SPELLCHECK_REPORT_H_

#include <flutter_linux/flutter_linux.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct Misspelling {
  int64_t line = 0;
  int64_t column = 0;
  // The reported characters of the text, as they were sent.
  std::string word;
  std::vector<std::string> suggestions;
};

// Locates the records of a "spellCheck" reply (`records`, a list of
// misspelling maps in text order) in `text`. A record whose range lies
// outside the text, or that is not a misspelling map, is left out.
std::vector<Misspelling> LocateMisspellings(const std::string& text,
                                            FlValue* records);

// "NAME:LINE:COLUMN: word -> a, b", or "NAME:LINE:COLUMN: word" when there
// is no suggestion.
std::string FormatMisspelling(const std::string& name,
                              const Misspelling& misspelling);

}  // namespace tools

#endif  // TOOLS_SPELLCHECK_REPORT_H_
