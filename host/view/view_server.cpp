// The live view's server: routes, the checks every request passes, one evaluation at a time.
#include "host/view/view_server.h"

#include <httplib.h>

#include <cctype>
#include <stdexcept>

#include "host/scene/json_readers.h"

namespace qhost {

namespace {

using Json = nlohmann::ordered_json;

// Threads answering requests. A thread serves one connection at a time for as long as it is
// kept alive, and a browser keeps up to six to one server: with fewer threads a request on a
// connection no thread has taken waits for another's keep-alive to run out.
constexpr size_t kServerThreads = 8;

// JSON answers go out as they are. The server would compress answers whose type it lists as
// "application/json" for a browser that accepts it, and Brotli at its default quality takes
// longer over a picture's SVG than drawing it does (some 70 ms for 70 KB); on the loopback
// address the bytes cost nothing. With its charset the type is not on that list.
constexpr const char* kJson = "application/json; charset=utf-8";

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void error(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(Json({{"error", message}}).dump(), kJson);
}

// The request body as JSON, read as scene text is (depth, keys given twice, comments).
Json body(const httplib::Request& req) {
  try {
    return sceneread::parseJsonText(req.body, "request");
  } catch (const SceneError& e) {
    throw ViewRequestError(e.what());
  }
}

}  // namespace

ViewServer::ViewServer(LiveView& view, int port)
    : view_(view), server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  server_->set_payload_max_length(kMaxViewRequestBytes);
  server_->set_read_timeout(5, 0);
  server_->set_write_timeout(5, 0);
  server_->set_keep_alive_max_count(100);
  server_->set_keep_alive_timeout(2);
  // A picture is answered as soon as it is drawn, not when the client acknowledges the last
  // segment (Nagle's wait would add tens of milliseconds to every round trip).
  server_->set_tcp_nodelay(true);
  routes();
  if (port < 0 || port > 65535)
    throw std::runtime_error("--port " + std::to_string(port) + ": expected 0 to 65535");
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1: no free port");
  } else {
    if (!server_->bind_to_port("127.0.0.1", port))
      throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) +
                               " (is the port in use?)");
    port_ = port;
  }
}

ViewServer::~ViewServer() {
  stop();
}

std::string ViewServer::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

bool ViewServer::run() {
  return server_->listen_after_bind();
}

bool ViewServer::running() const {
  return server_->is_running();
}

void ViewServer::stop() {
  if (server_->is_running()) server_->stop();
}

void ViewServer::routes() {
  using httplib::Request;
  using httplib::Response;
  using Handled = httplib::Server::HandlerResponse;

  // Only this page drives the view: a request must name this server as its host (a page of
  // another site that gets a name of its own resolved to 127.0.0.1 sends that name), and a
  // request a browser sends on behalf of a page must come from this server's origin.
  server_->set_pre_routing_handler([this](const Request& req, Response& res) {
    const std::string port = std::to_string(port_);
    const std::string host = lower(req.get_header_value("Host"));
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
      error(res, 403, "requests must be addressed to 127.0.0.1:" + port + " or localhost:" + port);
      return Handled::Handled;
    }
    if (req.has_header("Origin")) {
      const std::string origin = lower(req.get_header_value("Origin"));
      if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) {
        error(res, 403,
              "requests from the origin \"" + req.get_header_value("Origin") +
                  "\" are refused: only the view's own page drives it");
        return Handled::Handled;
      }
    }
    if (req.method == "POST" &&
        lower(req.get_header_value("Content-Type")).rfind("application/json", 0) != 0) {
      error(res, 415, "POST bodies are JSON (Content-Type: application/json)");
      return Handled::Handled;
    }
    if (req.method != "GET" && req.method != "POST" && req.method != "HEAD") {
      error(res, 405, "the view answers GET and POST only");
      return Handled::Handled;
    }
    return Handled::Unhandled;
  });
  server_->set_default_headers({
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy",
       "default-src 'self'; img-src 'self' blob: data:; style-src 'self'; script-src 'self'; "
       "frame-ancestors 'none'; form-action 'none'; base-uri 'none'"},
  });

  // The page: files compiled into the program, found by exact path.
  server_->Get(R"(/|/view\.js|/view\.css)", [](const Request& req, Response& res) {
    const PageFile* f = pageFile(req.path);
    if (!f) return error(res, 404, "no such page");
    res.set_content(reinterpret_cast<const char*>(f->bytes), f->size, f->type);
  });

  server_->Get("/api/scene", [this](const Request&, Response& res) {
    res.set_content(view_.describe().dump(), kJson);
  });

  // Runs `answer` on the request's JSON body, with the status of what goes wrong.
  auto guarded = [](Response& res, const std::function<void()>& answer) {
    try {
      answer();
    } catch (const ViewRequestError& e) {
      error(res, 400, e.what());
    } catch (const SceneError& e) {
      error(res, 422, e.what());
    } catch (const std::invalid_argument& e) {
      error(res, 400, e.what());
    } catch (const std::exception& e) {
      error(res, 500, e.what());
    }
  };

  // A picture. Requests that arrive while one is evaluated wait; of those, only the newest is
  // drawn and the others are answered 409 at once, so nothing queues up behind a slow picture.
  server_->Post("/api/picture", [this, guarded](const Request& req, Response& res) {
    guarded(res, [&] {
      const Json request = body(req);
      const uint64_t mine = ++latest_;
      std::lock_guard<std::mutex> lock(evaluation_);
      if (latest_.load() != mine)
        return error(res, 409, "a newer picture was asked for before this one was drawn");
      res.set_content(view_.picture(request).dump(), kJson);
    });
  });

  server_->Post("/api/scene-file", [this, guarded](const Request& req, Response& res) {
    guarded(res, [&] {
      const Json request = body(req);
      std::string name = view_.scene().file;
      if (name.size() > 5 && name.substr(name.size() - 5) == ".json") name.resize(name.size() - 5);
      std::string safe;
      for (char c : name)
        safe += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
      res.set_header("Content-Disposition", "attachment; filename=\"" + safe + "_view.json\"");
      res.set_content(view_.sceneFile(request).dump(2) + "\n", kJson);
    });
  });

  server_->Post("/api/frame-all", [this, guarded](const Request& req, Response& res) {
    guarded(res, [&] {
      const Json request = body(req);
      res.set_content(view_.frameAll(request).dump(), kJson);
    });
  });
}

}  // namespace qhost
