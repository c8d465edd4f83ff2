// What server_bench asks of examples/web_server, on cpp-httplib.
//   httplib_server ROOT [CERTIFICATE KEY]

#include <httplib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace {

constexpr int threads = 64;
constexpr int backlog = 512;
constexpr int timeoutSeconds = 30;

void Hello(const httplib::Request& /*request*/, httplib::Response& response) {
  response.set_content("Hello, world!", "text/plain");
}

// The library serves a file by reading all of it first. This is what a user who minds that would write.
void Stream(const std::string& path, httplib::Response& response) {
  const auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  const auto provide = [file](std::size_t /*offset*/, std::size_t /*length*/, httplib::DataSink& sink) {
    std::array<char, 65536> piece;
    file->read(piece.data(), piece.size());
    return file->gcount() > 0 && sink.write(piece.data(), file->gcount());
  };
  response.set_content_provider(std::filesystem::file_size(path), "application/octet-stream", provide);
}

template <class Base>
class Server : public Base {
 public:
  using Base::Base;

  int Serve(const std::string& scheme, const std::string& root) {
    this->new_task_queue = [] { return new httplib::ThreadPool(threads); };
    this->set_tcp_nodelay(true);
    this->set_keep_alive_max_count(SIZE_MAX);
    this->set_keep_alive_timeout(timeoutSeconds);
    this->set_read_timeout(timeoutSeconds);
    this->set_write_timeout(timeoutSeconds);
    this->Get("/hello", Hello);
    this->Post("/hello", Hello);
    this->Get("/streamed.bin",
              [root](const auto& request, auto& response) { Stream(root + request.path, response); });
    // Mounted at "/", every request would first be looked for on the disk.
    this->set_mount_point("/files", root + "/files");

    // The packaged library has a backlog of 5 compiled in, which a second listen replaces.
    const int port = this->bind_to_any_port("127.0.0.1");
    if (port < 0 || ::listen(this->svr_sock_, backlog) != 0) return 1;
    std::cout << "listening on " << scheme << "://127.0.0.1:" << port << '/' << std::endl;
    return this->listen_after_bind() ? 0 : 1;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) return Server<httplib::Server>().Serve("http", argv[1]);
  if (argc == 4) return Server<httplib::SSLServer>(argv[2], argv[3]).Serve("https", argv[1]);
  std::cerr << "usage: httplib_server ROOT [CERTIFICATE KEY]\n";
  return 2;
}
