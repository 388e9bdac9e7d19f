// The release-name table: a JSON object of texts built into the program.
//
// The object is read by a small reader of its own (an object whose members are all strings);
// it gives way to the project's JSON decoder once that is available to this layer.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/errorf.h"
#include "base/utf8.h"
#include "embed/version_embed_gen.h"
#include "internal/version/version.h"

namespace dorvel::version {
namespace {

class ObjectReader {
 public:
  explicit ObjectReader(std::string_view s) : s_(s) {}

  base::Result<Codenames> Read() {
    Codenames out;
    skipSpace();
    if (auto st = expect('{', "looking for beginning of value"); !st) return fail(st.error());
    skipSpace();
    if (peek() == '}') {
      ++i_;
    } else {
      for (;;) {
        skipSpace();
        if (peek() != '"') return fail(invalid("looking for beginning of object key string"));
        auto key = readString();
        if (!key) return fail(key.error());
        skipSpace();
        if (auto st = expect(':', "after object key"); !st) return fail(st.error());
        skipSpace();
        if (atEnd()) return fail(invalid(""));
        if (peek() != '"') return fail(typeError());
        auto value = readString();
        if (!value) return fail(value.error());
        out.insert_or_assign(std::move(*key), std::move(*value));
        skipSpace();
        if (peek() == ',') {
          ++i_;
          continue;
        }
        if (auto st = expect('}', "after object key:value pair"); !st) return fail(st.error());
        break;
      }
    }
    skipSpace();
    if (!atEnd()) return fail(invalid("after top-level value"));
    return out;
  }

 private:
  static base::Result<Codenames> fail(base::Error e) { return std::unexpected(std::move(e)); }

  bool atEnd() const { return i_ >= s_.size(); }
  char peek() const { return atEnd() ? '\0' : s_[i_]; }
  void skipSpace() {
    while (!atEnd() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  // The decoder's wording: the offending character and what was being looked for.
  base::Error invalid(std::string_view context) const {
    if (atEnd()) return base::New("unexpected end of JSON input");
    return base::Errorf("invalid character %s %s", quoteChar(s_[i_]), context);
  }
  static std::string quoteChar(char c) {
    if (c == '\'') return "'\\''";
    if (c == '"') return "'\"'";
    std::string q = base::Quote(std::string_view(&c, 1));
    return "'" + q.substr(1, q.size() - 2) + "'";
  }
  base::Error typeError() const {
    char c = peek();
    std::string_view kind = c == '{'                             ? "object"
                            : c == '['                           ? "array"
                            : c == 't' || c == 'f'               ? "bool"
                            : c == 'n'                           ? "null"
                            : (c >= '0' && c <= '9') || c == '-' ? "number"
                                                                 : "";
    if (kind.empty()) return invalid("looking for beginning of value");
    return base::Errorf("json: cannot unmarshal %s into Host value of type string", kind);
  }

  base::Status expect(char c, std::string_view context) {
    if (peek() != c || atEnd()) return std::unexpected(invalid(context));
    ++i_;
    return {};
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::optional<char32_t> readHex4() {
    if (s_.size() - i_ < 4) return std::nullopt;
    char32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      int d = hex(s_[i_ + k]);
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<char32_t>(d);
    }
    i_ += 4;
    return v;
  }

  base::Result<std::string> readString() {
    ++i_;  // opening quote
    std::string out;
    while (!atEnd()) {
      char c = s_[i_];
      if (c == '"') {
        ++i_;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        return std::unexpected(invalid("in string literal"));
      }
      if (c != '\\') {
        auto d = base::utf8::DecodeRune(s_.substr(i_));
        base::utf8::AppendRune(out, d.rune);
        i_ += d.width;
        continue;
      }
      ++i_;
      char e = peek();
      std::string_view simple = "\"\\/bfnrt";
      std::string_view plain = "\"\\/\b\f\n\r\t";
      if (std::size_t k = simple.find(e); !atEnd() && k != std::string_view::npos) {
        out += plain[k];
        ++i_;
        continue;
      }
      if (e != 'u') return std::unexpected(invalid("in string escape code"));
      ++i_;
      auto r = readHex4();
      if (!r) return std::unexpected(invalid("in \\u hexadecimal character escape"));
      char32_t rune = *r;
      if (rune >= 0xD800 && rune < 0xDC00 && s_.substr(i_).starts_with("\\u")) {
        std::size_t save = i_;
        i_ += 2;
        auto low = readHex4();
        if (low && *low >= 0xDC00 && *low < 0xE000) {
          rune = 0x10000 + ((rune - 0xD800) << 10) + (*low - 0xDC00);
        } else {
          i_ = save;
        }
      }
      base::utf8::AppendRune(out, rune);
    }
    return std::unexpected(invalid(""));
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

base::Result<Codenames> DecodeCodenames(std::string_view json) { return ObjectReader(json).Read(); }

const Codenames& BuiltinCodenames() {
  static const Codenames table = [] {
    const auto* file = embedded::FindEmbeddedFile("codenames.json");
    auto decoded = file ? DecodeCodenames(file->data)
                        : base::Result<Codenames>(std::unexpected(base::New("file missing")));
    if (!decoded) {
      std::fprintf(stderr, "version: invalid embedded codenames.json: %s\n",
                   decoded.error().message().c_str());
      std::abort();
    }
    return std::move(*decoded);
  }();
  return table;
}

}  // namespace dorvel::version
