/*
 * Plays one client on one connection, well behaved or not, against the functions and pages of a
 * `Site`. Behaviours send raw requests through the socket; the polite ones then read answers with
 * `Expect`, in the order of the requests, while the rude ones go through `Leave` without reading.
 * Sizes, cuts and pauses come from the visitor's own random generator, so each run strikes the
 * server at other moments.
 */
#include "soak/visitors.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <thread>

#include "quorvel/foundation/compression.hpp"

#include "support/host.hpp"
#include "support/http_answer.hpp"
#include "support/report.hpp"
#include "support/require.hpp"

namespace quorvel::bench {
namespace {

using test::Request;

constexpr Milliseconds patience = test::patience * 1000;

std::string UploadRequest(std::string_view line, std::string_view content) {
  return Request(
      line, "Content-Type: multipart/form-data; boundary=soak-boundary\r\n",
      text::Concat("--soak-boundary\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f.bin\"\r\n"
                   "Content-Type: application/octet-stream\r\n\r\n",
                   content, "\r\n--soak-boundary--\r\n"));
}

}  // namespace

// The context and the time-outs are set first because `Connect` already makes the handshake.
Visitor::Visitor(const Site& site, int port, const std::shared_ptr<qvSSLContext>& context) : site_(site) {
  if (context) socket_->SetSSLContext(context);
  socket_->RecvTimeout(patience);
  socket_->SendTimeout(patience);
  // Otherwise the system could gather the single bytes of `Drip` into larger segments.
  socket_->TCPNoDelay(true);
  const bool connected = socket_->Connect(test::loopback, port);
  Verify(connected, "a connection: " + socket_->ErrorMessage());
}

// Gives 0 to `limit` - 1; `limit` must not be 0.
std::size_t Visitor::Below(std::size_t limit) { return random_() % limit; }

// Gives 1 to 200,000 bytes. The furthest end, 999 + 200,000, is still well within the mebibyte of
// the large page.
std::string Visitor::SomeBytes() { return site_.large.content.substr(Below(1000), 1 + Below(200'000)); }

// Sends at least one byte too few, and possibly none at all, so the request is never complete.
// `data` must not be empty.
void Visitor::SendPart(std::string_view data) { socket_->Send(data.substr(0, Below(data.size()))); }

void Visitor::Expect(int status) {
  const bool received = response_->Recv();
  Verify(received && response_->StatusCode == status,
         text::Concat("status ", std::to_string(response_->StatusCode), " for ", std::to_string(status), ": ",
                      socket_->ErrorMessage()));
}

void Visitor::Expect(std::string_view body) {
  Expect(HTTPStatus::OK);
  Verify(response_->Content.Text() == body, "the body of an answer");
}

// Ends the connection in good order, or behind the back of TLS, or with a reset.
void Visitor::Leave() {
  // A pause of up to 2 ms lets the server get to a different stage each time.
  std::this_thread::sleep_for(std::chrono::microseconds(Below(2000)));
  const sockaddr nobody{AF_UNSPEC, {}};
  const std::size_t way = Below(3);
  if (way == 1) shutdown(socket_->Handle(), SHUT_WR);
  // On Linux, connecting a TCP socket to AF_UNSPEC drops its connection, which sends the reset.
  if (way == 2) test::Require(connect(socket_->Handle(), &nobody, sizeof nobody), "reset");
  socket_->Close();
}

void Visitor::Greet() {
  socket_->Send(Request("GET /hello?"));
  Expect(site_.hello.content);
}

// All five requests go out before the first answer is read, so this also checks that pipelined
// answers keep their order. The last one asks for the prose again, compressed.
void Visitor::Browse() {
  const std::array pages{&site_.hello, &site_.large, &site_.small, &site_.prose};
  std::string pipeline;
  for (const Site::Page* page : pages) pipeline += Request("GET " + page->target);
  socket_->Send(pipeline + Request("GET " + site_.prose.target, "Accept-Encoding: deflate\r\n"));
  for (const Site::Page* page : pages) Expect(page->content);
  Expect(HTTPStatus::OK);
  Verify(QVZUNCOMPRESS(response_->Content.Text(), mebibyte) == site_.prose.content, "a compressed file");
}

// Sends the same bytes as an uploaded file and then as a plain body, which takes `Echo` through
// both of its branches.
void Visitor::Upload() {
  const std::string content = SomeBytes();
  socket_->Send(UploadRequest("POST /echo", content));
  Expect(content);
  socket_->Send(Request("POST /echo", "Connection: close\r\n", content));
  Expect(content);
}

// The first request has no cookie and so must count 1. Its answer's cookie then has to lead back
// to the same session for 2 and 3, and closing that session leaves none behind.
void Visitor::KeepSession() {
  socket_->Send(Request("GET /count?"));
  Expect("1");
  const std::string cookie = "Cookie: _SID=" + response_->GetCookie("_SID").value_or("") + "\r\n";
  for (const char* count : {"2", "3"}) {
    socket_->Send(Request("GET /count?", cookie));
    Expect(count);
  }
  socket_->Send(Request("GET /leave?", cookie));
  Expect(HTTPStatus::OK);
}

void Visitor::Drip() {
  for (const char byte : Request("POST /echo", "Transfer-Encoding: chunked\r\n") + "4\r\ndrip\r\n0\r\n\r\n") {
    socket_->Send({&byte, 1});
    std::this_thread::sleep_for(std::chrono::microseconds(Below(500)));
  }
  Expect("drip");
}

// The function throws without touching the upload, so removing the temporary file is left to the
// server; the soak counts such files at the end.
void Visitor::EarnErrorPage() {
  socket_->Send(UploadRequest("POST /fail", SomeBytes()));
  Expect(HTTPStatus::InternalServerError);
}

void Visitor::EarnRefusal() {
  const auto earn = [&](int status, std::string_view request) {
    socket_->Send(request);
    Expect(status);
  };
  switch (Below(3)) {
    case 0: return earn(HTTPStatus::NotFound, UploadRequest("POST /nowhere", SomeBytes()));
    case 1: return earn(HTTPStatus::RequestEntityTooLarge, UploadRequest("POST /echo", site_.large.content));
    default: return earn(HTTPStatus::BadRequest, Request("POST /echo", "Content-Length: much\r\n"));
  }
}

void Visitor::LeaveMidRequest() {
  SendPart(Request("POST /echo", "Expect: 100-continue\r\n", "a short body"));
  Leave();
}

void Visitor::LeaveMidUpload() {
  SendPart(UploadRequest("POST /echo", SomeBytes()));
  Leave();
}

// Up to seven requests for the large page follow the upload, so as much as 7 MiB of answers can be
// under way when the client leaves.
void Visitor::LeaveMidAnswer() {
  std::string pipeline = UploadRequest("POST /echo", SomeBytes());
  for (std::size_t count = Below(8); count > 0; --count) pipeline += Request("GET " + site_.large.target);
  socket_->Send(pipeline);
  Leave();
}

// Past TLS, where there is any: the beginning of a record of 16 KiB.
void Visitor::LeaveMidRecord() {
  // The length is given because the header ends in a zero byte, at which a plain literal would
  // stop. 0x4000 is the 16,384 bytes that the record announces.
  const std::string record = std::string("\x17\x03\x03\x40\x00", 5) + SomeBytes();
  // This goes to the descriptor itself, past the socket object. The server may have hung up
  // already, and MSG_NOSIGNAL keeps that from ending the process with SIGPIPE.
  send(socket_->Handle(), record.data(), std::min(record.size(), Below(20'000)), MSG_NOSIGNAL);
  Leave();
}

void Visitor::Babble() {
  socket_->Send(SomeBytes());
  Leave();
}

void Visitor::StallMidUpload() {
  socket_->Send(Request("GET /hurry?"));
  SendPart(UploadRequest("POST /echo", SomeBytes()));
  // POLLRDHUP reports only the server's end of the connection. POLLIN would also wake for the
  // unread answer to "/hurry?".
  pollfd watched{socket_->Handle(), POLLRDHUP, 0};
  Verify(poll(&watched, 1, patience) == 1, "the server hangs up on a stalled client");
}

// The end of the connection waits behind the unread answers, but a byte for a closed socket earns a reset.
void Visitor::StallMidAnswer() {
  // That makes 64 MiB of unread answers, so the server's sending must block and run into the short
  // time-out.
  constexpr int moreThanBuffersHold = 64;
  socket_->Send(Request("GET /hurry?"));
  for (int i = 0; i < moreThanBuffersHold; ++i) socket_->Send(Request("GET " + site_.large.target));
  Verify(test::Eventually([&] { return socket_->Send("\n") < 0; }), "the server hangs up on a deaf client");
}

}  // namespace quorvel::bench
