#include "quorvel/foundation/files.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "quorvel/foundation/hex.hpp"
#include "quorvel/host/text.hpp"

#include "host/clock_control.hpp"
#include "support/files.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::MatchesRegex;
using testing::StartsWith;

constexpr auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;

template <class Work>
void OnThreads(int count, Work work) {
  std::vector<std::jthread> threads(count);
  for (int number = 0; number < count; ++number) threads[number] = std::jthread(work, number);
}

class SaveToFile : public testing::Test {
 protected:
  test::TempDir dir;
  std::string name = dir / "log";
};

TEST_F(SaveToFile, AppendsLinesAndRewritesExactly) {
  EXPECT_TRUE(QVSAVETOFILE("one", name, true, 0, FileAttribute::OwnerOnly));
  EXPECT_TRUE(QVSAVETOFILE("two", name));
  EXPECT_FALSE(QVSAVETOFILE("", name, false));
  EXPECT_EQ(test::ReadFile(name), "one\r\ntwo\r\n");
  EXPECT_EQ(fs::status(name).permissions(), ownerOnly);
  EXPECT_TRUE(QVSAVETOFILE("new", name, false));
  EXPECT_EQ(test::ReadFile(name), "new");
  EXPECT_FALSE(QVSAVETOFILE("text", dir / "missing/log"));
  EXPECT_FALSE(QVSAVETOFILE("text", dir.Path(), false));
}

TEST_F(SaveToFile, RotatesAFullFileToOneBackup) {
  dir.Write("log~", "older");
  dir.Write("log", std::string(999996, 'x'));
  EXPECT_TRUE(QVSAVETOFILE("a", name));
  EXPECT_EQ(test::ReadFile(name + "~"), "older");
  EXPECT_TRUE(QVSAVETOFILE("b", name));
  EXPECT_EQ(fs::file_size(name + "~"), 999999U);
  EXPECT_TRUE(QVSAVETOFILE("c", name, true, 0));
  EXPECT_EQ(test::ReadFile(name), "b\r\nc\r\n");
}

TEST_F(SaveToFile, RotatesAFileWhoseBackupIsALinkToIt) {
  fs::create_hard_link(dir.Write("log", "full"), name + "~");
  EXPECT_TRUE(QVSAVETOFILE("more", name, true, 4));
  EXPECT_EQ(test::ReadFile(name), "more\r\n");
  EXPECT_EQ(test::ReadFile(name + "~"), "full");
}

TEST_F(SaveToFile, GoesOnAppendingIfItCannotRotate) {
  dir.Write("log~/obstacle", "x");
  dir.Write("log", "full");
  EXPECT_TRUE(QVSAVETOFILE("more", name, true, 4));
  EXPECT_EQ(test::ReadFile(name), "fullmore\r\n");
}

TEST_F(SaveToFile, ReportsAShortWriteAndKeepsTheOldContent) {
  dir.Write("log", "old");
  const test::FileSizeLimit fullDisk(10);
  EXPECT_FALSE(QVSAVETOFILE(std::string(100, 'x'), name, false));
  EXPECT_EQ(test::ReadFile(name), "old");
  EXPECT_THAT(test::ListDir(dir.Path()), ElementsAre("log"));
  EXPECT_FALSE(QVSAVETOFILE(std::string(100, 'x'), name));
}

TEST_F(SaveToFile, AReaderNeverSeesHalfARewrite) {
  const std::array<std::string, 2> versions{std::string(100000, 'a'), std::string(50000, 'b')};
  dir.Write("log", versions[0]);
  std::atomic<bool> done = false;
  const std::jthread writer([&] {
    for (int round = 0; round < 40; ++round) EXPECT_TRUE(QVSAVETOFILE(versions[round % 2], name, false));
    done = true;
  });
  while (!done) {
    const std::string seen = test::ReadFile(name);
    ASSERT_TRUE(seen == versions[0] || seen == versions[1]);
  }
}

TEST_F(SaveToFile, ThreadsThatAppendAndRotateLoseNoEntry) {
  constexpr int threads = 8;
  constexpr int entries = 100;
  // Two thirds of all that is written, so there is exactly one rotation.
  constexpr int rotationSize = threads * entries * 4;
  OnThreads(threads, [&](int number) {
    for (int entry = 0; entry < entries; ++entry) {
      EXPECT_TRUE(QVSAVETOFILE(text::StrZero(number * entries + entry, 4), name, true, rotationSize));
    }
  });
  const std::string all = test::ReadFile(name + "~") + test::ReadFile(name);
  std::set<std::string> lines;
  for (std::size_t at = 0; at < all.size(); at += 6) lines.insert(all.substr(at, 6));
  EXPECT_EQ(lines.size(), std::size_t{threads} * entries);
}

TEST_F(SaveToFile, WaitsForAnotherWriterButNotForEver) {
  using namespace std::chrono_literals;
  File held = File::Append(name);
  const Milliseconds start = TickCount();
  auto refused = std::async(std::launch::async, [&] { return QVSAVETOFILE("lost", name); });
  while (refused.wait_for(1ms) != std::future_status::ready) AdvanceClock(50);
  EXPECT_FALSE(refused.get());
  EXPECT_GE(TickCount() - start, 1800);

  auto waiting = std::async(std::launch::async, [&] { return QVSAVETOFILE("kept", name); });
  EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
  held.Close();
  EXPECT_TRUE(waiting.get());
  EXPECT_EQ(test::ReadFile(name), "kept\r\n");
}

TEST(UniqueFile, IsEmptyPrivateAndInTheTemporaryDirectory) {
  const test::TempDir dir;
  const test::ScopedEnv temp("TEMP", dir.Path());
  const std::string name = QVUNIQUEFILE();
  ASSERT_THAT(name, StartsWith(dir / "~"));
  EXPECT_THAT(name.substr(dir.Path().size()), MatchesRegex(R"(/~[0-9A-F]{2}0[0-9]{4}\.tmp)"));
  EXPECT_EQ(fs::file_size(name), 0U);
  EXPECT_EQ(fs::status(name).permissions(), ownerOnly);
  EXPECT_EQ(QVUNIQUEFILE(dir / "missing"), "");
}

TEST(UniqueFile, AvoidsTheCurrentDirectoryWithoutTemp) {
  const test::TempDir dir;
  const test::ScopedEnv temp("TEMP", std::nullopt);
  const test::ScopedEnv tmpdir("TMPDIR", dir.Path());
  EXPECT_THAT(QVUNIQUEFILE(), StartsWith(dir / "~"));
  const test::ScopedEnv neither("TMPDIR", "");
  const std::string name = QVUNIQUEFILE();
  EXPECT_THAT(name, StartsWith("/tmp/~"));
  FErase(name);
}

TEST(UniqueFile, PassesOverPlantedLinks) {
  const test::TempDir dir;
  const std::string last = QVUNIQUEFILE(dir.Path(), "", "");
  const auto counter = text::ParseDigits(last.substr(last.size() - 7, 2), 16).value();
  const std::string stem = dir / ByteToHex(static_cast<unsigned char>((counter + 1) % 255));
  // Every name that the next call can take, but one.
  for (int digits = 1; digits < 9999; ++digits) fs::create_symlink("victim", stem + text::StrZero(digits, 5));
  EXPECT_EQ(QVUNIQUEFILE(dir.Path(), "", ""), stem + "00000");
  EXPECT_FALSE(FExists(dir / "victim"));
}

TEST(UniqueFile, ThreadsNeverShareOne) {
  const test::TempDir dir;
  OnThreads(8, [&](int) {
    for (int round = 0; round < 200; ++round) {
      File file;
      const std::string name = QVUNIQUEFILE(dir / "", "up", ".bin", FileAttribute::Normal, &file);
      file.Write(name);
      EXPECT_EQ(MemoRead(name), name);
    }
  });
  EXPECT_EQ(test::ListDir(dir.Path()).size(), 1600U);
}

}  // namespace
}  // namespace quorvel
