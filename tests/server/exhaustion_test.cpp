// An HTTP server that runs out of descriptors, disk or threads, or whose process exits under it.

#include <pthread.h>
#include <sys/resource.h>

#include <cstdlib>
#include <thread>

#include "quorvel/payload/payload.hpp"

#include "server/fixture.hpp"

namespace quorvel::test {
namespace {

// For the length of a scope, this process can open nothing.
class NoDescriptors {
 public:
  NoDescriptors() {
    getrlimit(RLIMIT_NOFILE, &previous_);
    // Only the soft limit drops to 0. An unprivileged process cannot raise a lowered hard limit
    // again, and the destructor has to restore the old value. Descriptors that are open already go
    // on working.
    const rlimit none{0, previous_.rlim_max};
    setrlimit(RLIMIT_NOFILE, &none);
  }
  ~NoDescriptors() { setrlimit(RLIMIT_NOFILE, &previous_); }

 private:
  rlimit previous_{};
};

// For the length of a scope, a new thread asks for a stack that is larger than the address space.
class NoThreads {
 public:
  NoThreads() {
    // Threads that are created without attributes of their own take these process-wide defaults.
    // They are read first so that nothing but the stack size changes.
    pthread_getattr_default_np(&defaults_);
    pthread_attr_getstacksize(&defaults_, &previous_);
    SetStackSize(std::size_t{1} << 60);
  }
  ~NoThreads() {
    SetStackSize(previous_);
    pthread_attr_destroy(&defaults_);
  }

 private:
  void SetStackSize(std::size_t size) {
    pthread_attr_setstacksize(&defaults_, size);
    pthread_setattr_default_np(&defaults_);
  }

  pthread_attr_t defaults_{};
  std::size_t previous_ = 0;
};

class Exhaustion : public HTTPServerTest {
 protected:
  Exhaustion() {
    dir.Write("root/file", "content");
    server->AllowUpload = true;
    // Needs a multipart body, as the result of As is used unchecked. The only POST in these tests
    // is upload.
    server->onPOST = [](qvHTTPThread& worker) { worker.HTTPRequest.Content.As<qvPayload>()->Erase(); };
    server->TLog = QVTLOG().New();
    server->TLog->SetDir(dir / "logs");
  }

  // The 5000 bytes are far beyond the 100 that FileSizeLimit is given below.
  const std::string put = Request("PUT /new", "", Noise(5000));
  const std::string upload =
      Request("POST /", "Content-Type: multipart/form-data; boundary=b\r\n",
              "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f\"\r\n\r\n" + Noise(5000) +
                  "\r\n--b--\r\n");

  // Both requests use one connection, so the first 500 must leave it open and in step.
  void ExpectWritesToFail(RawConnection& client) {
    EXPECT_EQ(Exchange(client, put).status, 500);
    EXPECT_EQ(Exchange(client, upload).status, 500);
  }
  void ExpectFullService() {
    auto client = Connect();
    EXPECT_EQ(Exchange(client, Request("GET /file")).body, "content");
    EXPECT_EQ(Exchange(client, upload).status, 200);
    // A 201 stands for a newly created file, so nothing of an earlier failed PUT may be left under
    // that name.
    EXPECT_EQ(Exchange(client, put).status, 201);
    EXPECT_THAT(TempFiles(), IsEmpty());
  }
};

TEST_F(Exhaustion, OnAFullDiskOnlyWhatWritesFails) {
  {
    const FileSizeLimit fullDisk(100);
    auto client = Connect();
    EXPECT_EQ(Exchange(client, Request("GET /file")).body, "content");
    ExpectWritesToFail(client);
  }
  EXPECT_THAT(TempFiles(), IsEmpty());
  EXPECT_THAT(ListDir(root), testing::ElementsAre("file"));
  ExpectFullService();
}

TEST_F(Exhaustion, WithoutDescriptorsOnlyWhatNeedsAFileFails) {
  // A sanitizer needs a descriptor to check a class for the first time, so the failures are rehearsed.
  const auto suffer = [&](const auto& makeShortage, std::string_view download) {
    // Client and server share this process and its descriptors, so both connections are made, and
    // served once, before the shortage begins.
    auto reader = Connect();
    auto writer = Connect();
    for (auto* client : {&reader, &writer}) Exchange(*client, Request("GET /hello?"));
    {
      const auto shortage = makeShortage();
      EXPECT_EQ(Exchange(reader, Request("GET /hello?")).body, "hello");
      // The rehearsal asks for a file that does not exist. In the real run the file exists but
      // cannot be opened, and the answer is the same.
      EXPECT_EQ(Exchange(reader, Request(download)).status, 404);
      ExpectWritesToFail(writer);
    }
    // The reader's connection was closed by the server after its 404, so only the writer still
    // keeps the server from being idle.
    writer.Close();
    ASSERT_TRUE(BecomesIdle());
  };
  suffer([] { return FileSizeLimit(100); }, "GET /missing");
  suffer([] { return NoDescriptors(); }, "GET /file");
  ExpectFullService();
}

TEST_F(Exhaustion, WithoutThreadsOnlyWhatNeedsANewOneFails) {
  {
    const NoThreads shortage;
    EXPECT_FALSE(server->Start());
  }
  EXPECT_EQ(Ask("GET /hello?").body, "hello");
  // The worker must be back in the pool before the shortage, or the next connection would need a
  // new thread.
  ASSERT_TRUE(Eventually([&] { return server->ThreadPool().size() == 1; }));
  {
    const NoThreads shortage;
    auto pooled = Connect();
    EXPECT_EQ(Exchange(pooled, Request("GET /hello?")).body, "hello");
    // The one pooled worker is taken, so this connection is closed without a byte, and the count
    // below returns to 1.
    EXPECT_EQ(Connect().ReadToEnd(), "");
    EXPECT_TRUE(Eventually([&] { return server->ActiveConnections() == 1; }));
  }
  // Holds a worker, so that the requests that follow have to be served by another.
  const auto occupant = Connect();
  ExpectFullService();
}

// Connects and asks for ever, so that the exit finds handshakes and transfers at any step.
void KeepBusy(int port, const std::shared_ptr<qvSSLContext>& context, const std::string& requests) {
  // The thread is detached and outlives this call, so it copies the arguments.
  std::thread([=] {
    for (;;) {
      Recover([&] {
        const auto client = QVSOCKET().New();
        if (context) client->SetSSLContext(context);
        // Reading to the end returns only because the last of the requests asks for the connection
        // to be closed.
        if (client->Connect(loopback, port) && client->Send(requests) > 0) ReadToEnd(*client);
      });
    }
  }).detach();
}

TEST_F(Exhaustion, TheProcessMayExitWhileAPlainAndATlsServerAreBusy) {
  // In this style the child runs the test binary anew instead of going on from a fork of a process
  // with threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto exitUnderLoad = [&] {
    // UseTls replaces the server member, so this copy keeps the plain server alive and within
    // reach.
    const auto plain = server;
    const int plainPort = Port();
    UseTls();
    const int securePort = Port();
    for (const auto& running : {plain, server}) std::thread([running] { running->Synchronize(0); }).detach();
    const std::string requests = Request("GET /file") + Request("GET /hello?", "Connection: close\r\n");
    for (int i = 0; i < 3; ++i) {
      KeepBusy(plainPort, nullptr, upload + requests);
      KeepBusy(securePort, certificates->ClientContext(), requests);
    }
    // Exits with 0 once both servers have counted more than 20 connections, while all the detached
    // threads are still running.
    std::exit(Eventually([&] { return plain->ConnectCount > 20 && server->ConnectCount > 20; }) ? 0 : 1);
  };
  // Each exit meets the threads at other steps, hence three rounds. The pattern also demands that
  // nothing is written to standard error.
  for (int i = 0; i < 3; ++i) EXPECT_EXIT(exitUnderLoad(), testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace quorvel::test
