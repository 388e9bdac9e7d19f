// The file-actions, share-actions and selection-actions blocks and the rules every action, URL
// scheme and file association shares.
#include "internal/quib/actions.h"

#include <algorithm>
#include <charconv>

#include "base/ascii.h"
#include "base/errorf.h"
#include "internal/quib/blocks_internal.h"
#include "internal/quib/metadata.h"
#include "internal/quib/quib.h"
#include "internal/quib/text.h"

namespace dorvel::quib {

namespace {

constexpr std::size_t kMaxTitleBytes = 160;
constexpr std::size_t kMaxExtensions = 32;
constexpr std::int64_t kMaxItems = 256;
constexpr std::size_t kMaxFileActions = 16;
constexpr std::size_t kMaxShareActions = 16;
constexpr std::size_t kMaxSelectionActions = 8;
constexpr std::size_t kMaxIconBytes = 128;
constexpr std::int64_t kMaxSelectionLength = 65536;
constexpr std::size_t kMaxPatternBytes = 256;

constexpr std::string_view kFileActionPath = "file-actions/action";
constexpr std::string_view kShareActionPath = "share-actions/action";
constexpr std::string_view kSelectionActionPath = "selection-actions/action";

bool isLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool singleLine(std::string_view s) { return s.find_first_of("\r\n\t") == std::string_view::npos; }

// A decimal integer with an optional sign, as the count and length attributes are written.
std::optional<std::int64_t> parseInt(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
  std::uint64_t mag = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), mag);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr std::uint64_t kMaxPos = static_cast<std::uint64_t>(INT64_MAX);
  if (mag > kMaxPos + (neg ? 1 : 0)) return std::nullopt;
  if (neg) return mag == kMaxPos + 1 ? INT64_MIN : -static_cast<std::int64_t>(mag);
  return static_cast<std::int64_t>(mag);
}

base::Status readInt(std::string_view path, const XMLAttr& a, std::int64_t& out) {
  auto v = parseInt(a.Value);
  if (!v) return std::unexpected(actionError(path, a.Name.Local, "invalid value"));
  out = *v;
  return {};
}

template <typename A>
bool hasID(const std::vector<A>& list, std::string_view id) {
  return std::any_of(list.begin(), list.end(), [&](const A& a) { return a.ID == id; });
}

template <typename T>
void sortUnique(std::vector<T>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

bool isAction(const XMLToken& child) { return child.Name.Local == "action"; }

}  // namespace

base::Error actionError(std::string_view path, std::string message) {
  return newParseError(std::string(path), std::move(message));
}

base::Error actionError(std::string_view path, std::string_view attr, std::string message) {
  return newParseError(std::string(path) + "@" + std::string(attr), std::move(message));
}

bool Valid(const ShareActionType& t) {
  for (std::string_view v : {"text", "url", "html", "markdown", "image", "file"}) {
    if (t == v) return true;
  }
  return false;
}

bool Valid(const SelectionActionMatch& m) {
  for (std::string_view v : {"any", "word", "url", "email", "code"}) {
    if (m == v) return true;
  }
  return false;
}

bool Valid(const SelectionActionPresent& p) { return p == "popover" || p == "none"; }

bool validActionID(std::string_view id) {
  if (id.empty() || id.size() > 64 || id[0] < 'a' || id[0] > 'z') return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return isLowerAlnum(c) || c == '-'; });
}

bool validActionTitle(std::string_view title) {
  return title.size() <= kMaxTitleBytes && singleLine(title);
}

bool validExtension(std::string_view ext) {
  if (ext.empty() || ext.size() > 32 || !isLowerAlnum(ext[0])) return false;
  return std::all_of(ext.begin(), ext.end(),
                     [](char c) { return isLowerAlnum(c) || c == '_' || c == '+' || c == '-'; });
}

base::Status validateActionIDAndTitle(std::string_view path, std::string_view id,
                                      std::string_view title) {
  if (validActionID(id) && !title.empty() && validActionTitle(title)) return {};
  return std::unexpected(
      actionError(path, "an action requires a slug ID and a single-line title of up to 160 bytes"));
}

base::Result<std::vector<std::string>> normalizeActionExtensions(
    std::string_view path, std::vector<std::string> extensions) {
  if (extensions.size() > kMaxExtensions)
    return std::unexpected(actionError(path, "declare up to 32 file extensions"));
  for (const std::string& e : extensions) {
    bool ok = e == "*" ? extensions.size() == 1 : validExtension(e);
    if (!ok) {
      return std::unexpected(actionError(
          path, "use space-separated extensions without a dot, or * for all regular files"));
    }
  }
  sortUnique(extensions);
  return extensions;
}

std::string displayActionTitle(const std::vector<ActionLocale>& locales, std::string_view lang,
                               std::string_view title) {
  ActionLocale l = matchLocale(locales, lang,
                               [](const ActionLocale& a) -> const std::string& { return a.Lang; });
  return l.Title.empty() ? std::string(title) : l.Title;
}

std::string FileAction::DisplayTitle(std::string_view lang) const {
  return displayActionTitle(Locales, lang, Title);
}
std::string ShareAction::DisplayTitle(std::string_view lang) const {
  return displayActionTitle(Locales, lang, Title);
}
std::string SelectionAction::DisplayTitle(std::string_view lang) const {
  return displayActionTitle(Locales, lang, Title);
}

base::Status parseActionLocales(xmlDecoder& d, std::string_view path,
                                std::vector<ActionLocale>& list) {
  const std::string localePath = std::string(path) + "/locale";
  return eachChild(d, path, [&](xmlDecoder& dd, const XMLToken& child) -> base::Status {
    if (child.Name.Local != "locale") return dd.Skip();
    auto lang = localeLang(child, localePath);
    if (!lang) return std::unexpected(lang.error());
    bool duplicate = std::any_of(list.begin(), list.end(),
                                 [&](const ActionLocale& l) { return l.Lang == *lang; });
    if (duplicate)
      return std::unexpected(
          actionError(localePath, "lang", base::Sprintf("duplicate locale %q", *lang)));
    ActionLocale entry{std::move(*lang), {}};
    if (const std::string* t = attrValue(child, "title")) entry.Title = trimSpace(*t);
    if (!validActionTitle(entry.Title)) {
      return std::unexpected(
          actionError(localePath, "title", "expected a single-line title of up to 160 bytes"));
    }
    if (auto st = expectEmpty(dd, child); !st) return st;
    list.push_back(std::move(entry));
    return {};
  });
}

namespace {

// The attributes file and share actions have in common; false when a is not one of them.
template <typename A>
bool commonAttr(std::string_view path, const XMLAttr& attr, A& a,
                std::vector<std::string>& extensions, base::Status& st) {
  const std::string& n = attr.Name.Local;
  if (n == "id") {
    a.ID = attr.Value;
  } else if (n == "title") {
    a.Title = trimSpace(attr.Value);
  } else if (n == "extensions") {
    extensions = splitFields(base::ascii::Lower(attr.Value));
  } else if (n == "min" || n == "max") {
    st = readInt(path, attr, n == "min" ? a.Min : a.Max);
  } else {
    return false;
  }
  return true;
}

template <typename A>
base::Status checkIDTitleAndCounts(std::string_view path, const A& a) {
  if (auto st = validateActionIDAndTitle(path, a.ID, a.Title); !st) return st;
  if (a.Min < 1 || a.Min > a.Max || a.Max > kMaxItems) {
    return std::unexpected(
        actionError(path, base::Sprintf("expected 1 <= min <= max <= %d", kMaxItems)));
  }
  return {};
}

// The last steps of every action: the per-file limit with unique IDs, the translated titles, and
// the append.
template <typename A>
base::Status appendAction(xmlDecoder& d, std::string_view path, A a, std::vector<A>& list,
                          std::size_t max, std::string_view limitMessage) {
  if (list.size() >= max || hasID(list, a.ID))
    return std::unexpected(actionError(path, std::string(limitMessage)));
  if (auto st = parseActionLocales(d, path, a.Locales); !st) return st;
  list.push_back(std::move(a));
  return {};
}

}  // namespace

base::Status parseFileActions(xmlDecoder& d, const XMLToken& child, DashboardDefinition& def) {
  if (!isAction(child)) return d.Skip();
  constexpr std::string_view path = kFileActionPath;
  XMLToken el = child;
  filterAttrs(el, {"id", "title", "menu", "directory", "extensions", "min", "max"});
  FileAction a;
  std::vector<std::string> extensions;
  for (const XMLAttr& attr : el.Attrs) {
    const std::string& n = attr.Name.Local;
    base::Status st;
    if (commonAttr(path, attr, a, extensions, st)) {
      if (!st) return st;
    } else if (n == "menu") {
      if (attr.Value != "submenu" && attr.Value != "top-level") {
        return std::unexpected(actionError(path, n, "expected submenu or top-level"));
      }
      a.Menu = FileActionMenu(attr.Value);
    } else if (attr.Value == "true" || attr.Value == "false") {  // directory
      a.Directory = attr.Value == "true";
    } else {
      return std::unexpected(actionError(path, n, "invalid value"));
    }
  }
  if (auto st = checkIDTitleAndCounts(path, a); !st) return st;
  if ((!a.Directory && extensions.empty()) || extensions.size() > kMaxExtensions) {
    return std::unexpected(
        actionError(path, "declare up to 32 file extensions, directory access, or both"));
  }
  auto ext = normalizeActionExtensions(std::string(path) + "@extensions", std::move(extensions));
  if (!ext) return std::unexpected(ext.error());
  a.Extensions = std::move(*ext);
  return appendAction(d, path, std::move(a), def.FileActions, kMaxFileActions,
                      "declare up to 16 actions with unique IDs");
}

base::Status parseShareActions(xmlDecoder& d, const XMLToken& child, DashboardDefinition& def) {
  if (!isAction(child)) return d.Skip();
  constexpr std::string_view path = kShareActionPath;
  XMLToken el = child;
  filterAttrs(el, {"id", "title", "types", "extensions", "min", "max"});
  ShareAction a;
  std::vector<std::string> extensions;
  for (const XMLAttr& attr : el.Attrs) {
    base::Status st;
    if (commonAttr(path, attr, a, extensions, st)) {
      if (!st) return st;
      continue;
    }
    a.Types.clear();  // types
    for (std::string& t : splitFields(base::ascii::Lower(attr.Value))) {
      ShareActionType type(std::move(t));
      if (!Valid(type)) {
        return std::unexpected(actionError(
            path, attr.Name.Local,
            "expected space-separated subset of text, url, html, markdown, image, file"));
      }
      a.Types.push_back(std::move(type));
    }
  }
  if (auto st = checkIDTitleAndCounts(path, a); !st) return st;
  if (a.Types.empty())
    return std::unexpected(actionError(path, "types", "declare at least one share content type"));
  sortUnique(a.Types);
  auto ext = normalizeActionExtensions(std::string(path) + "@extensions", std::move(extensions));
  if (!ext) return std::unexpected(ext.error());
  a.Extensions = std::move(*ext);
  return appendAction(d, path, std::move(a), def.ShareActions, kMaxShareActions,
                      "declare up to 16 actions with unique IDs");
}

base::Status parseSelectionActions(xmlDecoder& d, const XMLToken& child, DashboardDefinition& def) {
  if (!isAction(child)) return d.Skip();
  constexpr std::string_view path = kSelectionActionPath;
  XMLToken el = child;
  filterAttrs(el,
              {"id", "icon", "match", "title", "pattern", "present", "min-length", "max-length"});
  SelectionAction a;
  for (const XMLAttr& attr : el.Attrs) {
    const std::string& n = attr.Name.Local;
    if (n == "id") {
      a.ID = attr.Value;
    } else if (n == "icon") {
      a.Icon = trimSpace(attr.Value);
    } else if (n == "match") {
      SelectionActionMatch m(base::ascii::Lower(trimSpace(attr.Value)));
      if (!Valid(m))
        return std::unexpected(actionError(path, n, "expected any, word, url, email, or code"));
      a.Match = std::move(m);
    } else if (n == "title") {
      a.Title = trimSpace(attr.Value);
    } else if (n == "pattern") {
      a.Pattern = attr.Value;
    } else if (n == "present") {
      SelectionActionPresent p(base::ascii::Lower(trimSpace(attr.Value)));
      if (!Valid(p)) return std::unexpected(actionError(path, n, "expected popover or none"));
      a.Present = std::move(p);
    } else if (auto st = readInt(path, attr, n == "min-length" ? a.MinLength : a.MaxLength); !st) {
      return st;
    }
  }
  if (auto st = validateActionIDAndTitle(path, a.ID, a.Title); !st) return st;
  if (a.Icon.size() > kMaxIconBytes || !singleLine(a.Icon)) {
    return std::unexpected(
        actionError(path, "icon", "icon must be a single-line name up to 128 bytes"));
  }
  if (a.MinLength < 1 || a.MinLength > a.MaxLength || a.MaxLength > kMaxSelectionLength) {
    return std::unexpected(actionError(path, "expected 1 <= min-length <= max-length <= 65536"));
  }
  if (a.Pattern.size() > kMaxPatternBytes) {
    return std::unexpected(actionError(path, "pattern", "pattern must be at most 256 bytes"));
  }
  if (!a.Pattern.empty()) {
    auto re = Regexp::Compile(a.Pattern);
    if (!re)
      return std::unexpected(
          actionError(path, "pattern", "invalid regular expression: " + re.error().message()));
    a.Compiled = std::move(*re);
  }
  return appendAction(d, path, std::move(a), def.SelectionActions, kMaxSelectionActions,
                      "declare up to 8 actions with unique IDs");
}

}  // namespace dorvel::quib
