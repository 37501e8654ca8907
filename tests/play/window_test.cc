// orv-play --window in a real X server (Xvfb): the window shows the video's
// frames, space pauses and resumes, q quits. Screenshots of the window are
// taken with ImageMagick's import and matched against an independent decode
// of the clip; keys are sent with xdotool.
//
// Without Xvfb, xdotool or import the test is skipped, except as root (as in
// CI, where the scripts install them), where it fails.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "media.h"
#include "scratch.h"
#include "run/run_loop.h"

extern char** environ;

namespace OrvPlay {
namespace {

using std::chrono::milliseconds;

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate =
        dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A child process, killed when the object goes unless it was waited for.
class Child {
 public:
  // `outPath` receives standard output and error; `env` ("NAME=value")
  // replaces or adds to this process's environment. Descriptors without
  // close-on-exec are handed down.
  Child(std::vector<std::string> args, const std::vector<std::string>& env,
        const std::string& outPath) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    std::vector<std::string> envText = env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const std::string& mine : env)
        replaced = replaced || mine.rfind(name, 0) == 0;
      if (!replaced) envText.push_back(entry);
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(),
                     envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // The exit status, or -1 when it did not exit normally within `timeout`.
  int Wait(milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

// Runs a command to its end; its standard output, or empty on failure.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  if (pclose(pipe) != 0) out.clear();
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The environment of a program with an SDL2 window: SDL2's software
// renderer (no GL driver and its threads, which are not what is tested).
// Under the sanitizers, the windowing libraries that SDL2 loads, built
// without them, keep memory past the end and lock in ways the thread
// sanitizer misreads, so leaks and thread reports of the program are not
// looked for: the player's own code is checked by the tests that run it in
// this process.
std::vector<std::string> WindowedEnvironment(const std::string& display) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const char* tsan = std::getenv("TSAN_OPTIONS");
  return {display, "SDL_RENDER_DRIVER=software",
          "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
              ":detect_leaks=0",
          "TSAN_OPTIONS=" + std::string(tsan != nullptr ? tsan : "") +
              " report_bugs=0"};
}

struct Match {
  int frame;    // the reference frame the picture is closest to
  double psnr;  // in dB
};

Match BestMatch(const Image& picture,
                const std::vector<DecodedPicture>& reference) {
  Match best = {-1, 0};
  for (std::size_t i = 0; i < reference.size(); ++i) {
    const double psnr = Psnr(picture, reference[i].image);
    if (psnr > best.psnr) best = {static_cast<int>(i), psnr};
  }
  return best;
}

// Sanitized builds run the player and this test several times slower.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int BuildSlowdown = 3;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr int BuildSlowdown = 3;
#else
constexpr int BuildSlowdown = 1;
#endif
#else
constexpr int BuildSlowdown = 1;
#endif

// Bound on one step of the test: the window coming up, a key taking effect,
// a resize. Each step waits for what it looks for, so the bound is only
// reached on a failure; it is wide for a loaded machine.
constexpr std::chrono::seconds StepBound{3 * BuildSlowdown};
// A slow frame rate keeps the conversions, and so the player, well ahead
// of the clock even under a sanitizer on a loaded machine.
constexpr int ClipRate = 10;  // frames per second
// Bound on one command of xdotool or import: on a loaded machine a
// screenshot takes seconds.
constexpr std::chrono::seconds CommandBound{10};
// The clip plays through the six steps taken while it plays (the window
// coming up, its first frame, the pause taking effect, play going on after
// it, the resize and the frames converted after it), each at most
// StepBound and the command under way when it ran out, with one step to
// spare: it ends only after the test has quit, however slow the machine
// (had it ended, the player would have closed its window under the next
// key).
constexpr int ClipFrames =
    static_cast<int>(7 * (StepBound + CommandBound).count() * ClipRate);
// Time paused: more frames than PlaySlack had the clock run on.
constexpr milliseconds PauseTime{3000};
// Frames that play may be ahead of the time since the resume: the screenshot
// is taken after the frame came, and the frame paused at may have been
// behind the clock.
constexpr int PlaySlack = 10;
// The picture is paused once it stayed the same this long, several frames.
constexpr milliseconds StillTime{500};
constexpr int WindowWidth = 192;
constexpr int WindowHeight = 144;
constexpr int LargerWidth = 256;
constexpr int LargerHeight = 192;

TEST(PlayWindowTest, ShowsTheVideoPausesAndQuitsOnKeys) {
  for (const char* tool : {"Xvfb", "xdotool", "import"}) {
    if (OnPath(tool)) continue;
    if (ORV_REQUIRE_ALL) FAIL() << tool << " is not installed";
    GTEST_SKIP() << tool << " is not installed (Debian: xvfb, xdotool, "
                 << "imagemagick); the window is not tested";
  }

  MediaSpec spec("mp4", "mpeg4");
  spec.width = 160;
  spec.height = 120;
  spec.frames = ClipFrames;
  spec.rate = ClipRate;
  const std::string clip = Scratch("window_clip.mp4");
  std::string error;
  ASSERT_TRUE(MakeMedia(clip, spec, &error)) << error;
  const std::vector<DecodedPicture> reference =
      DecodeToRgb(clip, WindowWidth, WindowHeight);
  ASSERT_EQ(reference.size(), static_cast<std::size_t>(ClipFrames));
  const std::vector<DecodedPicture> larger =
      DecodeToRgb(clip, LargerWidth, LargerHeight);

  // Xvfb picks a free display and writes its number to the pipe.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Child xvfb({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
              "640x480x24", "-nolisten", "tcp"},
             {}, Scratch("xvfb.log"));
  close(fds[1]);
  ASSERT_TRUE(xvfb.Started());
  std::string number;
  pollfd ready = {fds[0], POLLIN, 0};
  char c = 0;
  while (poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(fds[0]);
  ASSERT_FALSE(number.empty()) << ReadAll(Scratch("xvfb.log"));
  const std::string display = "DISPLAY=:" + number;
  // Each command on the display is bounded: import waits forever for a
  // window that has gone, as it has when the player failed.
  const std::string command =
      display + " timeout " + std::to_string(CommandBound.count()) + " ";

  // Each way of copying out fills a texture of its own depth.
  struct Copy {
    std::vector<std::string> args;
    const char* format;  // the output the library converts to
    double minPsnr;      // RGB565 loses the low bits
  };
  const Copy copies[] = {{{"--depth", "32"}, "BGR32", 35},
                         {{"--depth", "16"}, "RGB565", 30},
                         {{"--picture"}, "BGR32", 35}};
  for (const Copy& copy : copies) {
    SCOPED_TRACE(copy.args[0] +
                 (copy.args.size() > 1 ? " " + copy.args[1] : ""));
    const std::string playerLog = Scratch("window_player.log");
    std::vector<std::string> args = {
        ORV_PLAY_BINARY,
        clip,
        "--window",
        "--size",
        std::to_string(WindowWidth) + "x" + std::to_string(WindowHeight),
        "--no-progress"};
    args.insert(args.end(), copy.args.begin(), copy.args.end());
    Child player(args, WindowedEnvironment(display), playerLog);
    ASSERT_TRUE(player.Started());
    // This player's window, once shown: the X server may not yet have taken
    // down the window of the player before, which has the same name.
    std::string window;
    const auto shownBy = std::chrono::steady_clock::now() + StepBound;
    while (window.empty() && std::chrono::steady_clock::now() < shownBy) {
      window = Output(command + "xdotool search --all --onlyvisible --pid " +
                      std::to_string(player.Pid()) +
                      " --name 'orv-play: ' 2>/dev/null");
      if (window.empty()) std::this_thread::sleep_for(milliseconds(100));
    }
    ASSERT_FALSE(window.empty()) << ReadAll(playerLog);
    window = window.substr(0, window.find('\n'));
    // A key is pressed and released; the player acts on the press. `q`
    // is only pressed: the player closes its window on it, and a release
    // sent after that fails on the window that has gone (BadWindow), which
    // a loaded machine's scheduling makes likely.
    auto key = [&](const char* name) {
      const char* action = std::string(name) == "q" ? "keydown" : "key";
      EXPECT_EQ(std::system((command + "xdotool " + action + " --window " +
                             window + " " + name)
                                .c_str()),
                0)
          << name;
    };
    int shots = 0;
    auto screenshot = [&] {
      // A failed import leaves no file, not one of an earlier player.
      const std::string path =
          Scratch("shot" + std::to_string(shots++) + ".png");
      std::remove(path.c_str());
      EXPECT_EQ(
          std::system(
              (command + "import -window " + window + " " + path).c_str()),
          0);
      return ReadPng(path);
    };

    // Each step waits for what it looks for, up to StepBound, so that a slow
    // machine or a sanitizer build gets the time it needs; a step whose
    // picture never comes fails on the checks after it.
    auto waitFor = [&](auto done) {
      const auto deadline = std::chrono::steady_clock::now() + StepBound;
      Image shot = screenshot();
      while (!done(shot) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(100));
        shot = screenshot();
      }
      return shot;
    };

    // Playing once a frame after the first is shown (not the black window
    // before any).
    const Image playing = waitFor([&](const Image& shot) {
      const Match match = BestMatch(shot, reference);
      return match.frame > 0 && match.psnr > copy.minPsnr;
    });
    key("space");
    // Paused once the picture stayed the same for StillTime: a player that
    // plays on, even one slowed down, changes it sooner.
    Image previous = playing;
    auto changedAt = std::chrono::steady_clock::now();
    const Image paused = waitFor([&](const Image& shot) {
      const auto now = std::chrono::steady_clock::now();
      if (Psnr(shot, previous) <= 50) changedAt = now;
      previous = shot;
      return now - changedAt >= StillTime;
    });
    ASSERT_EQ(paused.width, static_cast<std::uint32_t>(WindowWidth))
        << ReadAll(playerLog);
    ASSERT_EQ(paused.height, static_cast<std::uint32_t>(WindowHeight))
        << ReadAll(playerLog);
    std::this_thread::sleep_for(PauseTime);
    const Image stillPaused = screenshot();
    const Match first = BestMatch(paused, reference);
    EXPECT_GT(first.psnr, copy.minPsnr) << "frame " << first.frame;
    EXPECT_GT(first.frame, 0);
    EXPECT_GT(Psnr(paused, stillPaused), 50)
        << "the picture moved while paused";

    key("space");
    const auto resumedAt = std::chrono::steady_clock::now();
    const Match later =
        BestMatch(waitFor([&](const Image& shot) {
                    return BestMatch(shot, reference).frame > first.frame + 5;
                  }),
                  reference);
    const std::chrono::duration<double> played =
        std::chrono::steady_clock::now() - resumedAt;
    EXPECT_GT(later.psnr, copy.minPsnr) << "frame " << later.frame;
    EXPECT_GT(later.frame, first.frame) << "it did not play on after pausing";
    // Play goes on from the frame paused at: no more frames passed than the
    // time since the resume holds (with PlaySlack), which the time paused
    // would exceed had the clock run on.
    static_assert(PauseTime.count() * ClipRate / 1000 > 2 * PlaySlack);
    EXPECT_LT(
        later.frame,
        first.frame + static_cast<int>(played.count() * ClipRate) + PlaySlack)
        << "after " << played.count() << " s of play";

    // A larger window gets frames converted at its size.
    EXPECT_EQ(std::system((command + "xdotool windowsize " + window + " " +
                           std::to_string(LargerWidth) + " " +
                           std::to_string(LargerHeight))
                              .c_str()),
              0);
    auto largerShot = [&](const Image& shot) {
      return shot.width == static_cast<std::uint32_t>(LargerWidth) &&
             shot.height == static_cast<std::uint32_t>(LargerHeight) &&
             BestMatch(shot, larger).psnr > copy.minPsnr;
    };
    // The window is drawn at its new size once the player took the resize;
    // the frames converted before it, at most the library's output buffers
    // and the one in hand, are shown stretched first.
    const int resizedAt = BestMatch(waitFor(largerShot), larger).frame;
    const Image resized = waitFor([&](const Image& shot) {
      return largerShot(shot) && BestMatch(shot, larger).frame >
                                     resizedAt + LibraryOutputBuffers + 1;
    });
    ASSERT_EQ(resized.width, static_cast<std::uint32_t>(LargerWidth))
        << ReadAll(playerLog);
    ASSERT_EQ(resized.height, static_cast<std::uint32_t>(LargerHeight))
        << ReadAll(playerLog);
    const Match large = BestMatch(resized, larger);
    EXPECT_GT(large.psnr, copy.minPsnr) << "frame " << large.frame;
    EXPECT_GT(large.frame, resizedAt + LibraryOutputBuffers + 1);

    key("q");
    EXPECT_EQ(player.Wait(StepBound), 0) << ReadAll(playerLog);
    const std::string summary = ReadAll(playerLog);
    EXPECT_NE(summary.find("note: stopped from the window after"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find(std::to_string(LargerWidth) + "x" +
                           std::to_string(LargerHeight) + " " + copy.format),
              std::string::npos)
        << summary;
  }
}

}  // namespace
}  // namespace OrvPlay
