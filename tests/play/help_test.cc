// orv-play's --help and the option table of its manual, docs/orv-play.md,
// both made from the one table of options in help_text.cc.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "base/help_text.h"
#include "base/options.h"

namespace OrvPlay {
namespace {

const char* const ManualPath = ORV_SOURCE_DIR "/docs/orv-play.md";
const char* const TableBegin =
    "<!-- The option table is made from tools/orv-play/base/help_text.cc; "
    "tests/play/help_test.cc checks it. -->\n\n";
const char* const TableEnd = "\n<!-- End of the option table. -->\n";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A table that differs fails with the manual as it should be, beside the
// build's other files, to be copied over docs/orv-play.md.
TEST(PlayHelpTest, ManualOptionTableIsTheHelpTable) {
  const std::string manual = ReadFile(ManualPath);
  const std::size_t begin = manual.find(TableBegin);
  ASSERT_NE(begin, std::string::npos) << ManualPath << " has no " << TableBegin;
  const std::size_t tableStart = begin + std::string(TableBegin).size();
  const std::size_t end = manual.find(TableEnd, tableStart);
  ASSERT_NE(end, std::string::npos) << ManualPath << " has no " << TableEnd;
  const std::string table = OptionTableMarkdown();
  if (manual.compare(tableStart, end - tableStart, table) == 0) return;
  const std::filesystem::path fixed = std::filesystem::absolute("orv-play.md");
  std::ofstream(fixed, std::ios::binary)
      << manual.substr(0, tableStart) << table << manual.substr(end);
  ADD_FAILURE() << "the option table of " << ManualPath
                << " is not the one --help prints; the manual with the "
                   "table from help_text.cc is "
                << fixed.string();
}

// The option names in a spelling such as "-y, --force" or "--pool N".
std::set<std::string> NamesIn(const std::string& spelling) {
  std::set<std::string> names;
  std::istringstream words(spelling);
  std::string word;
  while (words >> word) {
    if (word.back() == ',') word.pop_back();
    if (word[0] == '-') names.insert(word);
  }
  return names;
}

TEST(PlayHelpTest, DescribesEveryOptionThatItParses) {
  std::set<std::string> described;
  for (const OptionGroup& group : OptionGroups())
    for (const OptionHelp& option : group.options)
      for (const std::string& name : NamesIn(option.spelling))
        EXPECT_TRUE(described.insert(name).second) << name << " twice";
  const std::vector<std::string> parsed = OptionNames();
  EXPECT_EQ(described, std::set<std::string>(parsed.begin(), parsed.end()));
}

TEST(PlayHelpTest, HelpFitsEightyColumns) {
  std::istringstream lines(HelpText());
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 79u) << line;
    EXPECT_EQ(line.find('`'), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace OrvPlay
