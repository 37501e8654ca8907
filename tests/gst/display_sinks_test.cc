// The choice of the display sink from the platform's devices, probed in a
// folder that stands for the file system's root, and the size the IPU
// makes of a picture for a display's mode.

#include "display_sinks.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_fit.h"

namespace {

using Sinks = std::vector<std::string>;

// A root with the given device nodes (plain files stand for them).
class FakeRoot {
 public:
  explicit FakeRoot(const std::vector<std::string>& nodes) {
    gchar* dir = g_dir_make_tmp("orv-display-XXXXXX", nullptr);
    root_ = dir != nullptr ? dir : "";
    g_free(dir);
    for (const std::string& node : nodes) {
      const std::string path = root_ + "/" + node;
      gchar* parent = g_path_get_dirname(path.c_str());
      g_mkdir_with_parents(parent, 0755);
      g_free(parent);
      EXPECT_TRUE(g_file_set_contents(path.c_str(), "", 0, nullptr)) << path;
      made_.push_back(path);
    }
  }
  ~FakeRoot() {
    for (const std::string& path : made_) g_remove(path.c_str());
    for (const char* dir : {"/dev/dri", "/dev", ""}) {
      g_rmdir((root_ + dir).c_str());
    }
  }
  FakeRoot(const FakeRoot&) = delete;
  FakeRoot& operator=(const FakeRoot&) = delete;

  const std::string& Path() const { return root_; }

 private:
  std::string root_;
  std::vector<std::string> made_;
};

TEST(DisplaySinks, EachPlatformGetsItsSink) {
  struct Case {
    const char* what;
    std::vector<std::string> nodes;
    const char* display;
    Sinks sinks;
  };
  const std::vector<Case> cases = {
      {"a board with KMS",
       {"dev/dri/card0", "dev/dri/renderD128"},
       nullptr,
       {"kmssink"}},
      {"a board with a framebuffer", {"dev/fb0"}, nullptr, {"fbdevsink"}},
      {"KMS before its framebuffer emulation",
       {"dev/dri/card1", "dev/fb0"},
       nullptr,
       {"kmssink", "fbdevsink"}},
      {"a render node is no display",
       {"dev/dri/renderD128"},
       nullptr,
       {"ximagesink"}},
      {"a second framebuffer alone is not fbdevsink's",
       {"dev/fb1"},
       nullptr,
       {"ximagesink"}},
      {"a development machine", {}, ":0", {"ximagesink"}},
      {"a desktop owns the display before KMS",
       {"dev/dri/card0", "dev/fb0"},
       ":1",
       {"ximagesink", "kmssink", "fbdevsink"}},
      {"an empty DISPLAY is none", {"dev/fb0"}, "", {"fbdevsink"}},
      {"nothing at all", {}, nullptr, {"ximagesink"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FakeRoot root(c.nodes);
    ASSERT_FALSE(root.Path().empty());
    EXPECT_EQ(
        DisplaySinkCandidates(ProbeDisplayDevices(root.Path(), c.display)),
        c.sinks);
  }
}

TEST(DisplaySinks, AFramebufferThatIsNoDeviceHasNoSize) {
  const FakeRoot root({"dev/fb0"});
  int width = -1;
  int height = -1;
  EXPECT_FALSE(FramebufferSize(root.Path() + "/dev/fb0", &width, &height));
  EXPECT_FALSE(FramebufferSize(root.Path() + "/dev/fb9", &width, &height));
  EXPECT_EQ(width, -1);
  EXPECT_EQ(height, -1);
}

TEST(DisplayFit, ThePictureFillsTheDisplayInItsAspect) {
  struct Case {
    int width, height, parN, parD, displayWidth, displayHeight;
    int fitWidth, fitHeight;
  };
  const Case cases[] = {
      // 16:9 on an 800x480 LCD: the width fills it.
      {1920, 1080, 1, 1, 800, 480, 800, 450},
      // 4:3 on a 720p mode: the height fills it, scaled up.
      {640, 480, 1, 1, 1280, 720, 960, 720},
      // The same aspect: the whole screen.
      {1280, 720, 1, 1, 1920, 1080, 1920, 1080},
      // Anamorphic PAL, 16:11 pixels, is 20:11 on the screen.
      {720, 576, 16, 11, 1024, 600, 1024, 563},
      // A portrait picture on a landscape screen.
      {720, 1280, 1, 1, 1280, 720, 405, 720},
      // A 4K mode is beyond the library's 2048: the largest it makes.
      {1920, 1080, 1, 1, 3840, 2160, 2048, 1152},
      // A sliver keeps the library's least size.
      {4096, 4, 1, 1, 800, 480, 800, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                 " on " + std::to_string(c.displayWidth) + "x" +
                 std::to_string(c.displayHeight));
    const PictureSize fit = FitToDisplay(c.width, c.height, c.parN, c.parD,
                                         c.displayWidth, c.displayHeight);
    EXPECT_EQ(fit.width, c.fitWidth);
    EXPECT_EQ(fit.height, c.fitHeight);
  }
}

}  // namespace
