/*
 * Checks how the server delivers files from its root folder: which paths it serves, with what
 * headers, and when it sends a deflated copy instead. Such a copy is a hidden file beside the
 * original, named with a prefix, and much of the code tests its life: made once, written as a
 * draft, renewed when the file changes and never left half done. The fixture writes and stamps
 * files, asks for them and inflates the answers. Where timing matters, a gate holds requests back
 * until all have arrived, or an inotify watch tells when a copy has been begun.
 */
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "quorvel/foundation/compression.hpp"

#include "server/fixture.hpp"

namespace quorvel::test {
namespace {

using testing::ElementsAre;

// The odd capitals are deliberate: names of codings are compared without regard to case.
constexpr auto acceptDeflate = "Accept-Encoding: gzip, DEFLATE\r\n";

// Text that compresses to about half its size.
std::string Letters(std::size_t size) {
  std::string letters = Noise(size);
  // Keeps four of the eight random bits, which gives the letters a to p; a byte of 0x37 becomes h.
  for (char& letter : letters) letter = static_cast<char>('a' + (static_cast<unsigned char>(letter) & 15));
  return letters;
}

// Counts the files that are made in a folder, also those that are renamed at once.
class FolderWatch {
 public:
  // Without IN_NONBLOCK the read in CreatedSoFar() would wait for an event instead of ending its
  // loop.
  explicit FolderWatch(const std::string& folder) : watch_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Renaming a draft to its final name raises a move event, not a create event, so a copy counts
    // once.
    EXPECT_GE(inotify_add_watch(watch_, folder.c_str(), IN_CREATE), 0);
  }
  ~FolderWatch() { close(watch_); }
  // A second object would close the same descriptor again.
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  int CreatedSoFar() {
    alignas(inotify_event) char events[65536];
    for (ssize_t size = 0; (size = read(watch_, events, sizeof events)) > 0;) {
      for (ssize_t at = 0; at < size; ++created_) {
        // Records differ in length: each is a fixed head followed by len bytes of name. The step
        // must add both to reach the next one.
        at +=
            static_cast<ssize_t>(sizeof(inotify_event) + reinterpret_cast<inotify_event*>(events + at)->len);
      }
    }
    // Reading uses up the events, so the sum is kept between calls.
    return created_;
  }

 private:
  int watch_;
  int created_ = 0;
};

class StaticFiles : public HTTPServerTest {
 protected:
  StaticFiles() { server->CompressLevel = 6; }

  // Returns the path on disk, for helpers that work on the file itself.
  std::string Put(const std::string& name, std::string_view content) {
    return dir.Write("root/" + name, content);
  }
  static void Stamp(const std::string& file, std::int64_t seconds, std::int64_t nanoseconds = 0) {
    // A failed ASSERT leaves this helper only; the test that called it goes on.
    ASSERT_TRUE(File::Open(file).SetModified(seconds * 1'000'000'000 + nanoseconds));
  }
  // Waits until the file clock has moved on from the last change of `file`, so that a later change shows.
  void AwaitFileClockPast(const std::string& file) {
    // The probe file gets its change time from the same clock. It lies outside the root folder, so
    // it never shows up in listings or in the watch.
    const auto changed = FInfo(file).value().changedNanoseconds;
    ASSERT_TRUE(
        Eventually([&] { return FInfo(dir.Write("clock", "x")).value().changedNanoseconds > changed; }));
  }
  std::string Inflated(const std::string& path) {
    const Answer answer = Ask("GET " + path, acceptDeflate);
    EXPECT_EQ(answer.Header("Content-Encoding"), "deflate");
    EXPECT_EQ(answer.Header("Vary"), "Accept-Encoding");
    // The limit of 16 MiB is well above the largest page used here. Damaged data yields a text
    // that equals no page.
    return QVZUNCOMPRESS(answer.body, 1 << 24).value_or("damaged");
  }
};

TEST_F(StaticFiles, ComeWholeWithTheirTypeAndDate) {
  auto client = Connect();
  // One connection serves all sizes, so a wrong length would spoil the answer after it. The GIF
  // must come unchanged although the client accepts deflate.
  for (const std::size_t size : {0, 1, 4097, 64240, 64241, 3'000'001}) {
    const std::string content = Noise(size);
    Stamp(Put("a b.gif", content), 631152001);
    const Answer answer = Exchange(client, Request("GET /a%20b.gif", acceptDeflate));
    // Compared as a truth value, so that a failure does not print megabytes.
    EXPECT_TRUE(answer.body == content) << size;
    EXPECT_EQ(answer.Header("Content-Type"), "image/gif");
    EXPECT_EQ(answer.Header("Last-Modified"), "Mon, 01 Jan 1990 00:00:01 GMT");

    // Only the head is read. Any body sent after it would be taken for the start of the next
    // answer.
    client.Send(Request("HEAD /a%20b.gif"));
    EXPECT_EQ(ReadHead(client).Header("Content-Length"), std::to_string(size));
  }
}

TEST_F(StaticFiles, OnlyPlainVisibleOnesAreServed) {
  Put("sub/file", "x");
  Put(".secret", "x");
  Put("sub/.git/config", "x");
  Put(".well-known/token", "public");
  Put("a*", "x");
  Put("a?", "x");
  FAttr(Put("hidden", "x"), FileAttribute::Hidden);
  // A plain open of a pipe for reading waits for a writer, so a server that tried it would hang
  // here.
  ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0600), 0);
  // Names are judged after decoding: %2E is a dot and %3F a question mark. Files with wildcard
  // characters exist on disk and are refused all the same, and the empty path fails because there
  // is no index file yet.
  for (const std::string path :
       {"missing", "sub", "sub/", ".secret", "sub/%2Egit/config", "a*", "a%3F", "hidden", "pipe", ""}) {
    const Answer answer = Ask("GET /" + path);
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_EQ(answer.body, "HTTP 404 - Requested resource not found!\r\n");
  }
  // The dot segment is dropped, and .well-known is excepted from the rule against names that begin
  // with a dot.
  EXPECT_EQ(Ask("GET /./.well-known/token").body, "public");
}

TEST_F(StaticFiles, TheRootIsItsFirstIndexFile) {
  Put("main.htm", "main");
  Put("default.htm/file", "a directory does not count");
  EXPECT_EQ(Ask("GET /").body, "main");
  // This name comes before main.htm in the order of index files.
  Put("default.html", "default");
  EXPECT_EQ(Ask("GET /").body, "default");
}

TEST_F(StaticFiles, TheNotFoundHookMaySendAPageThatIsMissingToo) {
  server->onNotFound = [&](qvHTTPThread& worker) {
    worker.HTTPResponse.StatusCode = 410;
    worker.SendFile(root + "/gone.html");
  };
  // The page of the hook is missing as well. The request must still end in a plain 404, without
  // the hook's 410 and without calling the hook in a circle.
  EXPECT_EQ(Ask("GET /missing").status, 404);
  Put("gone.html", "gone");
  auto client = Connect();
  const Answer answer = Exchange(client, Request("GET /missing"));
  EXPECT_EQ(answer.status, 410);
  // Reads on to the end of the connection to show that nothing follows the page.
  EXPECT_EQ(answer.body + client.ReadToEnd(), "gone");
}

TEST_F(StaticFiles, OneThatEndsEarlyClosesTheConnection) {
  constexpr std::size_t size = 1 << 30;
  const std::string file = Put("large.bin", "");
  // Makes a sparse file of 1 GiB, which needs next to no disk space but is far too large for the
  // socket buffers. The server is therefore still sending when the file is cut to nothing.
  ASSERT_EQ(truncate(file.c_str(), size), 0);
  server->RecvTimeout(0);
  auto client = Connect();
  client.Send(Request("GET /large.bin"));
  ASSERT_EQ(ReadHead(client).Header("Content-Length"), std::to_string(size));
  ASSERT_EQ(truncate(file.c_str(), 0), 0);

  const std::string body = client.ReadToEnd();
  // The promised length can no longer be met, and closing early is what tells the client so. The
  // zeros show that no error text was mixed into the body.
  EXPECT_LT(body.size(), size);
  EXPECT_EQ(body.find_first_not_of('\0'), std::string::npos);
}

TEST_F(StaticFiles, AreCompressedOnlyWhereThatIsWanted) {
  const std::string page(401, 'p');
  // Has 400 bytes, one less than the page that is compressed below, so this pair marks the lower
  // limit. The huge file shows that there is an upper one.
  Put("small.htm", page.substr(1));
  Put("docs/page.htm", page);
  Put("huge.htm", std::string(10'000'000, 'h'));
  for (const std::string& request :
       {Request("GET /small.htm", acceptDeflate), Request("GET /huge.htm", acceptDeflate),
        Request("GET /docs/page.htm", "Accept-Encoding: gzip\r\n"),
        text::Concat("GET /docs/page.htm HTTP/1.0\r\n", acceptDeflate, "\r\n")}) {
    auto client = Connect();
    client.Send(request);
    const Answer answer = ReadHead(client);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.Header("Content-Encoding"), std::nullopt) << request;
  }
  // None of the refused cases may leave a copy behind.
  EXPECT_THAT(ListDir(root + "/docs"), ElementsAre("page.htm"));

  EXPECT_EQ(Inflated("/docs/page.htm"), page);
  EXPECT_THAT(ListDir(root + "/docs"), ElementsAre("page.htm", "~page.htm"));
  // The copy itself is hidden and cannot be asked for by name.
  EXPECT_EQ(Ask("GET /docs/~page.htm").status, 404);
}

TEST_F(StaticFiles, AreCompressedOnlyForACodingListThatAdmitsDeflate) {
  Put("page.htm", std::string(401, 'p'));
  // A star speaks only for codings that are not named, so deflate;q=0 wins over it. A weight must
  // lie between 0 and 1 with at most three decimals, otherwise its coding is not admitted; a
  // malformed neighbour does no harm. Of two entries for deflate, a zero weight decides.
  const std::pair<const char*, bool> cases[] = {
      {"deflate", true},
      {"DeFlate", true},
      {"gzip;q=1.0, deflate;q=0.001", true},
      {"deflate ; q=0.5", true},
      {"gzip, *", true},
      {"*;q=0.1, gzip;q=0", true},
      {"identity;q=0, deflate", true},
      {",, deflate ,", true},
      {"deflate;q=1, bad coding", true},
      {"deflate;q=0", false},
      {"deflate;Q=0.000", false},
      {"gzip, deflate;q=0", false},
      {"deflate;q=0, *", false},
      {"deflate;q=0.5, deflate;q=0", false},
      {"*;q=0", false},
      {"gzip, *;q=0", false},
      {"nodeflate", false},
      {"deflated", false},
      {"x-deflate", false},
      {"gzip;deflate", false},
      {"deflate;q=2", false},
      {"deflate;q=0.0001", false},
      {"deflate;q=1.001", false},
      {"deflate;q=", false},
      {"deflate;q", false},
      {"\"deflate\"", false},
      {"", false},
  };
  auto client = Connect();
  for (const auto& [codings, isDeflated] : cases) {
    const Answer answer =
        Exchange(client, Request("GET /page.htm", text::Concat("Accept-Encoding: ", codings, "\r\n")));
    EXPECT_EQ(answer.status, 200) << codings;
    // A missing header compares unequal to the text, so it counts as not deflated.
    EXPECT_EQ(answer.Header("Content-Encoding") == "deflate", isDeflated) << codings;
    if (!isDeflated) {
      EXPECT_EQ(answer.body, std::string(401, 'p')) << codings;
    }
  }
}

TEST_F(StaticFiles, HeadGetsTheHeadersOfGetAlsoFromAFunction) {
  RegisterFunction("WEB_TEXT", [] {
    Worker().HTTPResponse.ContentType("text/plain");
    Worker().HTTPResponse.Content = std::string(2000, 't');
  });
  Put("page.htm", std::string(401, 'p'));
  Put("big.txt", Letters(3'000'000));  // its copy too goes in pieces
  Put("photo.gif", Noise(100'000));
  Put("small.htm", "small");
  for (const std::string encoding : {"", acceptDeflate}) {
    for (const std::string path :
         {"/page.htm", "/big.txt", "/photo.gif", "/small.htm", "/hello?", "/text?"}) {
      auto client = Connect();
      // HEAD goes first, so it cannot borrow the length from a copy that a GET has made. The close
      // lets ReadToEnd() prove that no body follows.
      client.Send(Request("HEAD " + path, encoding + "Connection: close\r\n"));
      const Answer head = ReadHead(client);
      EXPECT_EQ(client.ReadToEnd(), "") << path;
      const Answer get = Ask("GET " + path, encoding);
      EXPECT_EQ(head.status, 200) << path;
      for (const char* name : {"Content-Length", "Content-Type", "Content-Encoding"}) {
        EXPECT_EQ(head.Header(name), get.Header(name)) << path << ' ' << encoding << name;
      }
    }
  }
  // The picture, the small page and the output of the function got no copies.
  EXPECT_THAT(ListDir(root),
              ElementsAre("big.txt", "page.htm", "photo.gif", "small.htm", "~big.txt", "~page.htm"));
}

TEST_F(StaticFiles, ACopyIsKeptUntilItsFileChanges) {
  const std::string file = Put("page.htm", std::string(500, 'a'));
  Stamp(file, 1'000'000'000, 1000);
  // Otherwise the first copy could count as outdated, and the next request would make it anew.
  AwaitFileClockPast(file);
  Inflated("/page.htm");
  const auto inode = FInfo(root + "/~page.htm").value().inode;
  EXPECT_EQ(Inflated("/page.htm"), std::string(500, 'a'));
  // A renewed copy would be another file with another inode.
  EXPECT_EQ(FInfo(root + "/~page.htm").value().inode, inode);

  // The new time is one second older than before, so comparing modification times alone would keep
  // the old copy. The size is the same too.
  Stamp(Put("page.htm", std::string(500, 'b')), 999'999'999);  // as when a backup is brought back
  EXPECT_EQ(Inflated("/page.htm"), std::string(500, 'b'));
  for (char letter = 'c'; letter <= 'z'; ++letter) {  // faster than file times tick
    Put("page.htm", std::string(500, letter));
    ASSERT_EQ(Inflated("/page.htm"), std::string(500, letter));
  }
}

TEST_F(StaticFiles, ACopyAppearsWholeOrNotAtAll) {
  const std::string page = Noise(300'000);
  Put("page.htm", page);
  {
    // The copy cannot be written beyond 1000 bytes. The client still gets the page, uncompressed,
    // and no draft remains.
    const FileSizeLimit fullDisk(1000);
    EXPECT_TRUE(Ask("GET /page.htm", acceptDeflate).body == page);
  }
  EXPECT_THAT(ListDir(root), ElementsAre("page.htm"));
  {
    std::vector<std::jthread> clients(8);
    // Assigning a new thread to each element starts it; all are joined at the end of the block.
    for (auto& client : clients) client = std::jthread([&] { EXPECT_TRUE(Inflated("/page.htm") == page); });
  }
  EXPECT_THAT(ListDir(root), ElementsAre("page.htm", "~page.htm"));
}

TEST_F(StaticFiles, OneRequestMakesACopyAndTheOthersWaitForIt) {
  constexpr int clients = 20;
  const std::string page = Letters(4'000'000);
  AwaitFileClockPast(Put("big.txt", page));  // else a later request would rightly renew the copy
  Gate gate;
  server->FilterRequest = [&](qvHTTPThread&) {
    // Every request waits here until all twenty have come, so they ask for the copy at the same
    // moment.
    gate.Pass();
    return true;
  };
  FolderWatch watch(root);
  // Asking for the port starts the server.
  Port();  // started before the clients come
  {
    std::vector<std::jthread> threads;
    // However a request spells the file's path.
    const std::string spellings[] = {"/big.txt", "/./big.txt", "/.//big.txt", "/././big.txt"};
    for (int i = 0; i < clients; ++i) {
      // The index is captured by value because the loop goes on changing it. Client 5 uses
      // spelling 5 % 4 = 1, and all four must lead to the same copy.
      threads.emplace_back([&, i] { EXPECT_TRUE(Inflated(spellings[i % std::size(spellings)]) == page); });
    }
    gate.AwaitArrivals(clients);
    gate.Open();
  }
  EXPECT_EQ(watch.CreatedSoFar(), 1);  // the draft of the one copy
  EXPECT_THAT(ListDir(root), ElementsAre("big.txt", "~big.txt"));
}

// A copy begun in the tick of the file clock in which its file changed is stamped older than the file, so
// that the next request renews it. The requests that waited for it are served it all the same.
TEST_F(StaticFiles, RequestsThatWaitedForACopyGetItAlsoInTheTickOfAChange) {
  constexpr int clients = 20;
  const std::string page = Letters(4'000'000);
  Put("big.txt", "not yet");
  Gate gate;
  server->FilterRequest = [&](qvHTTPThread&) {
    gate.Pass();
    return true;
  };
  Port();
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < clients; ++i)
      threads.emplace_back([&] { EXPECT_TRUE(Inflated("/big.txt") == page); });
    gate.AwaitArrivals(clients);
    // Written after the requests have arrived and just before they are let go, so that the copy is
    // likely begun in the same tick as this change.
    Put("big.txt", page);
    gate.Open();
  }
}

// A request that waited for the copy of a file that was replaced meanwhile gets the file that it found.
TEST_F(StaticFiles, ACopyOfAReplacedFileServesNoneThatFoundTheNewOne) {
  const std::string page = Letters(4'000'000);
  const std::string file = Put("big.txt", page);
  FolderWatch watch(root);
  Port();
  const std::jthread maker([&] { EXPECT_TRUE(Inflated("/big.txt") == page); });
  ASSERT_TRUE(Eventually([&] { return watch.CreatedSoFar() > 0; }));  // the copy is begun
  const std::string replacement = Letters(3'000'000);
  // A rename puts a new file in place and leaves the old content to whoever has it open, so the
  // maker still gets the old page. Overwriting the file would change it under the maker's hands.
  std::filesystem::rename(dir.Write("big.new", replacement), file);
  const Answer answer = Ask("GET /big.txt", acceptDeflate);
  // Either form is right, a fresh copy or the plain file, as long as it holds the replacement.
  const bool isCopy = answer.Header("Content-Encoding") == "deflate";
  EXPECT_TRUE((isCopy ? QVZUNCOMPRESS(answer.body, 1 << 24).value_or("damaged") : answer.body) ==
              replacement);
}

TEST_F(StaticFiles, ACopyHoldsWhatTheFileHadWhenItWasAskedFor) {
  const std::string page = Letters(4'000'000);
  const std::string file = Put("growing.txt", page);
  FolderWatch watch(root);
  Port();
  std::atomic<bool> answered = false;
  const std::jthread writer([&] {
    ASSERT_TRUE(Eventually([&] { return watch.CreatedSoFar() > 0; }));  // the copy is begun
    File appended = File::Append(file);
    const std::string more = Letters(65536);
    // Appends up to 16 MiB while the copy is being made, and stops as soon as the answer is there.
    for (int i = 0; i < 256 && !answered; ++i) appended.Write(more);
  });
  EXPECT_TRUE(Inflated("/growing.txt") == page);
  // Set before the writer is joined at the end of the test, which would otherwise wait for all the
  // writing.
  answered = true;
}

TEST_F(StaticFiles, AVisibleFileWithTheNameOfACopyIsNone) {
  const std::string page(500, 'p');
  Put("page.htm", page);
  const std::string other = Put("~page.htm", "other");
  // One stamp is older than the page and one newer. In neither case may the file be taken for a
  // copy or overwritten, for it lacks the hidden attribute.
  for (const std::int64_t seconds : {1'000'000'000LL, 4'000'000'000LL}) {
    Stamp(other, seconds);
    EXPECT_EQ(Inflated("/page.htm"), page);
    EXPECT_EQ(Ask("GET /~page.htm").body, "other");
  }
}

TEST_F(StaticFiles, ACopyNeverReplacesItsFile) {
  const std::string page(500, 'p');
  const std::string file = Put("page.htm", page);
  // With either prefix the path of the copy would be that of the page itself, so a stored copy
  // would destroy it.
  for (const char* prefix : {"", "./"}) {
    server->CompressedFilePrefix = prefix;
    EXPECT_EQ(Inflated("/page.htm"), page);
    EXPECT_EQ(ReadFile(file), page);
    // The next request starts the server again, with the other prefix.
    server->Stop();
  }
}

}  // namespace
}  // namespace quorvel::test
