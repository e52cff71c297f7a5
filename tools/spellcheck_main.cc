// tessaloom_spellcheck: checks texts with the shipped executable's
// spell-check channel (tools/spellcheck is the wrapper to run; --help says
// how to use it).
//
// The executable runs once for all inputs, on a private Xvfb with the
// engine driver attached, so this tool plays the Dart side: it waits for
// the engine's hello, sends one "spellCheck" call on "tessaloom/spell_check"
// per input (or one "availableLanguages"), prints the replies, closes the
// window and waits for the executable to exit. The user's environment is
// kept (HOME decides the user's dictionary directory), except what selects
// the display and the session bus.
#include <driver_client/driver_client.h>
#include <flutter_linux/flutter_linux.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "display_server.h"
#include "json_output.h"
#include "process.h"
#include "spell_check/spell_check_channel.h"
#include "spellcheck_report.h"

namespace {

namespace channel = spell_check::channel;

constexpr int kTimeoutMs = 20000;

enum ExitCode { kClean = 0, kMisspelled = 1, kTrouble = 2 };

constexpr char kUsage[] =
    "Usage: spellcheck [--json] LANG FILE...\n"
    "       spellcheck [--json] LANG --text TEXT\n"
    "       spellcheck --languages\n"
    "\n"
    "Checks each FILE (\"-\" is standard input) or TEXT against the\n"
    "dictionary for LANG (for example en_US or de-DE), through the\n"
    "spell-check channel of build/bundle/tessaloom, which runs once, on a\n"
    "private Xvfb, for all of them. --text may be given more than once and\n"
    "mixed with files.\n"
    "\n"
    "By default prints one line per misspelling:\n"
    "  FILE:LINE:COLUMN: word -> suggestion, suggestion\n"
    "with lines and columns counted from 1 and columns in characters; a\n"
    "TEXT is named <text> and standard input <stdin>.\n"
    "--json prints the channel's reply instead, one line per input in the\n"
    "order given: a list of {\"startIndex\", \"endIndex\", \"suggestions\"}\n"
    "records (UTF-16 offsets, end exclusive), null when no dictionary\n"
    "exists for LANG, or {\"error\": {...}}.\n"
    "--languages prints the available languages as a JSON list.\n"
    "\n"
    "Exit status: 0 when nothing is misspelled, 1 when something is, 2 on a\n"
    "usage error, an unreadable file, no dictionary for LANG, an error reply,\n"
    "or when the executable cannot be started.\n";

struct Input {
  std::string name;  // as printed in the line form
  std::string text;
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "spellcheck: %s\n%s", message.c_str(), kUsage);
  return kTrouble;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "spellcheck: %s\n", message.c_str());
  return kTrouble;
}

// As Fail, followed by what the executable printed on stderr.
int FailWithOutput(const std::string& message,
                   const harness::Process& application) {
  const std::string output = application.Stderr();
  if (!output.empty())
    std::fprintf(stderr, "%s", output.c_str());
  return Fail(message);
}

bool ReadInput(const std::string& path, Input* input, std::string* error) {
  if (path == "-") {
    input->name = "<stdin>";
    input->text.assign(std::istreambuf_iterator<char>(std::cin),
                       std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      *error = "cannot read standard input";
      return false;
    }
  } else {
    input->name = path;
    g_autofree gchar* contents = nullptr;
    gsize length = 0;
    g_autoptr(GError) read_error = nullptr;
    if (!g_file_get_contents(path.c_str(), &contents, &length, &read_error)) {
      *error = read_error->message;
      return false;
    }
    input->text.assign(contents, length);
  }
  // A channel string ends at its first NUL byte: such an input is not text.
  if (input->text.find('\0') != std::string::npos) {
    *error = input->name + ": contains a NUL byte, not a text file";
    return false;
  }
  return true;
}

// What the executable answered for one input, printed; returns the exit
// code this input calls for.
int Report(const Input& input,
           const char* language,
           FlMethodResponse* response,
           bool json) {
  if (json)
    std::printf("%s\n", tools::ResponseToJson(response).c_str());

  g_autoptr(GError) error = nullptr;
  FlValue* result = fl_method_response_get_result(response, &error);
  if (result == nullptr) {
    return Fail(input.name +
                ": the spell-check channel answered with an "
                "error: " +
                error->message);
  }
  if (fl_value_get_type(result) == FL_VALUE_TYPE_NULL)
    return Fail(std::string("no dictionary for \"") + language + "\"");
  if (fl_value_get_type(result) != FL_VALUE_TYPE_LIST)
    return Fail(input.name + ": unexpected reply from the channel");

  if (!json) {
    for (const tools::Misspelling& misspelling :
         tools::LocateMisspellings(input.text, result)) {
      std::printf("%s\n",
                  tools::FormatMisspelling(input.name, misspelling).c_str());
    }
  }
  if (fl_value_get_length(result) >= channel::kMaxRecords) {
    std::fprintf(stderr,
                 "spellcheck: %s: stopped at %zu misspellings, the most one "
                 "check reports\n",
                 input.name.c_str(), channel::kMaxRecords);
  }
  return fl_value_get_length(result) == 0 ? kClean : kMisspelled;
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  bool languages = false;
  const char* language = nullptr;
  std::vector<Input> inputs;
  bool read_stdin = false;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return kClean;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--languages") {
      languages = true;
    } else if (arg == "--text") {
      if (i + 1 == argc)
        return UsageError("--text needs a TEXT");
      if (language == nullptr)
        return UsageError("LANG comes before --text");
      inputs.push_back({"<text>", argv[++i]});
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option " + arg);
    } else if (language == nullptr) {
      language = argv[i];
    } else {
      if (arg == "-") {
        if (read_stdin)
          return UsageError("standard input can be read only once");
        read_stdin = true;
      }
      Input input;
      std::string error;
      if (!ReadInput(arg, &input, &error))
        return Fail(error);
      inputs.push_back(std::move(input));
    }
  }
  if (languages && language != nullptr)
    return UsageError("--languages takes no other argument");
  if (!languages && language == nullptr)
    return UsageError("no LANG given");
  if (!languages && inputs.empty())
    return UsageError("nothing to check: give a FILE, \"-\" or --text TEXT");

  std::string error;
  std::unique_ptr<driver_client::Server> server =
      driver_client::Server::Listen(&error);
  if (!server)
    return Fail(error);
  // Declared before the application, so that it is stopped after it.
  std::unique_ptr<harness::XServer> xvfb = harness::XServer::Start(&error);
  if (!xvfb)
    return Fail(error);
  // The user's environment stays (HOME decides the user's dictionary
  // directory), but for the display, the session bus and the driver.
  harness::Process::Options options;
  options.argv = {TESSALOOM_EXECUTABLE};
  xvfb->ApplyTo(&options.environment);
  options.environment.Set("FLUTTER_STANDIN_DRIVER", server->path())
      .Set("NO_AT_BRIDGE", "1");
  std::unique_ptr<harness::Process> application =
      harness::Process::Spawn(options, &error);
  if (!application) {
    return Fail("cannot start " + std::string(TESSALOOM_EXECUTABLE) + ": " +
                error);
  }

  std::unique_ptr<driver_client::Connection> connection =
      server->Accept(kTimeoutMs, &error);
  if (!connection) {
    return FailWithOutput("the executable did not connect: " + error,
                          *application);
  }
  g_autoptr(FlValue) hello =
      connection->WaitForFrame("hello", kTimeoutMs, &error);
  if (hello == nullptr) {
    return FailWithOutput("no hello from the executable: " + error,
                          *application);
  }

  int exit_code = kClean;
  if (languages) {
    g_autoptr(FlValue) no_args = fl_value_new_null();
    g_autoptr(FlMethodResponse) response =
        connection->InvokeMethod(channel::kName, channel::kAvailableLanguages,
                                 no_args, kTimeoutMs, &error);
    if (response == nullptr)
      return FailWithOutput("no reply: " + error, *application);
    std::printf("%s\n", tools::ResponseToJson(response).c_str());
  }
  for (const Input& input : inputs) {
    // ["tag", "text"], as the Dart side sends it.
    g_autoptr(FlValue) args = fl_value_new_list();
    fl_value_append_take(args, fl_value_new_string(language));
    fl_value_append_take(args, fl_value_new_string(input.text.c_str()));
    g_autoptr(FlMethodResponse) response = connection->InvokeMethod(
        channel::kName, channel::kSpellCheck, args, kTimeoutMs, &error);
    if (response == nullptr)
      return FailWithOutput("no reply: " + error, *application);
    int code = Report(input, language, response, json);
    if (code > exit_code)
      exit_code = code;
  }
  std::fflush(stdout);

  if (!connection->CloseWindow(&error))
    return FailWithOutput("cannot close the window: " + error, *application);
  const harness::ExitStatus status = application->Wait(kTimeoutMs);
  if (!status.ExitedWith(0)) {
    return FailWithOutput(
        "the executable " + status.ToString() + " after its window closed",
        *application);
  }
  return exit_code;
}
