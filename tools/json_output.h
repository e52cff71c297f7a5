// Renders channel values and method responses as JSON text, for tools that
// print what the executable answered.
#ifndef TOOLS_JSON_OUTPUT_H_
#define TOOLS_JSON_OUTPUT_H_

#include <flutter_linux/flutter_linux.h>

#include <string>

namespace tools {

// `text` as a JSON string literal, quotes included. UTF-8 passes through
// unchanged; control characters, quote and backslash are escaped, and so are
// U+2028 and U+2029, which JavaScript does not accept raw. A byte that is not
// part of valid UTF-8 becomes U+FFFD, so the output is always valid JSON.
std::string JsonString(const char* text, size_t length);

// `value` as JSON: null, booleans, numbers (NaN and infinities as null),
// strings, lists and typed lists as arrays, maps as objects in their order. A
// key that is not a string is written as its JSON text inside a string.
std::string ValueToJson(FlValue* value);

// A success response as its result; an error response as
// {"error": {"code": ..., "message": ..., "details": ...}}; not implemented as
// {"error": {"code": "NOT_IMPLEMENTED", "message": null, "details": null}}.
std::string ResponseToJson(FlMethodResponse* response);

}  // namespace tools

#endif  // TOOLS_JSON_OUTPUT_H_
