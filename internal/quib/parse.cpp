#include <algorithm>
#include <array>
#include <istream>
#include <iterator>
#include <limits>

#include "base/ascii.h"
#include "base/errorf.h"
#include "internal/quib/blocks_internal.h"
#include "internal/quib/quib.h"
#include "internal/quib/text.h"
#include "internal/quib/xml_reader_internal.h"
#include "internal/version/version.h"

namespace dorvel::quib {

std::string ParseError::Error() const {
  if (Path.empty()) return Message;
  return Path + ": " + Message;
}

base::Error newParseError(std::string path, std::string message) {
  return base::Error::Typed(ParseError{std::move(path), std::move(message)});
}

namespace {

// Device names that Windows resolves in every folder, alone or with any extension ("nul.txt").
// The superscript digits are accepted there as COM and LPT numbers too.
bool reservedDeviceName(std::string_view id) {
  std::string_view stem = id.substr(0, id.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string s = base::ascii::Lower(stem);
  if (s == "con" || s == "prn" || s == "aux" || s == "nul" || s == "conin$" || s == "conout$") return true;
  if (s.size() < 4 || (!s.starts_with("com") && !s.starts_with("lpt"))) return false;
  std::string_view n = std::string_view(s).substr(3);
  return (n.size() == 1 && n[0] >= '0' && n[0] <= '9') || n == "\u00b9" || n == "\u00b2" || n == "\u00b3";
}

}  // namespace

bool validID(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  // Separators on either system; on Windows also a drive or stream (":"), the characters file
  // names cannot hold, and the control characters.
  for (char c : id) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  if (id.find_first_of("/\\:*?\"<>|") != std::string_view::npos) return false;
  // Windows drops trailing dots and spaces, so "a." would name the file "a".
  if (id.back() == '.' || id.back() == ' ') return false;
  return !reservedDeviceName(id);
}

namespace {

// Duration units, longest spellings first where one is a prefix of another.
struct Unit {
  std::string_view name;
  std::int64_t ns;
};
constexpr Unit kUnits[] = {
    {"ns", 1},         {"us", 1000},           {"\u00b5s", 1000}, {"\u03bcs", 1000},
    {"ms", 1000000},   {"s", 1000000000},      {"m", 60000000000}, {"h", 3600000000000},
};

base::Error invalidDuration(std::string_view s) {
  return base::Errorf("invalid duration %q", s);
}

}  // namespace

base::Result<std::chrono::nanoseconds> parseDuration(std::string_view orig) {
  std::string_view s = orig;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return std::unexpected(invalidDuration(orig));
  // The total is accumulated as an unsigned magnitude so that the most negative value fits.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  std::uint64_t total = 0;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  while (!s.empty()) {
    std::uint64_t whole = 0;
    bool overflow = false;
    std::size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      const auto digit = static_cast<std::uint64_t>(s[i] - '0');
      if (whole > (kLimit - digit) / 10) overflow = true;
      if (!overflow) whole = whole * 10 + digit;
    }
    bool had_whole = i > 0;
    std::string_view frac;
    if (i < s.size() && s[i] == '.') {
      std::size_t f = ++i;
      while (i < s.size() && isDigit(s[i])) ++i;
      frac = s.substr(f, i - f);
    }
    if (!had_whole && frac.empty()) return std::unexpected(invalidDuration(orig));
    if (overflow) return std::unexpected(invalidDuration(orig));
    s.remove_prefix(i);
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits) {
      if (s.starts_with(u.name) && (unit == nullptr || u.name.size() > unit->name.size())) unit = &u;
    }
    if (unit == nullptr) return std::unexpected(invalidDuration(orig));
    s.remove_prefix(unit->name.size());
    const auto scale = static_cast<std::uint64_t>(unit->ns);
    if (whole > kLimit / scale) return std::unexpected(invalidDuration(orig));
    std::uint64_t v = whole * scale;
    // floor(0.d1d2...dk * scale), exactly: Horner's rule from the last digit, taking the floor
    // at each step, gives the same result as the floor of the whole.
    std::uint64_t part = 0;
    for (auto it = frac.rbegin(); it != frac.rend(); ++it) {
      part = (static_cast<std::uint64_t>(*it - '0') * scale + part) / 10;
    }
    v += part;
    if (v > kLimit || total > kLimit - v) return std::unexpected(invalidDuration(orig));
    total += v;
  }
  if (!neg && total == kLimit) return std::unexpected(invalidDuration(orig));
  std::int64_t out = total == kLimit ? std::numeric_limits<std::int64_t>::min()
                                     : (neg ? -static_cast<std::int64_t>(total) : static_cast<std::int64_t>(total));
  return std::chrono::nanoseconds(out);
}

namespace {

constexpr std::array<std::string_view, 22> kRootAttrs = {
    "protocol-version", "version", "min-app-version", "icon",     "description",      "license",
    "homepage",         "id",      "title",           "refresh",  "material",         "category",
    "placements",       "open-mode", "window-style",  "panel",    "widget",           "notch",
    "keep-alive",       "pause-on-battery", "hide-when-empty", "overlay",
};

bool validCategory(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) continue;
    if (c == '-' && i > 0 && i + 1 < s.size() && s[i - 1] != '-') continue;
    return false;
  }
  return true;
}

base::Status setBool(std::string_view name, const std::string& value, bool& field, bool invert = false) {
  auto b = parseBoolAttr("quib@" + std::string(name), value);
  if (!b) return std::unexpected(b.error());
  field = invert ? !*b : *b;
  return {};
}

base::Error attrError(std::string_view name, std::string message) {
  return newParseError("quib@" + std::string(name), std::move(message));
}

base::Status applyRootAttr(const XMLAttr& a, DashboardDefinition& def, const std::string*& refresh) {
  const std::string& n = a.Name.Local;
  const std::string& v = a.Value;
  if (n == "protocol-version") {
    def.ProtocolVersion = v;
  } else if (n == "version") {
    def.Version = v;
  } else if (n == "min-app-version") {
    if (!version::Valid(v)) return std::unexpected(attrError(n, "expected a semantic version"));
    def.MinAppVersion = v;
  } else if (n == "icon") {
    def.Icon = v;
  } else if (n == "description") {
    def.Description = v;
  } else if (n == "license") {
    def.License = v;
  } else if (n == "homepage") {
    def.Homepage = v;
  } else if (n == "id") {
    def.ID = v;
  } else if (n == "title") {
    def.Title = v;
  } else if (n == "refresh") {
    refresh = &v;
  } else if (n == "material") {
    if (v != "glass" && v != "solid" && v != "transparent") {
      return std::unexpected(attrError(n, base::Sprintf("invalid material %q (expected glass, solid or transparent)", v)));
    }
    def.Material = v;
  } else if (n == "category") {
    if (!validCategory(v)) return std::unexpected(attrError(n, "invalid category slug"));
    if (!v.empty()) def.Category = v;
  } else if (n == "placements") {
    std::vector<Placement> list;
    for (std::string& f : splitFields(v)) list.emplace_back(std::move(f));
    if (auto st = ValidatePlacements(list); !st) return std::unexpected(attrError(n, st.error().message()));
    def.Placements = std::move(list);
  } else if (n == "open-mode") {
    OpenMode m(v);
    if (!Valid(m)) {
      return std::unexpected(attrError(
          n, base::Sprintf("invalid open mode %q (expected flyout, dialog, window or fullscreen)", v)));
    }
    def.OpenMode = std::move(m);
  } else if (n == "window-style") {
    WindowStyle s(v);
    if (!Valid(s)) {
      return std::unexpected(attrError(
          n, base::Sprintf("invalid window style %q (expected standard, immersive or frameless)", v)));
    }
    def.WindowStyle = std::move(s);
  } else if (n == "panel") {
    return setBool(n, v, def.NoPanel, /*invert=*/true);
  } else if (n == "widget") {
    return setBool(n, v, def.Widget);
  } else if (n == "notch") {
    return setBool(n, v, def.Notch);
  } else if (n == "keep-alive") {
    return setBool(n, v, def.KeepAlive);
  } else if (n == "pause-on-battery") {
    return setBool(n, v, def.PauseOnBattery);
  } else if (n == "hide-when-empty") {
    return setBool(n, v, def.HideWhenEmpty);
  } else if (n == "overlay") {
    return setBool(n, v, def.Overlay);
  }
  return {};
}

base::Status readRoot(XMLToken& root, DashboardDefinition& def) {
  std::erase_if(root.Attrs, [](const XMLAttr& a) {
    return !a.Name.Space.empty() ||
           std::find(kRootAttrs.begin(), kRootAttrs.end(), a.Name.Local) == kRootAttrs.end();
  });
  const std::string* refresh = nullptr;
  for (const XMLAttr& a : root.Attrs) {
    if (auto st = applyRootAttr(a, def, refresh); !st) return st;
  }
  if (def.ProtocolVersion != "0") {
    return std::unexpected(attrError("protocol-version",
                                     base::Sprintf("unsupported protocol version %q", def.ProtocolVersion)));
  }
  if (def.ID.empty()) return std::unexpected(attrError("id", "required attribute missing"));
  if (!validID(def.ID)) return std::unexpected(attrError("id", base::Sprintf("invalid dashboard id %q", def.ID)));
  if (refresh != nullptr && !refresh->empty()) {
    auto d = parseDuration(*refresh);
    if (!d) return std::unexpected(attrError("refresh", d.error().message()));
    if (d->count() < 0 || (d->count() > 0 && *d < std::chrono::seconds(1))) {
      return std::unexpected(attrError("refresh", "refresh must be zero or at least 1s"));
    }
    def.Refresh = *d;
  }
  return {};
}

}  // namespace

base::Result<DashboardDefinition> parse(std::string_view data) {
  xmlDecoder d(data);
  auto root = firstElement(d);
  if (!root) return std::unexpected(root.error());
  if (root->Name.Local != "quib" || !root->Name.Space.empty()) {
    return std::unexpected(
        newParseError("/", base::Sprintf("root element must be <quib>, got <%s>", root->Name.Local)));
  }
  DashboardDefinition def;
  if (auto st = readRoot(*root, def); !st) return std::unexpected(st.error());

  std::vector<std::string_view> seen;
  for (;;) {
    auto t = d.Token();
    if (!t) {
      if (base::Is(t.error(), ErrXMLEOF)) return std::unexpected(newParseError("quib", "unexpected EOF inside <quib>"));
      return std::unexpected(base::Errorf("quib: %w", t.error()));
    }
    switch (t->Kind) {
      case XMLTokenKind::kCharData:
        if (!trimSpace(t->Data).empty()) {
          return std::unexpected(newParseError("quib", base::Sprintf("unexpected text %q", textExcerpt(t->Data))));
        }
        break;
      case XMLTokenKind::kStartElement: {
        if (!t->Name.Space.empty()) {
          if (auto st = d.Skip(); !st) return std::unexpected(base::Errorf("quib: %w", st.error()));
          break;
        }
        const std::string& name = t->Name.Local;
        if (name == "locale") {
          if (auto st = parseMetadataLocale(d, *t, def.Locales); !st) return std::unexpected(st.error());
          break;
        }
        std::optional<std::string_view> block = blockName(name);
        if (!block) {
          if (auto st = d.Skip(); !st) return std::unexpected(base::Errorf("quib: %w", st.error()));
          break;
        }
        if (std::find(seen.begin(), seen.end(), *block) != seen.end()) {
          return std::unexpected(newParseError("quib/" + name, "duplicate block"));
        }
        seen.push_back(*block);
        if (auto st = parseBlock(d, *t, def); !st) return std::unexpected(st.error());
        break;
      }
      case XMLTokenKind::kEndElement:
        if (t->Name.Local == "quib" && t->Name.Space.empty()) {
          if (auto st = expectDocumentEnd(d); !st) return std::unexpected(st.error());
          return def;
        }
        return std::unexpected(newParseError("quib", base::Sprintf("unexpected </%s>", t->Name.Local)));
      default:
        break;
    }
  }
}

base::Result<DashboardDefinition> Parse(std::istream& r) {
  std::string data{std::istreambuf_iterator<char>(r), std::istreambuf_iterator<char>()};
  if (r.bad()) return std::unexpected(base::Errorf("quib: %w", base::New("read error")));
  auto def = parse(data);
  if (!def) return def;
  if (auto st = validateDeclarations(*def); !st) return std::unexpected(st.error());
  def->SourceCode = std::move(data);
  return def;
}

}  // namespace dorvel::quib
