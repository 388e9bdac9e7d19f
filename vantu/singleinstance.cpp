// The single-instance lock: the first process holds a one-byte lock on a file in the user-data
// folder and listens on a local stream socket; a later process hands its command line over
// that socket and ends. A holder that neither answers nor ends makes the later process give
// up after a bounded wait instead of hanging every later start.
#include <boost/asio.hpp>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "base/errorf.h"
#include "base/file.h"
#include "base/log.h"
#include "pellam/json/json.h"
#include "vantu/app.h"
#include "base/sha256.h"
#include "vantu/app_internal.h"
#include "vantu/appfile_internal.h"
#include "vantu/framework.h"
#include "vantu/mainloop_internal.h"

namespace vantu {

namespace asio = boost::asio;
using local = asio::local::stream_protocol;

namespace {

constexpr std::size_t kMaxMessage = 1 << 20;

std::string hex(const std::uint8_t* p, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[p[i] >> 4]);
    out.push_back(kDigits[p[i] & 15]);
  }
  return out;
}

std::string trimSlashes(std::string_view s) {
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.remove_suffix(1);
  return std::string(s);
}

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

// The wire form of secondInstanceMessage.
struct wireMessage {
  std::vector<std::string> args;
  std::string workingDir;
  std::string activationToken;
};
BASE_DESCRIBE(wireMessage, BASE_FIELD(args, "args"), BASE_FIELD(workingDir, "workingDir"),
              BASE_FIELD(activationToken, "activationToken,omitempty"))

std::string encodeSecondInstance(const secondInstanceMessage& m) {
  wireMessage w{m.Args, m.WorkingDir, m.ActivationToken};
  auto out = pellam::json::Marshal(w);
  return out ? *out : std::string();
}

base::Result<secondInstanceMessage> decodeSecondInstance(std::string_view data) {
  wireMessage w;
  if (auto st = pellam::json::Unmarshal(data, &w); !st) return std::unexpected(st.error());
  return secondInstanceMessage{std::move(w.args), std::move(w.workingDir),
                               std::move(w.activationToken)};
}

std::string singleInstanceKey(Application& app, const std::string& name) {
  if (auto p = app.packageInfo(); p && !p->Identifier.empty()) return p->Identifier + "\n" + name;
  return name;
}

base::Result<std::string> singleInstanceLockPath(Application& app, const std::string& key) {
  std::string dir = app.pathOverride("userData");
  if (dir.empty()) {
    UserFolders f = userFolders();
    if (f.configErr) return std::unexpected(f.configErr);
    std::size_t lf = key.find('\n');
    std::string sub = lf != std::string::npos && lf + 1 < key.size() ? key.substr(lf + 1) : key;
    dir = (std::filesystem::u8path(f.config) / std::filesystem::u8path(sub)).string();
  }
  if (auto st = base::MakePrivateDirs(dir); !st) return std::unexpected(st.error());
  auto digest = base::Sha256(key);
  std::string name = "instance-" + hex(digest.data(), digest.size()) + ".lock";
  return (std::filesystem::u8path(dir) / name).string();
}

std::string singleInstanceSocketFor(std::string_view system, std::string_view key,
                                    std::string_view runtime, std::string_view temp,
                                    std::string_view home, unsigned uid) {
  auto digest = base::Sha256(key);
  std::string tag = hex(digest.data(), 6);
  if (system == "windows") {
    std::string file = "vantu-" + tag + ".sock";
    std::string t = trimSlashes(temp), h = trimSlashes(home);
    for (const std::string& c : {t, h}) {
      if (!c.empty() && c.size() + 1 + file.size() < 108) return c + "\\" + file;
    }
    return (t.empty() ? h : t) + "\\" + file;
  }
  std::string file = "vantu-" + std::to_string(uid) + "-" + tag + ".sock";
  for (std::string_view c : {runtime, temp, std::string_view("/tmp")}) {
    if (c.empty()) continue;
    std::string dir(c);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::string joined = dir + (dir.ends_with('/') ? "" : "/") + file;
    if (joined.size() < 100) return joined;
  }
  return "/tmp/" + file;
}

namespace {

std::string singleInstanceSocket(const std::string& lock_path);

// Opens and locks path; no file (and no error) when another process holds the lock.
base::Result<std::unique_ptr<SysFile>> openSingleInstanceLock(const std::string& path) {
  std::unique_ptr<SysFile> file;
  if (FileStatus st = sysOpenLockFile(path, file); !st) return std::unexpected(st.err);
  bool held = false;
  if (FileStatus st = lockFile(*file, held); !st) {
    (void)file->Close();
    if (held) return std::unique_ptr<SysFile>();
    return std::unexpected(st.err);
  }
  return file;
}

// Hands msg over to the running instance; true when it took it.
bool forwardToFirstInstance(const std::string& socket_path, const std::string& msg) {
  asio::io_context io;
  local::socket sock(io);
  boost::system::error_code connect_err = asio::error::would_block;
  sock.async_connect(local::endpoint(socket_path),
                     [&](const boost::system::error_code& e) { connect_err = e; });
  io.run_for(std::chrono::seconds(1));
  if (connect_err) return false;
  onMain([] { backend().App().AllowForeground(); });
  io.restart();
  boost::system::error_code write_err = asio::error::would_block;
  boost::system::error_code read_err = asio::error::would_block;
  std::string sink;
  asio::async_write(sock, asio::buffer(msg), [&](const boost::system::error_code& e, std::size_t) {
    write_err = e;
    if (e) return;
    boost::system::error_code ignored;
    sock.shutdown(local::socket::shutdown_send, ignored);
    asio::async_read(sock, asio::dynamic_buffer(sink, 4096),
                     [&](const boost::system::error_code& r, std::size_t) { read_err = r; });
  });
  io.run_for(std::chrono::seconds(2));
  return !write_err && read_err == asio::error::eof;
}

}  // namespace

// The listening side: one io_context run by one framework task, accepting connections and
// reading each with a 2 s deadline. Nothing here touches user-interface state: a message
// reaches the main thread only through WhenReady.
struct Application::Listener : std::enable_shared_from_this<Application::Listener> {
  explicit Listener(Application& a) : app(a), acceptor(io) {}

  void accept() {
    acceptor.async_accept(
        [self = shared_from_this()](const boost::system::error_code& e, local::socket sock) {
          if (e) return;  // the listener was closed
          self->serve(std::make_shared<local::socket>(std::move(sock)));
          self->accept();
        });
  }

  void serve(std::shared_ptr<local::socket> sock) {
    auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::seconds(2));
    auto data = std::make_shared<std::string>();
    timer->async_wait([sock](const boost::system::error_code& e) {
      boost::system::error_code ignored;
      if (!e) sock->close(ignored);
    });
    asio::async_read(*sock, asio::dynamic_buffer(*data, kMaxMessage),
                     [this, sock, timer, data](const boost::system::error_code& e, std::size_t) {
                       timer->cancel();
                       boost::system::error_code ignored;
                       if (e != asio::error::eof) {
                         sock->close(ignored);
                         return;
                       }
                       auto msg = decodeSecondInstance(*data);
                       if (msg) {
                         Application* a = &app;
                         a->WhenReady([a, m = std::move(*msg)]() mutable {
                           backend().App().WithActivationToken(m.ActivationToken, [a, &m] {
                             for (auto& fn : a->onSecondInstance.snapshot())
                               fn(m.Args, m.WorkingDir);
                             a->deliverArgs(m.Args, m.WorkingDir);
                           });
                         });
                       }
                       sock->close(ignored);
                     });
  }

  Application& app;
  asio::io_context io;
  local::acceptor acceptor;
};

std::string Application::pathOverride(const std::string& name) {
  std::lock_guard lock(mu_);
  for (auto& [n, p] : paths_)
    if (n == name) return p;
  return {};
}

void Application::listenSecondInstances() {
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::u8path(siSocketPath_), ignored);
  auto l = std::make_shared<Listener>(*this);
  boost::system::error_code e;
  local::endpoint ep(siSocketPath_);
  l->acceptor.open(ep.protocol(), e);
  if (!e) l->acceptor.bind(ep, e);
  if (!e) l->acceptor.listen(asio::socket_base::max_listen_connections, e);
  if (!e) {
    siSocketInfo_ = fileIdentity(siSocketPath_);
    l->accept();
    auto started = Framework::Current().tasks().Go([l](base::StopToken stop) {
      // A stop request (the framework ending) closes the listener from its own thread.
      auto close = [l] {
        asio::post(l->io, [l] {
          boost::system::error_code ignored;
          l->acceptor.close(ignored);
        });
      };
      base::StopCallback<decltype(close)> on_stop(stop, close);
      l->io.run();
    });
    if (started) {
      siListener_ = std::move(l);
      return;
    }
    e = asio::error::operation_aborted;
  }
  base::log::Error(base::Sprintf(
      "vantu: later instances cannot hand their command line over: %v (RequestSingleInstanceLock)",
      e.message()));
}

void Application::stopSecondInstances() {
  std::lock_guard lock(siMu_);
  if (siListener_) {
    auto l = siListener_;
    asio::post(l->io, [l] {
      boost::system::error_code ignored;
      l->acceptor.close(ignored);
    });
  }
  if (!siSocketInfo_.empty() && fileIdentity(siSocketPath_) == siSocketInfo_) {
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::u8path(siSocketPath_), ignored);
  }
  siListener_.reset();
  siSocketInfo_.clear();
}

namespace {
std::string singleInstanceSocket(const std::string& lock_path) {
  std::error_code ec;
  std::string temp = std::filesystem::temp_directory_path(ec).string();
  UserFolders f = userFolders();
  return singleInstanceSocketFor(systemName(), lock_path, envOr("XDG_RUNTIME_DIR"), temp, f.home,
                                 userID());
}
}  // namespace

bool Application::RequestSingleInstanceLock() {
  if (const char* gen = std::getenv("VANTU_GENERATE"); gen && *gen) return true;
  std::lock_guard lock(siMu_);
  if (siLock_) {
    if (!siListener_) listenSecondInstances();
    return true;
  }
  std::string name = Name();
  std::string key = singleInstanceKey(*this, name);
  auto lock_path = singleInstanceLockPath(*this, key);
  if (!lock_path) {
    base::log::Error(base::Sprintf("vantu: single instance lock: %v", lock_path.error()));
    return false;
  }
  std::string socket_path = singleInstanceSocket(*lock_path);
  secondInstanceMessage m;
  m.Args = launchArguments();
  std::error_code ec;
  auto wd = std::filesystem::current_path(ec);
  if (!ec) m.WorkingDir = wd.string();
  m.ActivationToken = envOr("XDG_ACTIVATION_TOKEN");
  if (m.ActivationToken.empty()) m.ActivationToken = envOr("DESKTOP_STARTUP_ID");
  std::string msg = encodeSecondInstance(m);

  auto start = std::chrono::steady_clock::now();
  bool warned = false;
  std::chrono::milliseconds delay(5);
  for (;;) {
    auto file = openSingleInstanceLock(*lock_path);
    if (!file) {
      base::log::Error(base::Sprintf("vantu: single instance lock: %v", file.error()));
      return false;
    }
    if (*file) {
      siLock_ = std::shared_ptr<SysFile>(std::move(*file));
      siSocketPath_ = socket_path;
      listenSecondInstances();
      onQuit.add([this] { stopSecondInstances(); });
      return true;
    }
    if (forwardToFirstInstance(socket_path, msg)) {
      takeDevMarker();
      if (devMarker()) {
        base::log::Info(
            base::Sprintf("vantu: %s is already running: handed the command line over to it "
                          "(RequestSingleInstanceLock)",
                          name));
      }
      return false;
    }
    auto waited = std::chrono::steady_clock::now() - start;
    if (!warned && waited > std::chrono::seconds(10)) {
      warned = true;
      base::log::Warn(base::Sprintf(
          "vantu: waiting for the other instance of %s to exit: it holds the single instance "
          "lock (RequestSingleInstanceLock)",
          name));
    }
    // The holder neither answers nor ends: waiting longer would hang every later start.
    if (waited >= siGiveUp_) {
      base::log::Error(base::Sprintf(
          "vantu: gave up waiting for the other instance of %s (RequestSingleInstanceLock)", name));
      return false;
    }
    std::this_thread::sleep_for(delay);
    delay = std::min(delay * 2, std::chrono::milliseconds(100));
  }
}

}  // namespace vantu
