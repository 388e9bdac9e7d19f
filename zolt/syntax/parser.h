// The parse entry points: JavaScript source text to a syntax tree (package zolt/syntax).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "zolt/syntax/ast.h"
#include "zolt/syntax/source.h"

namespace zolt::syntax {

// Polled during long parses; a returned error ends the parse with exactly that error.
using StopFunc = std::function<base::Error()>;

// Parses module code. The tree (and the File and arena behind it) lives as long as the
// returned pointer. A syntax error is a base::Error carrying a SyntaxError (reach it with
// base::As<SyntaxError>); a cancellation returns the stop function's error unchanged.
// `reserved` has no effect; `exportsEarly` is kept for the scope resolver.
base::Result<std::shared_ptr<Module>> ParseModule(std::string name,
                                                  std::shared_ptr<const std::string> src,
                                                  bool reserved = false, bool exportsEarly = false,
                                                  bool ts = false, StopFunc stop = nullptr);

// Parses a classic script; the same contract as ParseModule.
base::Result<std::shared_ptr<Script>> ParseScript(std::string name,
                                                  std::shared_ptr<const std::string> src,
                                                  bool reserved = false, bool exportsEarly = false,
                                                  bool ts = false, StopFunc stop = nullptr);

// Conveniences that copy the source text.
inline base::Result<std::shared_ptr<Module>> ParseModule(std::string name, std::string_view src) {
  return ParseModule(std::move(name), std::make_shared<const std::string>(src));
}
inline base::Result<std::shared_ptr<Script>> ParseScript(std::string name, std::string_view src) {
  return ParseScript(std::move(name), std::make_shared<const std::string>(src));
}

// The stack a parse needs below its caller's frame: the deepest nesting the parser allows
// (every shape of 10,000 levels, parser and resolver) takes under 5 MiB in optimised builds;
// sanitizer builds take about 6.5 KiB a level and are held to what 64 MiB allows. A thread with
// this much stack left parses inline; runtime threads are made large enough for that, and a
// caller with less gets the parse run on a thread of this size.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kParserStackBytes = std::size_t(64) << 20;
#elif !defined(NDEBUG)
inline constexpr std::size_t kParserStackBytes = std::size_t(16) << 20;
#else
inline constexpr std::size_t kParserStackBytes = std::size_t(8) << 20;
#endif

}  // namespace zolt::syntax
