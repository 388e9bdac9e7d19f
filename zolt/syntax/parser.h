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

// The stack a parse needs below its caller's frame. At the deepest nesting the parser allows
// (10,000 levels), parser and resolver take under 5 MiB in optimised builds for every
// JavaScript shape, and up to about 15 MiB for TypeScript's generic arrow heads (`<T>(`);
// unoptimised builds take about half as much again, and sanitizer builds about 6.5 KiB a level,
// which holds them to what 64 MiB allows. A thread with this much stack left parses inline
// (runtime threads reserve 64 MiB, so their parses start no thread); a caller with less gets the
// parse run on a thread of this size.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kParserStackBytes = std::size_t(64) << 20;
#elif !defined(NDEBUG)
inline constexpr std::size_t kParserStackBytes = std::size_t(32) << 20;
#else
inline constexpr std::size_t kParserStackBytes = std::size_t(24) << 20;
#endif

}  // namespace zolt::syntax
