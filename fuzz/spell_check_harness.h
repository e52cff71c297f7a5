// What the fuzz targets of the spell-check service share: small fixture
// dictionaries under a HOME of their own, one registration of the service
// for the whole run (so dictionaries load once and what they remember stays
// from input to input) behind the harness's in-process client, calls
// through the channel, and the checks every "spellCheck" reply must pass.
#ifndef FUZZ_SPELL_CHECK_HARNESS_H_
#define FUZZ_SPELL_CHECK_HARNESS_H_

#include <flutter_linux/flutter_linux.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

namespace fuzz {

// The tag that `choice` picks among three fixture dictionaries (UTF-8,
// ISO8859-1, ISO8859-7) and a tag without a dictionary.
// `has_dictionary` tells which it is.
const char* PickTag(uint8_t choice, bool* has_dictionary);

// Sends "spellCheck" [tag, text] through the channel (`text` as it is, NULs
// too). Returns: the reply bytes as the service encoded them; release with
// g_bytes_unref. Aborts when no reply comes.
GBytes* SpellCheckReply(const char* tag, const std::string& text);

// Decodes a reply that must be a success. Returns: its result, release with
// fl_value_unref.
FlValue* DecodeSuccess(GBytes* reply);

// Checks a "spellCheck" result: null only without a dictionary, else records
// of the channel's shape, no more than its record limit, in text order, each
// range at least two units long and inside the text's UTF-16 length (a byte
// that is not UTF-8 counting one unit), with no more suggestions than the
// channel's limit, all of them valid UTF-8. Aborts otherwise.
void CheckResult(FlValue* result, const char* text, bool has_dictionary);

}  // namespace fuzz

#endif  // FUZZ_SPELL_CHECK_HARNESS_H_
