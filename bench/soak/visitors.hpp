#pragma once

#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "quorvel/http/response.hpp"
#include "quorvel/net/socket.hpp"

#include "soak/site.hpp"

namespace quorvel::bench {

/// A client on one connection, with the ways in which it can behave.
class Visitor {
 public:
  using Behaviour = void (Visitor::*)();

  /// Connects, and makes the handshake if there is a `context`.
  Visitor(const Site& site, int port, const std::shared_ptr<qvSSLContext>& context);

  // These read their answers, and throw at a wrong one.
  void Greet();
  void Browse();
  void Upload();
  void KeepSession();
  void Drip();
  void EarnErrorPage();
  void EarnRefusal();

  // These expect no answer, so the server may be ending meanwhile.
  void LeaveMidRequest();
  void LeaveMidUpload();
  void LeaveMidAnswer();
  void LeaveMidRecord();
  void Babble();

  // These throw unless the server hangs up in the end.
  void StallMidUpload();
  void StallMidAnswer();

 private:
  std::size_t Below(std::size_t limit);
  std::string SomeBytes();
  void SendPart(std::string_view data);
  void Expect(int status);
  void Expect(std::string_view body);
  void Leave();

  const Site& site_;
  std::minstd_rand random_{std::random_device()()};
  std::shared_ptr<qvSocket> socket_ = QVSOCKET().New();
  std::shared_ptr<qvHTTPResponse> response_ = QVHTTPRESPONSE().New(socket_);
};

}  // namespace quorvel::bench
