// orv-play: the reference player of the IPU render library. See --help.

#include <iostream>
#include <string>
#include <vector>

#include "base/help_text.h"
#include "base/options.h"
#include "player.h"
#include "run/stop_signal.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  OrvPlay::Options options;
  std::string error;
  if (!OrvPlay::ParseOptions(args, &options, &error)) {
    std::cerr << "orv-play: " << error << "\nTry 'orv-play --help'.\n";
    return OrvPlay::ExitBadOptions;
  }
  // Help is tested before version, so a command line that sets both prints only the help text.
  if (options.help) {
    std::cout << OrvPlay::HelpText();
    return OrvPlay::ExitDone;
  }
  if (options.version) {
    std::cout << OrvPlay::VersionText();
    return OrvPlay::ExitDone;
  }
  // Named rather than a temporary, so that it lives until RunPlayer has returned; the bad-option,
  // help and version paths leave before it is made.
  const OrvPlay::StopSignals stopSignals;
  return OrvPlay::RunPlayer(options, std::cout, std::cerr);
}
