// The text of --help and the option table of the manual, docs/orv-play.md,
// made from one table of the options so that the two cannot disagree.
//
// Each option's text is written once, with `code` spans as in Markdown:
// --help prints it without the backticks, wrapped beside the option, and the
// manual's table keeps them. A test compares the manual's table with
// OptionTableMarkdown.
//
// Thread-safety: pure functions.

#ifndef ORV_TOOLS_ORV_PLAY_BASE_HELP_TEXT_H_
#define ORV_TOOLS_ORV_PLAY_BASE_HELP_TEXT_H_

#include <string>
#include <vector>

namespace OrvPlay {

struct OptionHelp {
  const char* spelling;  // as typed, with the name of its value: "--pool N"
  const char* text;
};

struct OptionGroup {
  const char* title;
  std::vector<OptionHelp> options;
};

// Every option of ParseOptions, in the order that --help lists them.
const std::vector<OptionGroup>& OptionGroups();

std::string HelpText();

// The manual's option table: a bold title and a table for each group.
std::string OptionTableMarkdown();

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_BASE_HELP_TEXT_H_
