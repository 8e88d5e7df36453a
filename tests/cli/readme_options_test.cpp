// The README's option tables and the parser's table name the same options: an option added to one
// and forgotten in the other fails here.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "config/command_line.h"

TEST(ReadmeOptions, TheTablesNameExactlyTheParsersOptions) {
  std::ifstream readme(KESTREL_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme.good());
  // Every `--option` in a table row that starts with one.
  std::set<std::string> documented;
  const std::regex option("`(--[a-z0-9-]+)");
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("| `--", 0) != 0) continue;
    for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it) documented.insert((*it)[1]);
  }
  const std::vector<std::string> names = CommandLineOptionNames();
  const std::set<std::string> parsed(names.begin(), names.end());
  EXPECT_EQ(parsed.size(), names.size()) << "an option appears twice in the parser's table";
  for (const std::string& name : parsed) EXPECT_TRUE(documented.count(name)) << name << " is not in the README";
  for (const std::string& name : documented) EXPECT_TRUE(parsed.count(name)) << name << " is not an option";
}
