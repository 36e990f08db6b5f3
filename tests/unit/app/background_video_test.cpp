#include "app/background_video.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/assets.h"
#include "platform/dynamic_library.h"
#include "platform/fs.h"
#include "unit/support/temp_folder.h"

namespace qlm {
namespace {

void SetEnv(const char* name, const std::string& value) {
#if defined(_WIN32)
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

// Points the user's private folder (Windows: the temporary folder; Linux: the runtime folder,
// and the cache folder behind it) somewhere of the test's own while alive.
class PrivateFolderOverride {
 public:
  explicit PrivateFolderOverride(const std::string& folder, const std::string& cache = "") {
#if defined(_WIN32)
    (void)cache;
    for (const char* name : {"TMP", "TEMP"}) Set(name, folder);
#else
    Set("XDG_RUNTIME_DIR", folder);
    Set("XDG_CACHE_HOME", cache.empty() ? folder : cache);
#endif
  }
  void Set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? old : ""});
    SetEnv(name, value);
  }
  ~PrivateFolderOverride() {
    for (const auto& [name, value] : saved_) SetEnv(name.c_str(), value);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST(BackgroundVideoTest, CoverCropKeepsTheAspectRatio) {
  const struct {
    int width, height;
    float u0, u1, v0, v1;
  } cases[] = {
      {1300, 800, 0.04296875f, 0.95703125f, 0, 1},  // wider than tall video: sides cut
      {1280, 720, 0, 1, 0, 1},                        // exactly the video
      {1600, 720, 0, 1, 0.1f, 0.9f},                  // wider than the video: rows cut
      {800, 800, 0.21875f, 0.78125f, 0, 1},
  };
  for (const auto& c : cases) {
    const CoverCrop crop = CoverCropFor(c.width, c.height, 1280, 720);
    EXPECT_NEAR(crop.u0, c.u0, 1e-6) << c.width << "x" << c.height;
    EXPECT_NEAR(crop.u1, c.u1, 1e-6) << c.width << "x" << c.height;
    EXPECT_NEAR(crop.v0, c.v0, 1e-6) << c.width << "x" << c.height;
    EXPECT_NEAR(crop.v1, c.v1, 1e-6) << c.width << "x" << c.height;
  }
}

TEST(BackgroundVideoTest, TheCopyIsReusedOnlyWhenItIsTheVideoThisLauncherWrote) {
  test::TempFolder source, temp;
  const std::string video(5000, 'v');
  source.Write("assets/video/background.mp4", video);
  Assets assets(source.path());
  PrivateFolderOverride redirect(temp.path() + PathSeparator());

  const std::string path = BackgroundVideo::ExtractBackgroundVideo(assets);
  ASSERT_EQ(path, temp.Path("qlm_launcher_bg_5000.mp4"));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(path, bytes));
  EXPECT_EQ(bytes, video);
  EXPECT_TRUE(FileExists(path + ".sha256"));

  // A second start finds its own copy and leaves it alone (a rewrite renames a new file in).
  EXPECT_EQ(BackgroundVideo::ExtractBackgroundVideo(assets), path);
#if !defined(_WIN32)
  struct stat before {}, after {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  EXPECT_EQ(BackgroundVideo::ExtractBackgroundVideo(assets), path);
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "the copy was written again";
#endif

  // Whatever else is found under that name is written anew: other bytes of the same size
  // (with the recorded hash gone or another video's), and another size.
  const std::string same(5000, 's');
  const std::string otherHash(64, 'a');
  const struct {
    const char* what;
    std::string bytes;
    bool keepHash;
    const std::string* hash;
  } cases[] = {
      {"same size, no hash beside", same, false, nullptr},
      {"same size, another video's hash", same, false, &otherHash},
      {"another size, its hash kept", std::string("short"), true, nullptr},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFileAtomic(path, c.bytes.data(), c.bytes.size()));
    if (!c.keepHash) RemoveFile(path + ".sha256");
    if (c.hash) {
      ASSERT_TRUE(WriteFileAtomic(path + ".sha256", c.hash->data(), c.hash->size()));
    }
    EXPECT_EQ(BackgroundVideo::ExtractBackgroundVideo(assets), path) << c.what;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_EQ(bytes, video) << c.what;
  }

  Assets empty(temp.path());
  EXPECT_EQ(BackgroundVideo::ExtractBackgroundVideo(empty), "");
}

#if !defined(_WIN32)
// Another user who can write into the folder could plant a link or a file for libvlc to parse.
TEST(BackgroundVideoTest, ACopyNeverGoesThroughALinkNorIntoAFolderOthersCanWrite) {
  test::TempFolder source, temp, shared, cache;
  const std::string video(3000, 'v');
  source.Write("assets/video/background.mp4", video);
  Assets assets(source.path());

  // Links planted under both names, the video's pointing at a file of the right size.
  const std::string elsewhere = temp.Path("elsewhere.mp4");
  const std::string decoy(3000, 'd');
  ASSERT_TRUE(WriteFileAtomic(elsewhere, decoy.data(), decoy.size()));
  const std::string path = temp.Path("qlm_launcher_bg_3000.mp4");
  const std::string hash = temp.Path("hash-elsewhere");
  ASSERT_TRUE(WriteFileAtomic(hash, "x", 1));
  ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
  ASSERT_EQ(symlink(hash.c_str(), (path + ".sha256").c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), (path + ".tmp").c_str()), 0);
  {
    PrivateFolderOverride redirect(temp.path());
    EXPECT_EQ(BackgroundVideo::ExtractBackgroundVideo(assets), path);
  }
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(elsewhere, bytes));
  EXPECT_EQ(bytes, decoy) << "written through a link";
  struct stat info {};
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  ASSERT_TRUE(ReadWholeFile(path, bytes));
  EXPECT_EQ(bytes, video);

  // A runtime folder that others may write into is passed over for the private cache folder.
  ASSERT_EQ(chmod(shared.path().c_str(), 0777), 0);
  PrivateFolderOverride redirect(shared.path(), cache.path());
  const std::string cached = BackgroundVideo::ExtractBackgroundVideo(assets);
  EXPECT_EQ(cached, cache.Path("quilmora/qlm_launcher_bg_3000.mp4"));
  ASSERT_EQ(stat(cache.Path("quilmora").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_FALSE(FileExists(shared.Path("qlm_launcher_bg_3000.mp4")));
}
#endif

TEST(BackgroundVideoTest, BufferIndicesStayAPermutationWhileFramesArriveFromAnotherThread) {
  VideoFrames frames;
  frames.Allocate(64);
  std::atomic<bool> done{false};
  std::thread decoder([&] {
    for (int i = 0; i < 20000; ++i) {
      auto* memory = static_cast<std::uint8_t*>(frames.Lock());
      for (int b = 0; b < 64; ++b) memory[b] = static_cast<std::uint8_t>(i);
      frames.Display();
    }
    done = true;
  });
  int taken = 0;
  while (!done || frames.Peek().newFrame) {
    if (const std::uint8_t* shown = frames.TakeNewest()) {
      // A shown frame is whole: the decoder never writes into it.
      for (int b = 1; b < 64; ++b) ASSERT_EQ(shown[b], shown[0]);
      ++taken;
    }
    const VideoFrames::Indices i = frames.Peek();
    EXPECT_EQ(std::set<int>({i.write, i.ready, i.shown}).size(), 3u);
  }
  decoder.join();
  EXPECT_GT(taken, 0);
}

TEST(BackgroundVideoTest, WithoutTheLibraryThereIsNoVideo) {
  BackgroundVideo::OverrideLibraryPath("qlm-no-such-library");
  BackgroundVideo video;
  // The library is looked for on the starting thread; Start itself only hands the work on.
  EXPECT_TRUE(video.Start("video.mp4", 1280, 720));
  EXPECT_FALSE(video.Start("video.mp4", 1280, 720)) << "a second start while started";
  video.Stop();  // waits for the failed start
  EXPECT_FALSE(video.Playing());
  EXPECT_FALSE(video.HasPicture());
  EXPECT_FALSE(video.TakePicture());  // stopped: no GL call is made
  video.Draw(0, 0, 1300, 800);
  BackgroundVideo::OverrideLibraryPath({});
  EXPECT_FALSE(video.Start("", 1280, 720));
}

#if !defined(_WIN32)
int ThreadCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// The threads once the kernel has let go of those that ended: a joined thread has finished,
// but its entry may stay in /proc a moment longer on a busy machine. Waits up to 5 s for the
// count to fall to at most `wanted`.
int SettledThreadCount(int wanted) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int count = ThreadCount();
  while (count > wanted && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    count = ThreadCount();
  }
  return count;
}

// The real decoder, where it is installed and the build can run it.
class BackgroundVideoDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the decoder's own libraries are not built for the sanitizers";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
    GTEST_SKIP() << "the decoder's own libraries are not built for the sanitizers";
#endif
#endif
    DynamicLibrary probe;
    if (!probe.Load(BackgroundVideo::LibraryPath())) GTEST_SKIP() << "libvlc is not installed";
    Assets assets(QLM_SOURCE_DIR);
    PrivateFolderOverride redirect(folder_.path() + PathSeparator());
    path_ = BackgroundVideo::ExtractBackgroundVideo(assets);
    ASSERT_FALSE(path_.empty());
    threadsBefore_ = ThreadCount();
  }

  // The newest picture unlike `unlike` seen within `ms`, or `unlike` when none. A paused
  // player may hand the same picture again, so what counts is whether the picture changes.
  std::string PictureWithin(BackgroundVideo& video, int ms, const std::string& unlike) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string last;
    while (std::chrono::steady_clock::now() < end) {
      if (const std::uint8_t* frame = video.Frames().TakeNewest()) {
        last.assign(reinterpret_cast<const char*>(frame), kFrameBytes);
        if (last != unlike) return last;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return unlike;
  }

  // Pausing keeps the picture still; resuming moves it again. Pictures decoded before the
  // pause took hold are still shown after it, the later the busier the machine, so what
  // counts is that the picture comes to rest and then stays for a second, not what is shown
  // at a fixed moment.
  void ExpectPausedThenResumes(BackgroundVideo& video, std::string shown) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string next;
    while ((next = PictureWithin(video, 1000, shown)) != shown && std::chrono::steady_clock::now() < end)
      shown = next;
    // Compared as booleans: a failed comparison of two frames would print their difference.
    EXPECT_TRUE(next == shown) << "the picture kept moving while paused";
    video.SetPaused(false);
    EXPECT_TRUE(PictureWithin(video, 5000, shown) != shown) << "the picture did not move after resuming";
  }

  static constexpr std::size_t kFrameBytes = 1280 * 720 * 4;
  test::TempFolder folder_;
  std::string path_;
  int threadsBefore_ = 0;
};

// Frames arrive into the buffers, pausing stops them, and stopping leaves no decoder thread.
TEST_F(BackgroundVideoDecoderTest, DeliversFramesPausesAndStopsCleanly) {
  BackgroundVideo video;
  ASSERT_TRUE(video.Start(path_, 1280, 720));
  const std::string first = PictureWithin(video, 10000, "");
  ASSERT_FALSE(first.empty()) << "no frame within 10 s";
  video.SetPaused(true);
  ExpectPausedThenResumes(video, first);
  video.Stop();
  EXPECT_LE(SettledThreadCount(threadsBefore_), threadsBefore_);
}

// A paused player still hands over its picture a dozen times a second; a resting one hands
// over nothing. Woken, it plays again, still paused while a pause is wanted.
TEST_F(BackgroundVideoDecoderTest, ARestingPlayerHandsOverNothingAndPlaysAgainWhenWoken) {
  BackgroundVideo video;
  ASSERT_TRUE(video.Start(path_, 1280, 720));
  ASSERT_FALSE(PictureWithin(video, 10000, "").empty()) << "no frame within 10 s";
  video.SetPaused(true);
  video.SetResting(true);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool still = false;
  while (!still && std::chrono::steady_clock::now() < end) {
    const std::uint64_t before = video.Frames().Delivered();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    still = video.Frames().Delivered() == before;
  }
  EXPECT_TRUE(still) << "pictures kept arriving while resting";
  video.SetResting(false);
  const std::string woken = PictureWithin(video, 10000, "");
  ASSERT_FALSE(woken.empty()) << "no picture within 10 s of waking";
  ExpectPausedThenResumes(video, woken);
  video.Stop();
  EXPECT_LE(SettledThreadCount(threadsBefore_), threadsBefore_);
}

// A pause asked for while the player is still being made holds once it plays.
TEST_F(BackgroundVideoDecoderTest, APauseAskedDuringTheStartIsApplied) {
  BackgroundVideo video;
  ASSERT_TRUE(video.Start(path_, 1280, 720));
  video.SetPaused(true);
  EXPECT_FALSE(video.Playing()) << "the start did not leave the caller's thread";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!video.Playing() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(video.Playing());
  // Paused before it played, the player still shows its first picture.
  const std::string first = PictureWithin(video, 10000, "");
  ASSERT_FALSE(first.empty()) << "no picture within 10 s";
  ExpectPausedThenResumes(video, first);
  video.Stop();
  EXPECT_LE(SettledThreadCount(threadsBefore_), threadsBefore_);
}

// Stop at any point of the start waits for it or cancels it: no libvlc thread stays, and
// the same object plays when started again.
TEST_F(BackgroundVideoDecoderTest, StopDuringTheStartLeavesNoThread) {
  BackgroundVideo video;
  // Without drawing, the start waits half a second before it loads libvlc; the later
  // stops fall into the loading, the instance's plugin scan and the player's making.
  for (const int afterMs : {0, 200, 480, 520, 560, 620, 700, 800}) {
    ASSERT_TRUE(video.Start(path_, 1280, 720));
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    video.Stop();
    EXPECT_FALSE(video.Playing()) << afterMs;
    EXPECT_FALSE(video.Frames().Allocated()) << afterMs;
    EXPECT_LE(SettledThreadCount(threadsBefore_), threadsBefore_) << "stopped " << afterMs << " ms after the start";
  }
  ASSERT_TRUE(video.Start(path_, 1280, 720));
  EXPECT_FALSE(PictureWithin(video, 10000, "").empty()) << "no frame after the stopped starts";
  video.Stop();
}
#endif

}  // namespace
}  // namespace qlm
