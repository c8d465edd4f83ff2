#include "support/nginx.hpp"

#include <unistd.h>

#include "quorvel/host/text.hpp"

namespace quorvel::test {
namespace {

constexpr std::string_view mainSettings = R"(
daemon off;
master_process off;
pid nginx.pid;
events {}
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000000;
  client_max_body_size 0;
  client_body_temp_path body;
  fastcgi_temp_path fastcgi;
  proxy_temp_path proxy;
  scgi_temp_path scgi;
  uwsgi_temp_path uwsgi;
  ssl_protocols TLSv1.2 TLSv1.3;
)";

constexpr std::string_view locations = R"(
  dav_methods PUT;
  location /private/ { auth_basic tests; auth_basic_user_file users; }
  location = /subject { return 200 $ssl_client_s_dn; }
  location = /connection { return 200 $connection; }
  location = /moved { return 302 $args; }
  location /brief/ { keepalive_timeout 1s; types { text/xml xml; } error_page 405 =200 $uri; }
  location /limited/ { client_max_body_size 64k; }
)";

std::string Server(int port, std::string_view kind) {
  return text::Concat("server { listen ", loopback, ":", std::to_string(port), kind, ";", locations, "}\n");
}

std::string Setting(std::string_view name, std::string_view value) {
  return text::Concat(name, " \"", value, "\";\n");
}

}  // namespace

Nginx::Nginx(const std::optional<Credentials>& presented)
    : process_(Configure(presented.value_or(certificates.server))) {
  for (const int port : {port_, securePort_, mutualPort_}) AwaitListener(port);
}

Command Nginx::Configure(const Credentials& presented) const {
  dir_.Write("users", "user:{PLAIN}secret\n");
  const std::string file = dir_.Write(
      "nginx.conf",
      // As root, nginx would hand its folders to another user.
      text::Concat(geteuid() == 0 ? "user root;" : "", mainSettings, Setting("root", root.Path()),
                   Setting("ssl_certificate", presented.certificate),
                   Setting("ssl_certificate_key", presented.key),
                   Setting("ssl_client_certificate", certificates.ca), Server(port_, ""),
                   Server(securePort_, " ssl"), Server(mutualPort_, " ssl; ssl_verify_client on"), "}\n"));
  return {"nginx", "-p", dir_.Path(), "-c", file, "-e", "stderr", "-g", "error_log stderr emerg;"};
}

std::string Nginx::UrlOf(std::string_view scheme, int port, std::string_view path) {
  return text::Concat(scheme, "://", loopback, ":", std::to_string(port), path);
}

}  // namespace quorvel::test
