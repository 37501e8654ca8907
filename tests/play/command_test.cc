// The orv-play program as a user runs it: exit status, messages, and what
// it leaves in the output directory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "orv_ipu_render.h"
#include "scratch.h"
#include "support/read_all.h"
#include "support/wait.h"

extern char** environ;

namespace {

using orv_test::ReadAll;
namespace fs = std::filesystem;
using OrvPlay::Scratch;

struct Result {
  int status;
  std::string out;
  std::string err;
};

// The text with each run of spaces and line ends as one space.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n';
    if (!space)
      line += c;
    else if (!line.empty() && line.back() != ' ')
      line += ' ';
  }
  return line;
}

// Functions rather than constants: the scratch directory is made on first
// use, which a run that only lists the tests never comes to, and it is
// removed only after tests ran.
std::string OutPath() { return Scratch("command.out"); }
std::string ErrPath() { return Scratch("command.err"); }

// Starts the player with standard output to OutPath() and standard error
// to ErrPath(), or to `errFd` when it is not -1. Returns its pid, or -1.
pid_t StartPlayer(std::vector<std::string> args, int errFd = -1) {
  args.insert(args.begin(), ORV_PLAY_BINARY);
  const std::string outPath = OutPath();
  const std::string errPath = ErrPath();
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (errFd >= 0) {
    posix_spawn_file_actions_adddup2(&files, errFd, 2);
  } else {
    posix_spawn_file_actions_addopen(&files, 2, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int started =
      posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  return started == 0 ? pid : -1;
}

// The exit status of `pid`, or -1 when a signal ended it.
int WaitForExit(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// WaitForExit for a player that may not stop: after `bound` it is killed,
// and the result is -1.
int WaitForExitWithin(pid_t pid, std::chrono::seconds bound) {
  int status = 0;
  if (!render_test::WaitUntil(
          [&] { return waitpid(pid, &status, WNOHANG) != 0; }, bound)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Result RunPlayer(std::vector<std::string> args) {
  Result result = {WaitForExit(StartPlayer(std::move(args))), "", ""};
  result.out = ReadAll(OutPath());
  result.err = ReadAll(ErrPath());
  return result;
}

std::string WriteFile(const std::string& name, const std::string& bytes) {
  const std::string path = Scratch(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string FreshDir(const std::string& name) {
  const std::string dir = Scratch("command_" + name);
  fs::remove_all(dir);
  return dir;
}

TEST(PlayCommandTest, HelpExplainsTheOptions) {
  const Result r = RunPlayer({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* text :
       {"Usage: orv-play", "--realtime", "--clock-origin", "--ipu-delay",
        "--copy MODE", "--out DIR", "--window", "--depth 16|32", "--picture",
        "player's view", "Exit status"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  // The player sets the library's format from its copies, which the help
  // and the manual say; both texts are wrapped, so the words are found
  // across line ends.
  const std::string rule =
      "The player tells the library the pixel format to convert into";
  EXPECT_NE(OneLine(r.out).find(rule), std::string::npos);
  EXPECT_NE(OneLine(ReadAll(std::string(ORV_SOURCE_DIR) + "/docs/orv-play.md"))
                .find(rule),
            std::string::npos);
}

TEST(PlayCommandTest, VersionNamesTheLibraryAndLibav) {
  const Result r = RunPlayer({"--version"});
  EXPECT_EQ(r.status, 0);
  const unsigned codec = avcodec_version();
  for (const std::string& text :
       {std::string("orv-play, built with liborv_ipu_render ") +
            std::to_string(ORV_IPU_RENDER_VERSION_MAJOR) + "." +
            std::to_string(ORV_IPU_RENDER_VERSION_MINOR) + "." +
            std::to_string(ORV_IPU_RENDER_VERSION_PATCH) + "\n",
        "libavcodec " + std::to_string(AV_VERSION_MAJOR(codec)) + "." +
            std::to_string(AV_VERSION_MINOR(codec)) + "." +
            std::to_string(AV_VERSION_MICRO(codec)),
        std::string("libavformat "), std::string("libswscale ")})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

TEST(PlayCommandTest, BadOptionsAndBadInputFailCleanly) {
  const std::string header = "YUV4MPEG2 W16 H16 F30:1 C420jpeg\n";
  const std::string frame = "FRAME\n" + std::string(384, '\x80');
  const std::string broken =
      WriteFile("broken.y4m", "YUV4MPEG2 W16 F30:1\n" + frame);
  const std::string good = WriteFile("good.y4m", header + frame);
  const std::string missing = Scratch("missing.y4m");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {{"--rate", "fast"}, 2, {"--rate: expected", "Try 'orv-play --help'"}},
      {{"--no-such-option"}, 2, {"unknown option '--no-such-option'"}},
      {{"--pool"}, 2, {"--pool needs a value"}},
      {{good, "--crop", "8x8+12+0"}, 2, {"--crop 8x8+12+0 does not fit", good}},
      {{missing}, 1, {missing + ": cannot open"}},
      {{broken}, 1, {broken + ": cannot open"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const std::string dir = FreshDir("bad");
    std::vector<std::string> args = {"--out", dir};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = RunPlayer(args);
    EXPECT_EQ(r.status, c.status);
    for (const std::string& message : c.messages)
      EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir)) << "a failed run left " << dir;
  }
}

TEST(PlayCommandTest, FailedRunLeavesAnExistingDirectoryAsItWas) {
  const std::string dir = FreshDir("kept");
  fs::create_directories(dir);
  std::ofstream(dir + "/notes.txt") << "mine";
  const Result r = RunPlayer({Scratch("missing.y4m"), "--out", dir});
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"notes.txt"});
  fs::remove_all(dir);
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool IsPng(const std::string& path) {
  return ReadAll(path).compare(0, 4, "\x89PNG") == 0;
}

TEST(PlayCommandTest, KeepsFilesOfAnEarlierRunUnlessForced) {
  const std::string dir = FreshDir("earlier");
  fs::create_directories(dir);
  std::ofstream(dir + "/frame-000000.png") << "mine";
  std::ofstream(dir + "/notes.txt") << "mine too";

  Result r = RunPlayer({"--duration", "1", "--out", dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(dir + ": already holds files of an earlier run "
                             "(frame-000000.png); give -y or --force"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Names(dir),
            (std::vector<std::string>{"frame-000000.png", "notes.txt"}));
  EXPECT_EQ(ReadAll(dir + "/frame-000000.png"), "mine");

  for (const char* force : {"-y", "--force"}) {
    SCOPED_TRACE(force);
    r = RunPlayer({"--duration", "1", "--out", dir, force});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(IsPng(dir + "/frame-000000.png"));
    EXPECT_TRUE(fs::exists(dir + "/summary.txt"));
    EXPECT_EQ(ReadAll(dir + "/notes.txt"), "mine too");
  }
  fs::remove_all(dir);
}

TEST(PlayCommandTest, FailedForcedRunRemovesOnlyWhatItMade) {
  // The timeline cannot be put in place over a directory of that name, so
  // the run fails after it wrote its frame PNGs. It removes those, but not
  // the files that were there before, although it overwrote one of them.
  const std::string dir = FreshDir("forced");
  fs::create_directories(dir + "/timeline.png");
  std::ofstream(dir + "/frame-000000.png") << "mine";
  std::ofstream(dir + "/notes.txt") << "mine too";
  const Result r =
      RunPlayer({"--duration", "1", "--every", "5", "--out", dir, "--force"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(dir + "/timeline.png: cannot put the file in place"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Names(dir), (std::vector<std::string>{
                            "frame-000000.png", "notes.txt", "timeline.png"}));
  EXPECT_TRUE(fs::is_directory(dir + "/timeline.png"));
  EXPECT_TRUE(IsPng(dir + "/frame-000000.png"));
  EXPECT_EQ(ReadAll(dir + "/notes.txt"), "mine too");
  fs::remove_all(dir);
}

// Long enough a realtime run that it is still playing when signalled.
const std::vector<std::string> LongRun = {"--realtime", "--duration", "600"};
constexpr auto StartBound = std::chrono::seconds(60);
// Far beyond the time a run takes to stop, and far below one tick of a
// display clock at --rate 0.001.
constexpr auto StopBound = std::chrono::seconds(60);

// Waits up to StartBound until a run with --every 1 --out `dir` has
// written `count` pictures, whichever frames a slow build showed: playing
// has begun then.
void WaitForPictures(const std::string& dir, std::ptrdiff_t count) {
  auto pictures = [&]() -> std::ptrdiff_t {
    if (!fs::exists(dir)) return 0;  // the player makes it
    const std::vector<std::string> names = Names(dir);
    return std::count_if(names.begin(), names.end(), [](const auto& name) {
      return name.rfind("frame-", 0) == 0;
    });
  };
  render_test::WaitUntil([&] { return pictures() >= count; }, StartBound);
}

TEST(PlayCommandTest, StopSignalEndsTheRunWithItsSummaryAndPictures) {
  struct Case {
    int signal;
    const char* name;
    int status;
  };
  for (const Case& c :
       {Case{SIGINT, "SIGINT", 130}, Case{SIGTERM, "SIGTERM", 143}}) {
    SCOPED_TRACE(c.name);
    const std::string dir = FreshDir(std::string("stop_") + c.name);
    std::vector<std::string> args = LongRun;
    args.insert(args.end(), {"--every", "1", "--out", dir});
    const pid_t pid = StartPlayer(args);
    ASSERT_GT(pid, 0);
    WaitForPictures(dir, 1);
    kill(pid, c.signal);
    EXPECT_EQ(WaitForExitWithin(pid, StopBound), c.status);
    const std::string out = ReadAll(OutPath());
    EXPECT_NE(out.find(std::string("note: stopped by ") + c.name),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("every frame accounted     yes"), std::string::npos)
        << out;
    EXPECT_NE(
        ReadAll(ErrPath()).find(std::string("orv-play: stopped by ") + c.name),
        std::string::npos);
    EXPECT_EQ(ReadAll(dir + "/summary.txt"), out);
    EXPECT_NE(ReadAll(dir + "/summary.json")
                  .find(std::string("\"stopped_by\": \"") + c.name + "\""),
              std::string::npos);
    for (const char* file : {"timeline.png", "contact-sheet.png"})
      EXPECT_TRUE(fs::exists(dir + "/" + file)) << file;
    for (const std::string& name : Names(dir))
      EXPECT_NE(name[0], '.') << "left-over temporary file " << name;
    fs::remove_all(dir);
  }
}

// Starts a process of its own that sends `signal` to `pid` every 10 ms, as
// a person pressing Ctrl-C again does, until it is killed. Its pid.
pid_t KeepKillingFromAnotherProcess(pid_t pid, int signal) {
  const pid_t sender = fork();
  if (sender == 0) {
    const timespec pause = {0, 10 * 1000 * 1000};
    while (kill(pid, signal) == 0) nanosleep(&pause, nullptr);
    _exit(0);
  }
  return sender;
}

// One signal passed on twice at once, as timeout passes it to the player
// and to its process group, is one stop: the run ends with its summary.
TEST(PlayCommandTest, ASignalRepeatedAtOnceIsOneStop) {
  const std::string dir = FreshDir("twice_at_once");
  std::vector<std::string> args = LongRun;
  args.insert(args.end(), {"--every", "1", "--out", dir});
  const pid_t pid = StartPlayer(args);
  ASSERT_GT(pid, 0);
  WaitForPictures(dir, 1);
  kill(pid, SIGINT);
  // Long enough for the signal thread to have taken the first, so that
  // the two are not merged while pending.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(pid, SIGINT);
  EXPECT_EQ(WaitForExitWithin(pid, StopBound), 130);
  EXPECT_NE(ReadAll(OutPath()).find("note: stopped by SIGINT"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(dir + "/summary.json"));
  fs::remove_all(dir);
}

// A second signal from another process ends the process at once, whatever
// it was writing: the files in --out are then whole or not there, never a
// temporary one. The second signal comes while the first stop writes the
// pictures of every frame shown.
TEST(PlayCommandTest, SecondStopSignalLeavesNoPartialFile) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const std::string dir = FreshDir("second_stop");
    std::vector<std::string> args = LongRun;
    args.insert(args.end(), {"--every", "1", "--out", dir});
    const pid_t pid = StartPlayer(args);
    ASSERT_GT(pid, 0);
    WaitForPictures(dir, 2);
    kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * run));
    const pid_t again = KeepKillingFromAnotherProcess(pid, SIGINT);
    ASSERT_GT(again, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    kill(again, SIGKILL);
    waitpid(again, nullptr, 0);
    // The first stop takes far longer than the 10 ms between the presses.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
        << status;
    for (const std::string& name : Names(dir))
      EXPECT_NE(name[0], '.') << "left-over temporary file " << name;
    fs::remove_all(dir);
  }
}

TEST(PlayCommandTest, StopSignalClearsTheProgressLine) {
  int terminal = -1;
  int playerSide = -1;
  if (openpty(&terminal, &playerSide, nullptr, nullptr, nullptr) != 0)
    GTEST_SKIP() << "no pseudo-terminal here";
  // A display clock that ticks once in 1000 s: the run stops without
  // waiting for its next tick.
  std::vector<std::string> args = LongRun;
  args.insert(args.end(), {"--rate", "0.001"});
  const pid_t pid = StartPlayer(args, playerSide);
  close(playerSide);
  ASSERT_GT(pid, 0);
  // Reads what the player wrote to the terminal, for up to `bound`, until
  // `until` returns true or the player closed its side.
  std::string screen;
  auto read = [&](auto until, std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!until() && std::chrono::steady_clock::now() < deadline) {
      pollfd ready = {terminal, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(terminal, chunk, sizeof(chunk));
      if (n <= 0) return;  // EIO: the player's side is closed
      screen.append(chunk, static_cast<std::size_t>(n));
    }
  };
  read([&] { return screen.find("shown") != std::string::npos; }, StartBound);
  ASSERT_NE(screen.find("shown 0/"), std::string::npos) << screen;
  kill(pid, SIGINT);
  read([] { return false; }, StopBound);
  EXPECT_EQ(WaitForExitWithin(pid, std::chrono::seconds(1)), 130);
  close(terminal);
  // The last progress line drawn is erased, and only the stop message
  // follows it.
  const std::size_t lastDraw = screen.rfind("\r[");
  ASSERT_NE(lastDraw, std::string::npos);
  const std::size_t erased = screen.find("\r\033[K", lastDraw);
  ASSERT_NE(erased, std::string::npos) << screen.substr(lastDraw);
  EXPECT_EQ(screen.substr(erased + 4), "orv-play: stopped by SIGINT\r\n");
  EXPECT_NE(ReadAll(OutPath()).find("note: stopped by SIGINT"),
            std::string::npos);
}

TEST(PlayCommandTest, RunThatShowsNoFrameFails) {
  // The IPU refuses every frame of a crop under four rows; the player says
  // so before it plays, and does not explain an output size that no frame
  // had. The run leaves nothing in --out.
  const std::string dir = FreshDir("none_shown") + "/inner";
  const Result r =
      RunPlayer({"--crop", "64x3+0+0", "--frames", "5", "--out", dir});
  EXPECT_FALSE(fs::exists(dir)) << "a failed run left " << dir;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("orv-play: the picture is 3 rows high, and the IPU "
                       "takes no picture under 4 rows: every frame is "
                       "dropped\n"
                       "orv-play: no frame was shown (5 dropped on the "
                       "render side, 0 on the display side)"),
            0u)
      << r.err;
  EXPECT_NE(r.out.find("shown                     0"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  note: the picture is 3 rows high"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("frames are converted at"), std::string::npos) << r.out;
}

// A directory the player cannot write in is refused before anything is
// played. /proc/self is one even for root.
TEST(PlayCommandTest, AnOutThatCannotBeWrittenIsRefusedBeforePlaying) {
  const Result r =
      RunPlayer({"--duration", "2", "--every", "1", "--out", "/proc/self"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("orv-play: /proc/self: cannot write in the output "
                        "directory: ",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(PlayCommandTest, WritesSummaryAndPictures) {
  const std::string dir = FreshDir("good");
  const Result r = RunPlayer({"--duration", "1", "--out", dir, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\n", 0), 0u);
  EXPECT_NE(r.out.find("\"frames_read\": 30,"), std::string::npos);
  EXPECT_NE(r.out.find("\"problems\": []"), std::string::npos);
  EXPECT_EQ(r.out, ReadAll(dir + "/summary.json"));
  for (const char* file :
       {"summary.txt", "timeline.png", "contact-sheet.png", "frame-000000.png"})
    EXPECT_TRUE(fs::exists(dir + "/" + file)) << file;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  EXPECT_NE(ReadAll(dir + "/summary.txt").find("frames read               30"),
            std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
