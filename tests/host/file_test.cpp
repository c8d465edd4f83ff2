/*
 * Opens, locks and replaces real files in the working directory and checks the result, the error
 * code and what is left on disk. Most steps build on files made by earlier lines of the same test,
 * so their order matters.
 */
#include "quorvel/host/file.hpp"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/files.hpp"
#include "support/process.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(File, RefusesNamesThatLeadElsewhere) {
  test::WriteFile("secret", "x");
  fs::create_symlink("nowhere", "link");
  const std::size_t descriptors = test::OpenDescriptors();

  // The `s` suffix keeps the zero byte; a name cut there would be `secret`, which exists.
  EXPECT_FALSE(File::Open("secret\0.html"s));
  EXPECT_FALSE(FErase("secret\0.html"s));
  EXPECT_FALSE(File::Open("."));
  EXPECT_EQ(FError(), EISDIR);
  EXPECT_FALSE(File::CreateNew("link"));
  EXPECT_EQ(FError(), EEXIST);
  EXPECT_EQ(test::OpenDescriptors(), descriptors);
}

TEST(File, OpensAPipeWithoutWaitingAndNeverReplacesIt) {
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  // A blocking open for reading would wait here for a writer that does not come.
  EXPECT_FALSE(File::Open("pipe").Info()->isPlain);
  EXPECT_FALSE(ReplaceFile("pipe", "x"));
  EXPECT_TRUE(fs::is_fifo("pipe"));
}

TEST(File, LocksOutOtherWritersOnly) {
  File first = File::Append("log");
  EXPECT_EQ(first.Write("one"), 3);
  EXPECT_FALSE(File::Append("log"));
  EXPECT_EQ(File::Open("log", FileMode::DenyWrite).ReadToEnd(), "one");
  // Assigning an empty `File` gives up the lock, so the next `Append` succeeds.
  first = File();
  EXPECT_EQ(File::Append("log").Write("two"), 3);
  EXPECT_EQ(MemoRead("log"), "onetwo");
}

TEST(File, IsReplacedWholeOrNotAtAll) {
  ASSERT_TRUE(CreateDir("a/b/"));
  ASSERT_TRUE(ReplaceFile("a/b/f", "old", FileAttribute::Hidden | FileAttribute::OwnerOnly));
  {
    const test::FileSizeLimit full(10);
    EXPECT_FALSE(ReplaceFile("a/b/f", std::string(100, 'x')));
    EXPECT_EQ(FError(), EFBIG);
  }
  EXPECT_EQ(MemoRead("a/b/f"), "old");
  EXPECT_THAT(test::ListDir("a/b"), testing::ElementsAre("f"));

  // No attributes are passed, so those of the replaced file have to carry over.
  ASSERT_TRUE(ReplaceFile("a/b/f", "new"));
  EXPECT_TRUE(FInfo("a/b/f")->isHidden);
  EXPECT_EQ(fs::status("a/b/f").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(File, ReadsNoMoreThanTheSizeThatItHasAtFirst) {
  // The device reports a size of zero but its data has no end.
  EXPECT_EQ(MemoRead("/dev/zero"), "");
  File device = File::Open("/dev/zero");
  EXPECT_EQ(device.ReadToEnd(), "");
}

}  // namespace
}  // namespace quorvel
