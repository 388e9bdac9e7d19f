#include "pellam/internal/jsonsimd/validate.h"

#include <string>

#include "pellam/internal/jsonsimd/blocks.h"
#include "pellam/internal/jsonsimd/cpu.h"
#include "pellam/internal/jsonsimd/scan.h"
#include "pellam/internal/jsonsimd/tables.h"

namespace pellam::jsonsimd {
namespace {

constexpr std::size_t kTablesLimit = 4294967295u;

// The byte-at-a-time validator. Iterative: the only stack is the kind bit stack, which grows
// with the nesting.
class Scalar {
 public:
  Scalar(std::string_view text, int max_depth, Tables* tables)
      : s_(text), n_(text.size()), max_depth_(max_depth), t_(tables) {
    if (t_) limit_ = n_ / 4 + 64;
  }

  // valueEnd: stop after the first complete top-level value and store its end.
  bool Run(std::int64_t* value_end) {
    skipSpace();
    bool ok = walk(value_end);
    return ok;
  }
  bool spaced() const { return spaced_; }

 private:
  void skipSpace() {
    std::size_t start = pos_;
    while (pos_ < n_ && IsSpace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    if (pos_ > start) spaced_ = true;
  }

  bool isObject(std::size_t level) const { return (kinds_[level >> 6] >> (level & 63)) & 1; }
  void setKind(std::size_t level, bool object) {
    if (kinds_.size() <= (level >> 6)) kinds_.resize((level >> 6) + 1);
    std::uint64_t bit = 1ull << (level & 63);
    if (object) {
      kinds_[level >> 6] |= bit;
    } else {
      kinds_[level >> 6] &= ~bit;
    }
  }

  bool string() {
    std::int64_t e = StringEnd(s_, pos_ + 1);
    if (e < 0) return false;
    auto end = static_cast<std::size_t>(e);
    if (t_ && end - pos_ > 256) {
      t_->Spans.push_back(Span{static_cast<std::uint32_t>(pos_), static_cast<std::uint32_t>(end),
                               static_cast<std::uint32_t>(
                                   StringFlags(s_.substr(pos_ + 1, end - pos_ - 1)))});
    }
    pos_ = end + 1;
    return true;
  }

  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // A member name, the colon and the whitespace up to the value.
  bool name() {
    if (pos_ >= n_ || s_[pos_] != '"' || !string()) return false;
    skipSpace();
    if (pos_ >= n_ || s_[pos_] != ':') return false;
    ++pos_;
    skipSpace();
    return true;
  }

  void close() {
    if (t_ && cur_ >= 0) {
      Container& c = t_->Containers[static_cast<std::size_t>(cur_)];
      c.End = static_cast<std::uint32_t>(pos_);
      c.N = static_cast<std::uint32_t>(count_ + 1);
      c.Next = static_cast<std::uint32_t>(t_->Containers.size());
    }
    --depth_;
    if (t_) {
      if (depth_ <= 64) {
        cur_ = t_->frames[depth_].entry;
        count_ = static_cast<std::int64_t>(t_->frames[depth_].n);
      } else {
        cur_ = -1;
      }
    }
    ++pos_;
  }

  bool walk(std::int64_t* value_end) {
  value:
    if (pos_ >= n_) return false;
    switch (s_[pos_]) {
      case '"':
        if (!string()) return false;
        goto after;
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        std::int64_t e = NumberEnd(s_, pos_);
        if (e < 0) return false;
        pos_ = static_cast<std::size_t>(e);
        goto after;
      }
      case 'f':
        if (!literal("false")) return false;
        goto after;
      case 'n':
        if (!literal("null")) return false;
        goto after;
      case 't':
        if (!literal("true")) return false;
        goto after;
      case '[':
      case '{': {
        bool object = s_[pos_] == '{';
        if (max_depth_ >= 1 && depth_ == static_cast<std::size_t>(max_depth_)) return false;
        setKind(depth_, object);
        if (t_) {
          if (depth_ <= 64) {
            t_->frames[depth_] = {static_cast<std::int32_t>(cur_),
                                  static_cast<std::uint32_t>(count_)};
          }
          if (depth_ <= 63 && t_->Containers.size() < limit_) {
            t_->Containers.push_back(Container{static_cast<std::uint32_t>(pos_), 0, 0, 0});
            cur_ = static_cast<std::int64_t>(t_->Containers.size() - 1);
          } else {
            cur_ = -1;
          }
          count_ = 0;
        }
        ++depth_;
        ++pos_;
        skipSpace();
        if (pos_ < n_ && s_[pos_] == (object ? '}' : ']')) {
          count_ = -1;
          close();
          goto after;
        }
        if (object && !name()) return false;
        goto value;
      }
      default:
        return false;
    }
  after:
    if (depth_ == 0 && value_end) {
      *value_end = static_cast<std::int64_t>(pos_);
      return true;
    }
    skipSpace();
    if (depth_ == 0) return pos_ == n_;
    if (pos_ >= n_) return false;
    {
      char c = s_[pos_];
      bool object = isObject(depth_ - 1);
      if (c == ',') {
        ++count_;
        ++pos_;
        skipSpace();
        if (object && !name()) return false;
        goto value;
      }
      if (c == (object ? '}' : ']')) {
        close();
        goto after;
      }
    }
    return false;
  }

  std::string_view s_;
  std::size_t n_;
  int max_depth_;
  Tables* t_;
  std::size_t limit_ = 0;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::vector<std::uint64_t> kinds_;
  std::int64_t cur_ = -1;
  std::int64_t count_ = 0;
  bool spaced_ = false;
};

}  // namespace

std::int64_t NumberEnd(std::string_view s, std::size_t pos) {
  const std::size_t n = s.size();
  auto digit = [&](std::size_t i) { return i < n && s[i] >= '0' && s[i] <= '9'; };
  if (pos < n && s[pos] == '-') ++pos;
  if (pos >= n) return -1;
  if (s[pos] == '0') {
    ++pos;
  } else if (s[pos] >= '1' && s[pos] <= '9') {
    while (digit(pos)) ++pos;
  } else {
    return -1;
  }
  if (pos < n && s[pos] == '.') {
    ++pos;
    if (!digit(pos)) return -1;
    while (digit(pos)) ++pos;
  }
  if (pos < n && (s[pos] == 'e' || s[pos] == 'E')) {
    ++pos;
    if (pos < n && (s[pos] == '+' || s[pos] == '-')) ++pos;
    if (!digit(pos)) return -1;
    while (digit(pos)) ++pos;
  }
  return static_cast<std::int64_t>(pos);
}

namespace {

bool scalarValidate(std::string_view text, int maxDepth, Tables* tables) {
  return Scalar(text, maxDepth, tables).Run(nullptr);
}

std::int64_t scalarValue(std::string_view text, int maxDepth) {
  std::int64_t end = -1;
  if (!Scalar(text, maxDepth, nullptr).Run(&end)) return -1;
  return end;
}

// The lean walker's own stack holds 4096 levels and applies no smaller limit.
bool leanDepthOK(int maxDepth) { return maxDepth < 1 || maxDepth > 4095; }

Path defaultPath() { return {Kernels().validation, true, Kernels().validation_wide}; }

Kernel kernelOf(Path via) {
  if (!via.vec) return Kernel::kPortable;
  return via.wide ? Kernel::kAVX512 : Kernel::kAVX2;
}

}  // namespace

bool ValidateVia(Path via, std::string_view text, int maxDepth, Tables* tables) {
  if (tables) {
    tables->Containers.clear();
    tables->Spans.clear();
    if (text.size() >= kTablesLimit) tables = nullptr;
  }
  if (!via.blocks || text.size() < 64) return scalarValidate(text, maxDepth, tables);
  if (tables) {
    int r = validateBlocks(text, maxDepth, *tables, kernelOf(via));
    if (r != kHandBack) return r >= kValid;
    tables->Containers.clear();
    tables->Spans.clear();
    return scalarValidate(text, maxDepth, tables);
  }
  if (leanDepthOK(maxDepth)) {
    int r = validatePlain(text, kernelOf(via));
    if (r != kHandBack) return r >= kValid;
  }
  return scalarValidate(text, maxDepth, nullptr);
}

SpacedResult ValidateSpacedVia(Path via, std::string_view text, int maxDepth, bool html) {
  SpacedResult r;
  std::int64_t lean = kHandBack;
  HTMLScan scan;
  if (via.blocks && text.size() >= 64 && leanDepthOK(maxDepth)) {
    lean = leanLoopIn(nullptr, text, true, false, nullptr, nullptr, html ? &scan : nullptr,
                      kernelOf(via));
  }
  if (lean != kHandBack) {
    r.valid = lean >= kValid;
    r.spaced = lean == kValidSpaced;
  } else {
    Scalar v(text, maxDepth, nullptr);
    r.valid = v.Run(nullptr);
    r.spaced = v.spaced();
    scan = HTMLScan{};
  }
  // Runs that the skip passed without a candidate are not looked at again.
  if (r.valid && html) r.has_html = scan.found || HasHTMLIn(text, scan.pos, text.size());
  return r;
}

bool ValidateRestVia(Path via, std::string_view rest, std::span<const std::uint64_t> kinds, int n,
                     int maxDepth, Tables* tables) {
  if (n == 0) return ValidateVia(via, rest, maxDepth, nullptr);
  if (via.blocks && rest.size() >= 64 && n < 4096 && leanDepthOK(maxDepth)) {
    LeanRest lr{kinds, n, false};
    std::int64_t r = leanLoopIn(tables, rest, false, false, &lr, nullptr, nullptr, kernelOf(via));
    if (r != kHandBack) return r >= kValid;
  }
  std::string text;
  text.reserve(rest.size() + 4 * static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    bool object = (kinds[static_cast<std::size_t>(j) >> 6] >> (j & 63)) & 1;
    text += object ? "{\"\":" : "[0,";
  }
  text += rest;
  return ValidateVia(via, text, maxDepth, nullptr);
}

RestEndsResult ValidateRestEndsVia(Path via, std::string_view rest,
                                   std::span<const std::uint64_t> kinds, int n, int maxDepth,
                                   Tables& tables) {
  if (n >= 1 && via.blocks && rest.size() >= 64 && n < 4096 && leanDepthOK(maxDepth)) {
    LeanRest lr{kinds, n, true};
    std::int64_t r = leanLoopIn(&tables, rest, false, false, &lr, nullptr, nullptr, kernelOf(via));
    if (r != kHandBack) {
      if (r < kValid) tables.nends = 0;
      return {r >= kValid, tables.RestEnds(), r >= kValid && tables.nends < 16};
    }
  }
  tables.nends = 0;
  return {ValidateRestVia(via, rest, kinds, n, maxDepth, &tables), {}, false};
}

std::int64_t ValidateValueVia(Path via, std::string_view text, int maxDepth, Tables* tables) {
  if (via.blocks && text.size() >= 64 && leanDepthOK(maxDepth)) {
    std::int64_t r =
        leanLoopIn(tables, text, false, true, nullptr, nullptr, nullptr, kernelOf(via));
    if (r >= kValueEnd) return r - kValueEnd;
    if (r == kInvalid) return -1;
  }
  return scalarValue(text, maxDepth);
}

ValueInfo ValidateValueInfoVia(Path via, std::string_view text, int maxDepth, Tables* tables) {
  if (via.blocks && text.size() >= 64 && leanDepthOK(maxDepth)) {
    LeanInfo info;
    std::int64_t r = leanLoopIn(tables, text, false, true, nullptr, &info, nullptr, kernelOf(via));
    if (r >= kValueEnd) return {r - kValueEnd, info.spaced, info.skipped};
    if (r == kInvalid) return {-1, false, 0};
  }
  return {scalarValue(text, maxDepth), true, 0};
}

bool Validate(std::string_view text, int maxDepth, Tables* tables) {
  return ValidateVia(defaultPath(), text, maxDepth, tables);
}

SpacedResult ValidateSpaced(std::string_view text, int maxDepth, bool html) {
  return ValidateSpacedVia(defaultPath(), text, maxDepth, html);
}

bool ValidateRest(std::string_view rest, std::span<const std::uint64_t> kinds, int n,
                  int maxDepth, Tables* tables) {
  return ValidateRestVia(defaultPath(), rest, kinds, n, maxDepth, tables);
}

RestEndsResult ValidateRestEnds(std::string_view rest, std::span<const std::uint64_t> kinds, int n,
                                int maxDepth, Tables& tables) {
  return ValidateRestEndsVia(defaultPath(), rest, kinds, n, maxDepth, tables);
}

std::int64_t ValidateValue(std::string_view text, int maxDepth, Tables* tables) {
  return ValidateValueVia(defaultPath(), text, maxDepth, tables);
}

ValueInfo ValidateValueInfo(std::string_view text, int maxDepth, Tables* tables) {
  return ValidateValueInfoVia(defaultPath(), text, maxDepth, tables);
}

}  // namespace pellam::jsonsimd
