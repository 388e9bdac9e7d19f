// Test helpers of the event loop: a runtime with a loop, a `log` global that records what
// scripts log, and a `post` global that posts a logging task through RunOnLoop.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/thread.h"
#include "zolt/eventloop/eventloop.h"
#include "zolt/zolt.h"

namespace zolt::eventloop::testing {

struct LoopFixture {
  std::unique_ptr<zolt::Runtime> rt;
  std::unique_ptr<Loop> loop;
  std::mutex mu;  // guards lines
  std::vector<std::string> lines;

  // Makes the runtime, the loop and the test globals; false (with a test failure) when that
  // fails.
  bool Make(Options options = {}) {
    auto r = zolt::NewRuntime();
    if (!r) {
      ADD_FAILURE() << r.error().message();
      return false;
    }
    rt = std::move(*r);
    auto l = New(*rt, std::move(options));
    if (!l) {
      ADD_FAILURE() << l.error().message();
      return false;
    }
    loop = std::move(*l);
    auto logFn = rt->Function(
        "log", 1,
        [this](engine::Realm& realm, Value, std::span<const Value> args) -> base::Result<Value> {
          std::string line;
          for (std::size_t i = 0; i < args.size(); ++i) {
            if (i > 0) line += ' ';
            line += engine::ValueText(realm, args[i]);
          }
          std::lock_guard lock(mu);
          lines.push_back(std::move(line));
          return object::Undefined();
        });
    auto postFn = rt->Function(
        "post", 1,
        [this](engine::Realm& realm, Value, std::span<const Value> args) -> base::Result<Value> {
          std::string label = args.empty() ? std::string() : engine::ValueText(realm, args[0]);
          bool ok = loop->RunOnLoop([this, label](zolt::Runtime&) {
            std::lock_guard lock(mu);
            lines.push_back(label);
          });
          return object::Bool(ok);
        });
    if (!logFn || !postFn || !rt->SetGlobal("log", *logFn) || !rt->SetGlobal("post", *postFn)) {
      ADD_FAILURE() << "test globals";
      return false;
    }
    return true;
  }

  // Runs a classic script on the runtime's thread.
  static base::Status RunScript(zolt::Runtime& rt, const std::string& src) {
    auto s = zolt::CompileScriptWith("test.js", src);
    if (!s) return std::unexpected(s.error());
    auto r = rt.RunScript(*s);
    if (!r) return std::unexpected(r.error());
    return {};
  }

  // A foreground run whose initial task runs src.
  base::Status RunWith(const std::string& src) {
    return loop->Run([src](zolt::Runtime& rt) { return RunScript(rt, src); });
  }

  std::string Joined() {
    std::lock_guard lock(mu);
    std::string out;
    for (const auto& l : lines) {
      if (!out.empty()) out += ',';
      out += l;
    }
    return out;
  }

  // Releases the loop before the runtime that it drives.
  ~LoopFixture() {
    loop.reset();
    rt.reset();
  }
};

// Runs fn on a thread with the engine's large stack and waits for it.
template <typename F>
void OnEngineThread(F fn) {
  auto th = base::StartThread(base::kLargeStack, [&] { fn(); });
  ASSERT_TRUE(th.has_value());
  th->Join();
}

}  // namespace zolt::eventloop::testing
