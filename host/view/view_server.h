// The live view's HTTP server: its page and endpoints on the loopback address, nothing else
// (docs/view.md).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "host/view/live_view.h"

namespace httplib {
class Server;
}

namespace qhost {

// One file of the page: its bytes and content type, or null for a path that is none of them.
struct PageFile {
  const char* path;  // "/", "/view.js", "/view.css"
  const char* type;
  const unsigned char* bytes;
  size_t size;
};
const PageFile* pageFile(const std::string& path);

class ViewServer {
 public:
  // Binds 127.0.0.1:`port` (0: a free port). Throws std::runtime_error when it cannot.
  ViewServer(LiveView& view, int port);
  ~ViewServer();
  ViewServer(const ViewServer&) = delete;
  ViewServer& operator=(const ViewServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT/"
  std::string address() const;
  // Answers requests until stop(); returns false when listening failed.
  bool run();
  // Whether run() is answering requests.
  bool running() const;
  // Ends run() (from any thread, once it is running): requests under way are answered.
  void stop();

 private:
  void routes();

  LiveView& view_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::mutex evaluation_;            // one graph evaluation at a time
  std::atomic<uint64_t> latest_{0};  // the newest picture request
};

}  // namespace qhost
