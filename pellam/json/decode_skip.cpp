// Token-level operations of the decoder: container levels, skipping values (by the validation
// tables, by checked walking in fused mode, or by bracket counting on valid input), token ends,
// on-demand validation, raw values and string targets.
#include <cstring>

#include "base/thread.h"
#include "base/utf8.h"
#include "pellam/internal/jsonsimd/count.h"
#include "pellam/internal/jsonsimd/cpu.h"
#include "pellam/internal/jsonsimd/scan.h"
#include "pellam/json/decode_internal.h"
#include "pellam/json/json.h"
#include "pellam/json/stamp.h"
#include "pellam/json/strings.h"

namespace pellam::json {

namespace {

// Stack kept free below the deepest level, for the hooks and library calls made there.
constexpr std::uintptr_t kStackReserve = 256 * 1024;

}  // namespace

void DecodeState::enter(bool isObject) {
  if (depth < 256) {
    std::uint64_t bit = 1ull << (depth % 64);
    if (isObject) {
      open[static_cast<std::size_t>(depth / 64)] |= bit;
    } else {
      open[static_cast<std::size_t>(depth / 64)] &= ~bit;
    }
  }
  ++depth;
  if (depth > kMaxDecodeDepth) throw SyntaxAbort{};
  // Deep input on a small stack fails cleanly instead of overrunning it.
  if (depth % 64 == 0) {
    if (stackLow == 0) stackLow = base::CurrentStackBounds().low + kStackReserve;
    char here;
    if (reinterpret_cast<std::uintptr_t>(&here) < stackLow) {
      throw DecodeAbort{base::New("json: input nested too deeply for the decoding thread's stack")};
    }
  }
}

bool DecodeState::openEmpty(bool isObject) {
  enter(isObject);
  ++i;
  skipWs();
  if (cur() == static_cast<unsigned char>(isObject ? '}' : ']')) {
    ++i;
    --depth;
    return true;
  }
  return false;
}

void appendDecoded(std::string& out, std::string_view body, int flags) {
  if (flags & jsonsimd::kFlagEscape) {
    unquote(out, body);
  } else {
    appendValidUTF8(out, body);
  }
}

void DecodeState::literal(std::string_view word) {
  if (s.size() - i < word.size() || std::memcmp(s.data() + i, word.data(), word.size()) != 0) {
    throw SyntaxAbort{};
  }
  i += word.size();
}

std::size_t DecodeState::numberEnd(std::size_t p) {
  std::int64_t e = jsonsimd::NumberEnd(s, p);
  if (e < 0) throw SyntaxAbort{};
  return static_cast<std::size_t>(e);
}

std::size_t DecodeState::literalEnd() {
  auto word = [&](std::string_view w) {
    if (s.size() - i < w.size() || std::memcmp(s.data() + i, w.data(), w.size()) != 0) {
      throw SyntaxAbort{};
    }
    return i + w.size();
  };
  switch (cur()) {
    case '"': {
      std::int64_t e = jsonsimd::StringEnd(s, i + 1);
      if (e < 0) throw SyntaxAbort{};
      return static_cast<std::size_t>(e) + 1;
    }
    case 'f': return word("false");
    case 't': return word("true");
    case 'n': return word("null");
    default: return numberEnd(i);
  }
}

std::int64_t DecodeState::containerAt(std::size_t pos) {
  const auto& cs = tables.Containers;
  while (ci < cs.size() && cs[ci].Off < pos) ++ci;
  if (ci < cs.size() && cs[ci].Off == pos) return cs[ci++].N;
  return -1;
}

void DecodeState::skip() {
  unsigned char b = cur();
  if (b != '[' && b != '{') {
    i = literalEnd();
    return;
  }
  const auto& cs = tables.Containers;
  while (ci < cs.size() && cs[ci].Off < i) ++ci;
  if (ci < cs.size() && cs[ci].Off == i) {
    i = cs[ci].End + 1;
    ci = cs[ci].Next;
    return;
  }
  if (fused && !checked) {
    skipChecked();
    return;
  }
  if (restNext < restLen && restDepth == depth) {
    auto ends = tables.RestEnds();
    while (restNext < restLen && restBase + static_cast<std::size_t>(ends[restNext]) <= i) {
      ++restNext;
    }
    if (restNext < restLen && ends[restNext] > 0) {
      i = restBase + static_cast<std::size_t>(ends[restNext]);
      return;
    }
  }
  if (fused && depth == 0) {
    std::size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\n' || s[n - 1] == '\r')) {
      --n;
    }
    i = n;
    return;
  }
  // Valid input from here: the element counter finds the matching bracket, or count brackets
  // passing over strings.
  if (jsonsimd::Kernels().counting && s.size() - i >= 24) {
    jsonsimd::CountResult r = jsonsimd::CountElements(s.substr(i + 1), 0, 0);
    if (r.count >= 0) {
      i += 1 + static_cast<std::size_t>(r.end) + 1;
      return;
    }
  }
  int level = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      std::int64_t e = jsonsimd::StringEnd(s, i + 1);
      if (e < 0) throw SyntaxAbort{};
      i = static_cast<std::size_t>(e) + 1;
      continue;
    }
    ++i;
    if (c == '[' || c == '{') {
      ++level;
    } else if (c == ']' || c == '}') {
      if (--level == 0) return;
    }
  }
  throw SyntaxAbort{};
}

void DecodeState::skipChecked() {
  unsigned char b = cur();
  if ((b == '[' || b == '{') && jsonsimd::Kernels().validation && s.size() - i >= 64) {
    std::int64_t end = jsonsimd::ValidateValue(s.substr(i), kMaxDecodeDepth - depth, nullptr);
    if (end < 0) throw SyntaxAbort{};
    i += static_cast<std::size_t>(end);
    return;
  }
  if (b == '[') {
    if (!openEmpty(false)) {
      do {
        skipChecked();
      } while (more(']'));
      --depth;
    }
    return;
  }
  if (b == '{') {
    if (!openEmpty(true)) {
      do {
        if (cur() != '"') throw SyntaxAbort{};
        i = literalEnd();
        skipWs();
        expect(':');
        skipWs();
        skipChecked();
      } while (more('}'));
      --depth;
    }
    return;
  }
  i = literalEnd();
}

void DecodeState::validateAll() {
  if (!fused || checked) return;
  if (s.size() - i > 65535) {
    if (!jsonsimd::Validate(s, kMaxDecodeDepth, &tables)) throw SyntaxAbort{};
    ci = 0;
    checked = true;
    return;
  }
  if (depth > 256) {
    if (!jsonsimd::Validate(s, kMaxDecodeDepth, nullptr)) throw SyntaxAbort{};
  } else {
    validateRestEnds();
  }
  checked = true;
}

void DecodeState::validateRestEnds() {
  jsonsimd::RestEndsResult r =
      jsonsimd::ValidateRestEnds(s.substr(i), open, depth, kMaxDecodeDepth, tables);
  if (!r.valid) throw SyntaxAbort{};
  restNext = 0;
  restLen = r.ends.size();
  restBase = i;
  restDepth = depth;
}

void DecodeState::validateShortRest() {
  const unsigned char b = cur();
  const std::size_t left = s.size() - i;
  if ((b != '[' && b != '{') || !jsonsimd::Kernels().validation || left < 64 || left > 2048 ||
      depth < 1 || depth > 256 || path.empty()) {
    return;
  }
  // Consecutive raw members (this one and the one predicted next) skip by recorded ends.
  const StructDec* st = structById(path.back().first);
  if (!st) return;
  const auto f = static_cast<std::size_t>(path.back().second);
  const auto next = static_cast<std::size_t>(st->next[f].load(std::memory_order_relaxed));
  if (st->plans[f]->kind != PlanKind::kRaw || next >= st->plans.size() ||
      st->plans[next]->kind != PlanKind::kRaw) {
    return;
  }
  validateRestEnds();
  checked = true;
}

std::string_view DecodeState::rawValue() {
  std::size_t start = i;
  skip();
  return s.substr(start, i - start);
}

std::pair<std::string_view, bool> DecodeState::rawChecked() {
  const unsigned char b = cur();
  if (rawMode() == 1 && fused && !checked && (b == '[' || b == '{') &&
      jsonsimd::Kernels().validation && s.size() - i >= 64) {
    jsonsimd::ValueInfo v =
        jsonsimd::ValidateValueInfo(s.substr(i), kMaxDecodeDepth - depth, nullptr);
    if (v.end < 0) throw SyntaxAbort{};
    std::string_view raw = s.substr(i, static_cast<std::size_t>(v.end));
    i += static_cast<std::size_t>(v.end);
    return {raw, !v.spaced && (v.end - v.skipped) * 4 >= v.end};
  }
  if (fused && !checked) validateShortRest();
  return {rawValue(), false};
}

void DecodeState::rawInto(void* dst) {
  // The message owns a copy: nothing refers into the caller's input once Unmarshal returns.
  auto [raw, worthy] = rawChecked();
  auto* msg = static_cast<RawMessage*>(dst);
  *msg = RawMessage(ownBytes(raw));
  if (raw.size() >= 64) stampRaw(msg->bytes(), worthy, notes);
}

std::string_view DecodeState::stringBytes() {
  if (cur() != '"') throw SyntaxAbort{};
  const StringBody b = stringBody();
  if (b.plain()) return b.text;
  scratch.clear();
  appendDecoded(scratch, b.text, b.flags);
  return scratch;
}

void DecodeState::stringInto(void* dst) {
  auto* out = static_cast<std::string*>(dst);
  const StringBody b = stringBody();
  if (b.text.size() >= 1024) longBytes += b.text.size();
  if (b.plain()) {
    out->assign(b.text);
    return;
  }
  out->clear();
  appendDecoded(*out, b.text, b.flags);
}

}  // namespace pellam::json
