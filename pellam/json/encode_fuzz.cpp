// Fuzzing of the string and compaction paths the encoder uses: the escaped text of any bytes
// matches a byte-at-a-time escaper, validates, and decodes back to the input with invalid UTF-8
// replaced; the deferred-string routines agree with it; compaction of valid JSON matches a
// byte-at-a-time compactor; a record holding the bytes encodes to valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "pellam/internal/jsonsimd/compact.h"
#include "pellam/internal/jsonsimd/tables.h"
#include "pellam/internal/jsonsimd/validate.h"
#include "pellam/json/json.h"
#include "pellam/json/strings.h"

namespace {

struct Holder {
  std::string text;
  std::vector<std::string> list;
};
BASE_DESCRIBE(Holder, BASE_FIELD(text), BASE_FIELD(list))

void check(bool ok) {
  if (!ok) std::abort();
}

std::string escapeRef(std::string_view s, bool html) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      auto [r, w] = base::utf8::DecodeRune(s.substr(i));
      if (r == base::utf8::kRuneError && w == 1) {
        out += "\xef\xbf\xbd";
      } else if (r == 0x2028 || r == 0x2029) {
        out += r == 0x2028 ? "\\u2028" : "\\u2029";
      } else {
        out.append(s.substr(i, w));
      }
      i += w;
      continue;
    }
    ++i;
    if (c >= 0x20 && c != '"' && c != '\\' && !(html && (c == '<' || c == '>' || c == '&'))) {
      out.push_back(static_cast<char>(c));
    } else if (pellam::jsonsimd::kShortEscape[c]) {
      out += '\\';
      out += static_cast<char>(pellam::jsonsimd::kShortEscape[c]);
    } else {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out + "\"";
}

std::string compactRef(std::string_view s) {
  std::string out;
  bool in = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (in) {
      out += c;
      if (c == '\\') {
        out += s[++i];
      } else if (c == '"') {
        in = false;
      }
    } else if (c == '"') {
      in = true;
      out += c;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellam;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (bool html : {false, true}) {
    std::string want = escapeRef(in, html);
    std::string got;
    json::appendString(got, in, html);
    check(got == want);
    std::string slow;
    json::appendStringSlow(slow, in, html);
    check(slow == want);
    check(jsonsimd::Validate(got, 0, nullptr));
    std::string back;
    json::unquote(back, std::string_view(got).substr(1, got.size() - 2));
    check(back == base::utf8::ReplaceInvalid(in));
    std::int64_t len = json::escapedLen(in, html);
    if (len >= 0) {
      check(static_cast<std::size_t>(len) + 2 == want.size());
      std::string area(static_cast<std::size_t>(len) + 320, '\0');
      check(json::escapeTo(area.data(), area.size(), 0, in, html) == static_cast<std::size_t>(len));
      check(area.substr(0, static_cast<std::size_t>(len)) == want.substr(1, want.size() - 2));
    }
    std::string plain(in.size(), '\0');
    if (json::copyPlain(plain.data(), in, html)) check("\"" + plain + "\"" == want);
  }
  if (jsonsimd::Validate(in, 0, nullptr)) {
    std::string c;
    jsonsimd::AppendCompact(c, in);
    check(c == compactRef(in));
    check(jsonsimd::Validate(c, 0, nullptr));
  }
  Holder h{std::string(in), {std::string(in.substr(0, size / 2)), std::string(in.substr(size / 2))}};
  auto r = json::Marshal(h);
  check(r.has_value() && jsonsimd::Validate(*r, 0, nullptr));
  return 0;
}
