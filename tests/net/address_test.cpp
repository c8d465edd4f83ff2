#include <gmock/gmock.h>

#include "quorvel/net/socket.hpp"

namespace quorvel {
namespace {

using namespace std::string_literals;
using testing::Contains;

// The bytes 7F 00 00 01 read as a little-endian integer, 0x0100007F.
constexpr AddressNumber home = 16777343;

TEST(Address, ConvertsBetweenTextAndNumber) {
  EXPECT_EQ(qvSocket::InetNtoA(home), "127.0.0.1");
  EXPECT_EQ(qvSocket::InetNtoA(0), "");
  EXPECT_EQ(qvSocket::InetNtoA(-16711414), "10.1.1.255");
  EXPECT_EQ(qvSocket::InetAddr(" 127.0.0.1 "), home);
  EXPECT_EQ(QVIP2DECIMAL("1.2.3.4"), 16909060U);
  for (const std::string& wrong : {"no address"s, "1.2.3.256"s, ""s, "1.2.3.4\0x"s}) {
    EXPECT_EQ(qvSocket::InetAddr(wrong), 4294967295U) << wrong;
  }
  EXPECT_EQ(QVHTONS(80), 20480);
  EXPECT_EQ(QVNTOHL(-2), 0xFEFFFFFFU);
}

TEST(Address, EncodesAndDecodesSocketAddresses) {
  const std::string padding(8, '\0');
  // Family 2 in host order, port 80 as 00 50 in network order, then the address.
  const std::string web = "\x02\0\0\x50\x7F\0\0\x01"s + padding;
  for (const Address& address :
       {Address("127.0.0.1"), Address(" 127.1 "), Address("localhost"), Address(home)}) {
    EXPECT_EQ(__SOCKADDRENCODE(2, address, 80), web);
  }
  EXPECT_EQ(__SOCKADDRDECODE(web), (Endpoint{2, 80, home}));
  EXPECT_EQ(__SOCKADDRENCODE(), "\x02\0\0\0\0\0\0\0"s + padding);
  EXPECT_EQ(__SOCKADDRDECODE(__SOCKADDRENCODE(2, "localhost\0.invalid"s, 7)), (Endpoint{2, 7, 0}));
  EXPECT_EQ(__SOCKADDRDECODE("\x02"), Endpoint());
}

TEST(Address, LooksUpHostsProtocolsAndServices) {
  const HostEntry host = qvSocket::GetHostByName("localhost").value();
  EXPECT_THAT(host.addresses, Contains(home));
  EXPECT_EQ(host.addressLength, 4);
  EXPECT_THAT(qvSocket::GetHostByAddr(home).value().addresses, Contains(home));

  EXPECT_EQ(qvSocket::GetProtoByName("tcp").value().number, 6);
  EXPECT_EQ(qvSocket::GetProtoByNumber(17).value().name, "udp");
  EXPECT_FALSE(qvSocket::GetProtoByName("nonesuch"));

  const ServiceEntry web = qvSocket::GetServByName("http", "tcp").value();
  EXPECT_EQ(web.port, 20480);
  EXPECT_THAT(web.aliases, Contains("www"));
  EXPECT_EQ(qvSocket::GetServByPort(QVHTONS(80)).value().name, "http");
  // The port is taken in network order, so a plain 80 asks for port 20480.
  EXPECT_FALSE(qvSocket::GetServByPort(80, "tcp"));
}

}  // namespace
}  // namespace quorvel
