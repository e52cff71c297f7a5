// Starting the executable for end-to-end tests and reading what the driver
// reports about it.
#include "shell_run.h"

#include <sstream>

#include "proc_info.h"
#include "slow_dictionary.h"

namespace shell_test {

const std::vector<std::string> kExpectedRegistrars = {
    "AudioplayersLinuxPlugin",    "RecordLinuxPlugin",
    "ScreenRetrieverLinuxPlugin", "UrlLauncherPlugin",
    "WindowManagerPlugin",        "SpellCheckPlugin",
};

harness::Environment BaseEnvironment(const std::string& home) {
  harness::Environment environment = harness::Environment::Inherit();
  environment.Set("HOME", home)
      .Unset("XDG_CONFIG_HOME")
      .Unset("XDG_DATA_HOME")
      .Unset("XDG_CACHE_HOME")
      .Unset("G_MESSAGES_DEBUG")
      .Unset("LD_PRELOAD")
      .Set("NO_AT_BRIDGE", "1")
      // With a display and no bus address, D-Bus would start a session bus
      // of its own that outlives the test.
      .Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/no-bus")
      .Set("G_DEBUG", "fatal-criticals");
  return environment;
}

void XSessionTest::SetUp() {
  std::string error;
  x_server_ = harness::XServer::Start(&error);
  ASSERT_TRUE(x_server_) << error;
  home_ = harness::TempDir::Create(&error);
  ASSERT_TRUE(home_) << error;
}

harness::Environment XSessionTest::SessionEnvironment() const {
  harness::Environment environment = BaseEnvironment(home_->path());
  x_server_->ApplyTo(&environment);
  return environment;
}

void XSessionTest::WriteUserDictionary(const std::string& name,
                                       const std::string& aff,
                                       const std::string& dic) {
  // The path is relative to the home directory. Because BaseEnvironment unsets XDG_DATA_HOME, the
  // XDG default of $HOME/.local/share applies, so this is where the child finds user dictionaries.
  // An empty WriteFile result counts as failure.
  const std::string base = ".local/share/hunspell/" + name;
  std::string error;
  ASSERT_FALSE(home_->WriteFile(base + ".aff", aff, &error).empty()) << error;
  ASSERT_FALSE(home_->WriteFile(base + ".dic", dic, &error).empty()) << error;
}

void SlowDictionarySessionTest::SetUp() {
  // An ASSERT inside the base SetUp only returns from that function. Without this wrapper, this
  // SetUp would go on with a null home_ or x_server_.
  ASSERT_NO_FATAL_FAILURE(XSessionTest::SetUp());
  const std::string dic = test_fixtures::SlowDictionaryDic();
  // The same affix and word files go under three tags, so each tag has a pair of its own. They are
  // written before the process starts.
  for (const char* name : {"qq_QQ", "qq_RR", "qq_SS"}) {
    ASSERT_NO_FATAL_FAILURE(
        WriteUserDictionary(name, test_fixtures::kSlowDictionaryAff, dic));
  }
  std::string error;
  run_ = ShellRun::Start({}, SessionEnvironment(), &error);
  ASSERT_TRUE(run_) << error;
  // Only a non-null hello is required here. The frame's contents are left to the tests.
  ASSERT_NE(run_->WaitForHello(&error), nullptr) << error;
}

const char kShippedExecutable[] = TESSALOOM_EXECUTABLE;

std::unique_ptr<ShellRun> ShellRun::Start(const std::vector<std::string>& args,
                                          harness::Environment environment,
                                          std::string* error) {
  return StartExecutable(kShippedExecutable, args, std::move(environment),
                         error);
}

std::unique_ptr<ShellRun> ShellRun::StartExecutable(
    const std::string& executable,
    const std::vector<std::string>& args,
    harness::Environment environment,
    std::string* error) {
  // The server listens before the spawn, so its path exists when the child reads it from
  // FLUTTER_STANDIN_DRIVER.
  std::unique_ptr<driver_client::Server> server =
      driver_client::Server::Listen(error);
  if (!server) {
    return nullptr;
  }
  harness::Process::Options options;
  options.argv.push_back(executable);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  // This is set after the caller's entries, so it overrides any value the caller gave.
  environment.Set("FLUTTER_STANDIN_DRIVER", server->path());
  options.environment = std::move(environment);
  std::unique_ptr<harness::Process> process =
      harness::Process::Spawn(options, error);
  // When the spawn fails, the server is destroyed as `server` leaves scope.
  if (!process) {
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<ShellRun>(
      new ShellRun(std::move(server), std::move(process)));
}

ShellRun::ShellRun(std::unique_ptr<driver_client::Server> server,
                   std::unique_ptr<harness::Process> process)
    : server_(std::move(server)), process_(std::move(process)) {}

FlValue* ShellRun::WaitForHello(std::string* error) {
  // Accept's message is kept and extended with the child's stderr, which usually tells why it
  // never connected.
  connection_ = server_->Accept(kTimeoutMs, error);
  if (!connection_) {
    *error =
        "no driver connection: " + *error + "\nstderr: " + process_->Stderr();
    return nullptr;
  }
  // hello_ owns the frame and unrefs it on reset, so a later call releases the earlier frame and
  // any pointer returned from it.
  hello_.reset(connection_->WaitForFrame("hello", kTimeoutMs, error));
  if (!hello_) {
    return nullptr;
  }
  // The frame must be a list of at least two items, and item 1 is the argument list. For example,
  // a one-item list is rejected here rather than read out of range.
  if (fl_value_get_type(hello_.get()) != FL_VALUE_TYPE_LIST ||
      fl_value_get_length(hello_.get()) < 2) {
    *error = "malformed hello frame";
    return nullptr;
  }
  return fl_value_get_list_value(hello_.get(), 1);
}

harness::ExitStatus ShellRun::CloseAndWait() {
  std::string error;
  // Without a connection (WaitForHello never succeeded), no close is sent, and the wait runs until
  // the process ends or kTimeoutMs passes. A CloseWindow error is dropped; the exit status shows
  // the outcome.
  if (connection_) {
    connection_->CloseWindow(&error);
  }
  return process_->Wait(kTimeoutMs);
}

std::optional<std::vector<std::string>> ShellRun::AvailableLanguages(
    std::string* error) {
  g_autoptr(FlValue) no_args = fl_value_new_null();
  g_autoptr(FlMethodResponse) response = driver().InvokeMethod(
      channel::kName, channel::kAvailableLanguages, no_args, kTimeoutMs, error);
  if (response == nullptr) {
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> tags =
      StringList(fl_method_response_get_result(response, nullptr));
  if (!tags) {
    *error = "the catalogue is no list of strings";
  }
  return tags;
}

std::optional<std::vector<std::string>> StringList(FlValue* value) {
  // An empty list yields an empty vector, not nullopt. A single non-string item rejects the whole
  // list.
  if (value == nullptr || fl_value_get_type(value) != FL_VALUE_TYPE_LIST) {
    return std::nullopt;
  }
  std::vector<std::string> strings;
  for (size_t i = 0; i < fl_value_get_length(value); i++) {
    FlValue* item = fl_value_get_list_value(value, i);
    if (fl_value_get_type(item) != FL_VALUE_TYPE_STRING) {
      return std::nullopt;
    }
    strings.emplace_back(fl_value_get_string(item), fl_value_get_length(item));
  }
  return strings;
}

std::vector<std::string> ForeignStderrLines(const std::string& stderr_text) {
  std::vector<std::string> foreign;
  std::istringstream lines(stderr_text);
  std::string line;
  while (std::getline(lines, line)) {
    // A line is dropped if it holds the domain text anywhere, not only at its start. For example,
    // "x flutter-standin-shell: ok" is dropped, while "Gtk-WARNING" is kept.
    if (!line.empty() && line.find("flutter-standin-") == std::string::npos) {
      foreign.push_back(line);
    }
  }
  return foreign;
}

}  // namespace shell_test
