// The service's object files export its registration entry point, under its
// plain C name, and none of its own functions besides. And clock(): the
// spelling helper exports its own, which libhunspell binds to, and the
// application does not.
//
// Code that the compiler instantiates from the C++ standard library's
// templates (std::vector<std::string> growth and the like) is the exception:
// the library declares those templates with default visibility, so every
// object using them carries a weak copy that the linker folds into one. They
// are counted apart, and must be weak.
#include <glib.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Symbol {
  std::string type;
  std::string bind;
  std::string visibility;
  std::string section;
  std::string name;
};

// `table`: "--syms" for every symbol table, "--dyn-syms" for the dynamic
// one alone, which is what the dynamic linker binds to.
std::vector<Symbol> ReadSymbols(const std::string& object,
                                const char* table = "--syms") {
  const gchar* argv[] = {"readelf", table, "--wide", object.c_str(), nullptr};
  g_autofree gchar* out = nullptr;
  g_autofree gchar* err = nullptr;
  gint status = 0;
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                    G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status,
                    &error)) {
    ADD_FAILURE() << "cannot run readelf: " << error->message;
    return {};
  }
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << err;
  std::vector<Symbol> symbols;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // "  Num: Value Size Type Bind Vis Ndx Name"
    std::istringstream fields(line);
    std::string number, value, size;
    Symbol symbol;
    if (!(fields >> number >> value >> size >> symbol.type >> symbol.bind >>
          symbol.visibility >> symbol.section) ||
        number.empty() || number.back() != ':') {
      continue;
    }
    fields >> symbol.name;
    symbols.push_back(symbol);
  }
  return symbols;
}

bool IsStandardLibraryInstantiation(const std::string& name) {
  for (const char* prefix :
       {"_ZNSt", "_ZNKSt", "_ZSt", "_ZN9__gnu_cxx", "_ZNK9__gnu_cxx"}) {
    if (g_str_has_prefix(name.c_str(), prefix)) {
      return true;
    }
  }
  return false;
}

// The object files, separated by ":".
std::vector<std::string> ObjectFiles() {
  g_auto(GStrv) objects = g_strsplit(SPELL_CHECK_PLUGIN_OBJECTS, ":", -1);
  std::vector<std::string> files;
  for (gchar** object = objects; *object != nullptr; ++object) {
    if (**object != '\0') {
      files.emplace_back(*object);
    }
  }
  return files;
}

TEST(SpellCheckSymbolsTest, OnlyTheEntryPointIsExported) {
  std::vector<Symbol> symbols;
  for (const std::string& object : ObjectFiles()) {
    std::vector<Symbol> of_object = ReadSymbols(object);
    EXPECT_FALSE(of_object.empty()) << "no symbols in " << object;
    symbols.insert(symbols.end(), of_object.begin(), of_object.end());
  }
  ASSERT_GE(ObjectFiles().size(), 2u) << SPELL_CHECK_PLUGIN_OBJECTS;

  std::set<std::string> exported;
  for (const Symbol& symbol : symbols) {
    const bool defined = symbol.section != "UND";
    const bool external = symbol.bind == "GLOBAL" || symbol.bind == "WEAK" ||
                          symbol.bind == "UNIQUE";
    if (!defined || !external || symbol.visibility != "DEFAULT") {
      continue;
    }
    if (IsStandardLibraryInstantiation(symbol.name)) {
      // Template instances are weak; the standard library's inline
      // variables (std::piecewise_construct) are unique globals.
      EXPECT_TRUE(symbol.bind == "WEAK" || symbol.bind == "UNIQUE")
          << symbol.name << " " << symbol.bind;
      continue;
    }
    exported.insert(symbol.name);
    if (symbol.name == "spell_check_plugin_register_with_registrar") {
      EXPECT_EQ(symbol.type, "FUNC");
      EXPECT_EQ(symbol.bind, "GLOBAL");
    }
  }
  EXPECT_EQ(exported, std::set<std::string>{
                          "spell_check_plugin_register_with_registrar"});
}

// Whether `executable` exports a definition of `name` to the shared
// libraries it loads.
bool ExportsFunction(const std::string& executable, const std::string& name) {
  const std::vector<Symbol> symbols = ReadSymbols(executable, "--dyn-syms");
  EXPECT_FALSE(symbols.empty()) << "no dynamic symbols in " << executable;
  for (const Symbol& symbol : symbols) {
    if (symbol.name == name && symbol.section != "UND") {
      EXPECT_EQ(symbol.type, "FUNC") << executable;
      EXPECT_EQ(symbol.bind, "GLOBAL") << executable;
      EXPECT_EQ(symbol.visibility, "DEFAULT") << executable;
      return true;
    }
  }
  return false;
}

TEST(SpellCheckSymbolsTest, TheHelperAloneExportsItsClock) {
  EXPECT_TRUE(ExportsFunction(TESSALOOM_SPELLING_HELPER, "clock"));
  EXPECT_FALSE(ExportsFunction(TESSALOOM_EXECUTABLE, "clock"));
}

}  // namespace
