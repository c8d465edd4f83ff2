/*
 * Tests how RecvFile and SendFile cut a transfer into pieces, and when they give up, without any
 * network. ScriptedSocket overrides the Recv and Send that they call, records the sizes requested
 * and supplies or collects the bytes. Its onCall hook runs within each of these calls, so a case
 * can change the file or the clock in the middle of a transfer. Files are created in the working
 * folder that main.cpp sets up for each test.
 */
#include <gmock/gmock.h>
#include <unistd.h>

#include "quorvel/net/socket.hpp"

#include "host/clock_control.hpp"
#include "support/sockets.hpp"

namespace quorvel {
namespace {

using namespace test;
using testing::ElementsAre;

/// Plays the peer itself, through the overridable calls.
class ScriptedSocket : public qvSocket {
 public:
  using qvSocket::Recv;
  using qvSocket::Send;

  // Fills the whole buffer each time, so the recorded sizes are exactly what RecvFile asked for.
  std::optional<std::string_view> Recv(std::span<char> buffer, int /*flags*/, Milliseconds wait) override {
    Record(buffer.size());
    waits.push_back(wait);
    std::ranges::fill(buffer, 'r');
    return std::string_view(buffer.data(), buffer.size());
  }

  // Records the size offered and then takes at most mostPerSend of it, which imitates a short
  // send.
  std::int64_t Send(std::string_view data, int /*flags*/) override {
    Record(data.size());
    data = data.substr(0, mostPerSend);
    sent += data;
    return std::ssize(data);
  }

  std::size_t mostPerSend = noLimit;
  std::function<void()> onCall = [] {};
  std::vector<std::size_t> sizes;
  std::vector<Milliseconds> waits;
  std::string sent;

 private:
  void Record(std::size_t size) {
    sizes.push_back(size);
    onCall();
  }
};

TEST(SocketFile, ReceivesNoMoreThanIsMissingAndGathersOnlyForACodec) {
  ScriptedSocket socket;
  File file = File::Create("target");
  file.Write("head");
  EXPECT_EQ(socket.RecvFile(file.Handle(), 10000, 8192), 10000);
  socket.isEncoded = true;
  EXPECT_EQ(socket.RecvFile(file.Handle(), 60000), 60000);
  // The first transfer is cut as 8192 + 1808 = 10000, the encoded one as 58400 + 1600 = 60000.
  // Only the encoded one waits, 200 each time, to gather a full piece.
  EXPECT_THAT(socket.sizes, ElementsAre(8192, 1808, 58400, 1600));
  EXPECT_THAT(socket.waits, ElementsAre(0, 0, 200, 200));
  EXPECT_EQ(ReadFile("target"), "head" + std::string(70000, 'r'));
}

TEST(SocketFile, NewSocketsCutAFileAtTheSamePlacesAsACodecNeeds) {
  ScriptedSocket receiver;
  ScriptedSocket sender;
  ASSERT_EQ(receiver.RecvFile("file", 200000), 200000);
  ASSERT_EQ(sender.SendFile("file"), 200000);
  EXPECT_EQ(sender.sizes, receiver.sizes);
}

TEST(SocketFile, FailsWhenTheFileCannotBeWritten) {
  ScriptedSocket socket;
  EXPECT_EQ(socket.RecvFile("missing/target"), -1);
  // Makes the write fail partway through, as a full disk would.
  const FileSizeLimit fullDisk(1000);
  EXPECT_EQ(socket.RecvFile("target", 2000), -1);
  EXPECT_EQ(socket.BytesReceived(), -1);
}

TEST(SocketFile, SendsAStretchAndTheRestOfAShortSend) {
  WriteFile("source", "0123456789");
  ScriptedSocket socket;
  socket.mostPerSend = 3;
  File file = File::Open("source");
  file.Seek(2);
  EXPECT_EQ(socket.SendFile(file.Handle(), 5, 4), 5);
  EXPECT_EQ(socket.SendFile(file.Handle(), 100), 3);
  EXPECT_EQ(socket.SendFile(file.Handle()), 0);
  EXPECT_EQ(socket.SendFile("missing"), -1);
  // Of the 4 bytes offered first, 3 are taken, so the missing 1 is offered again before the fifth
  // byte. The second call then sends the 3 left in the file, and the third finds nothing to send.
  EXPECT_THAT(socket.sizes, ElementsAre(4, 1, 1, 3));
  EXPECT_EQ(socket.sent, "23456789");
}

TEST(SocketFile, FailsWhenTheFileEndsEarlyAndSaysWhy) {
  WriteFile("source", "0123456789");
  ScriptedSocket socket;
  socket.onCall = [] { ASSERT_EQ(truncate("source", 6), 0); };
  EXPECT_EQ(socket.SendFile("source", 0, 4), -1);
  EXPECT_EQ(socket.BytesSent(), -1);
  // The second piece would have been "4567", but only "45" is left; it is not sent in part.
  EXPECT_EQ(socket.sent, "0123");
  EXPECT_EQ(socket.ErrorCode, TransferError::FileEnded);
  EXPECT_EQ(socket.ErrorMessage(), "File ended before all of it was sent");

  // A file that grows meanwhile sends what it had when the send began.
  socket.onCall = [] { ASSERT_EQ(truncate("source", 20), 0); };
  socket.sent.clear();
  EXPECT_EQ(socket.SendFile("source", 0, 4), 6);
  EXPECT_EQ(socket.sent, "012345");
}

TEST(SocketFile, GivesUpBelowTheMinimumRateAfterTwentySeconds) {
  ScriptedSocket socket;
  socket.MinRecvRate = socket.MinSendRate = 1;
  socket.onCall = [] { AdvanceClock(7000); };
  // Ten pieces of 8000 take 70 seconds of the test clock, yet keep above the rate at about 1140
  // bytes a second.
  EXPECT_EQ(socket.RecvFile("file", 80000, 8000), 80000);
  EXPECT_EQ(socket.SendFile("file", 0, 8000), 80000);

  EXPECT_EQ(socket.SendFile("file", 0, 100), -1);
  EXPECT_EQ(socket.ErrorCode, 99002);
  // A size of 0 sets no end, and this peer never stops, so only the rate can. At 100 bytes every 7
  // seconds, the third piece passes the 20-second mark at 21, with 300 bytes received.
  EXPECT_EQ(socket.RecvFile("file", 0, 100), 300);
  EXPECT_EQ(socket.ErrorCode, 99001);
}

}  // namespace
}  // namespace quorvel
