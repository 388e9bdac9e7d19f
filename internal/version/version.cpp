#include "internal/version/version.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/errorf.h"

namespace dorvel::version {

using base::ascii::IsDigit;

namespace {

bool isIdentChar(char c) { return base::ascii::IsAlnum(c) || c == '-'; }

bool allDigits(std::string_view s) {
  for (char c : s) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// "0" or a non-zero digit followed by digits.
bool isNumber(std::string_view s) {
  return !s.empty() && allDigits(s) && (s == "0" || s[0] != '0');
}

// Dot-separated identifiers, none empty; numeric ones without leading zeros when strict.
bool splitIdentifiers(std::string_view s, bool strictNumbers, std::vector<std::string_view>* out) {
  for (;;) {
    std::size_t dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    if (id.empty()) return false;
    for (char c : id) {
      if (!isIdentChar(c)) return false;
    }
    if (strictNumbers && allDigits(id) && !isNumber(id)) return false;
    if (out) out->push_back(id);
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

struct Parsed {
  std::string_view major, minor, patch;
  std::vector<std::string_view> pre;
};

std::optional<Parsed> parse(std::string_view s) {
  if (std::size_t plus = s.find('+'); plus != std::string_view::npos) {
    if (!splitIdentifiers(s.substr(plus + 1), false, nullptr)) return std::nullopt;
    s = s.substr(0, plus);
  }
  Parsed p;
  if (std::size_t dash = s.find('-'); dash != std::string_view::npos) {
    if (!splitIdentifiers(s.substr(dash + 1), true, &p.pre)) return std::nullopt;
    s = s.substr(0, dash);
  }
  std::size_t d1 = s.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  std::size_t d2 = s.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  p.major = s.substr(0, d1);
  p.minor = s.substr(d1 + 1, d2 - d1 - 1);
  p.patch = s.substr(d2 + 1);
  if (!isNumber(p.major) || !isNumber(p.minor) || !isNumber(p.patch)) return std::nullopt;
  return p;
}

int sign(int v) { return (v > 0) - (v < 0); }

// Numbers of any length without leading zeros: the longer is larger, else the text order.
int compareNumbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return sign(a.compare(b));
}

int compareIdentifiers(std::string_view a, std::string_view b) {
  bool an = allDigits(a), bn = allDigits(b);
  if (an && bn) return compareNumbers(a, b);
  if (an != bn) return an ? -1 : 1;
  return sign(a.compare(b));
}

}  // namespace

bool Valid(std::string_view text) { return parse(text).has_value(); }

base::Result<int> Compare(std::string_view a, std::string_view b) {
  auto pa = parse(a), pb = parse(b);
  if (!pa || !pb) return std::unexpected(ErrInvalid);
  for (auto [x, y] : {std::pair{pa->major, pb->major}, std::pair{pa->minor, pb->minor},
                      std::pair{pa->patch, pb->patch}}) {
    if (int c = compareNumbers(x, y)) return c;
  }
  // A pre-release ranks below the release itself.
  if (pa->pre.empty() || pb->pre.empty()) {
    return pa->pre.empty() == pb->pre.empty() ? 0 : pa->pre.empty() ? 1 : -1;
  }
  for (std::size_t i = 0; i < pa->pre.size() && i < pb->pre.size(); ++i) {
    if (int c = compareIdentifiers(pa->pre[i], pb->pre[i])) return c;
  }
  return pa->pre.size() == pb->pre.size() ? 0 : pa->pre.size() < pb->pre.size() ? -1 : 1;
}

std::string FormatWithCodename(std::string_view text, const Codenames& names) {
  std::string key(text.starts_with('v') ? text.substr(1) : text);
  if (std::count(key.begin(), key.end(), '.') == 1) key += ".0";
  if (!Valid(key)) return std::string(text);
  key.resize(key.find('.', key.find('.') + 1));
  auto it = names.find(key);
  if (it == names.end() || it->second.empty()) return std::string(text);
  return std::string(text) + " (" + it->second + ")";
}

std::string FormatWithCodename(std::string_view text) {
  return FormatWithCodename(text, BuiltinCodenames());
}

std::string CompatibilityError::Error() const {
  if (!ProtocolVersion.empty()) return "unsupported dashboard protocol " + ProtocolVersion;
  // A too-old error always names the compared version; without one the protocol was empty.
  if (AppVersion.empty()) return "unsupported dashboard protocol \"\"";
  return "requires Dorvel.Quib " + MinAppVersion + " or later (current " + AppVersion + ")";
}

base::Status CheckCompatibility(std::string_view protocol_version, std::string_view min_app_version,
                                std::string_view app_version) {
  if (protocol_version != kProtocolVersion) {
    return std::unexpected(
        base::Error::Typed(CompatibilityError{.ProtocolVersion = std::string(protocol_version)}));
  }
  if (min_app_version.empty()) return {};
  std::string_view current = app_version.empty() ? "0.0.0" : app_version;
  auto order = Compare(current, min_app_version);
  if (!order) return std::unexpected(base::Errorf("dashboard compatibility: %w", order.error()));
  if (*order < 0) {
    return std::unexpected(base::Error::Typed(CompatibilityError{
        .MinAppVersion = std::string(min_app_version), .AppVersion = std::string(current)}));
  }
  return {};
}

}  // namespace dorvel::version
