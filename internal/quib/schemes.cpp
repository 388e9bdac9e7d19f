// The url-schemes and file-associations blocks.
#include "internal/quib/schemes.h"

#include <algorithm>
#include <array>
#include <set>

#include "base/unicode.h"
#include "base/utf8.h"
#include "internal/quib/blocks_internal.h"
#include "internal/quib/media_type.h"
#include "internal/quib/quib.h"
#include "internal/quib/text.h"
#include "base/sha256.h"

namespace dorvel::quib {

namespace {

constexpr std::size_t kMaxSchemes = 8;
constexpr std::size_t kMaxAssociations = 8;
constexpr std::size_t kMaxAssociationExtensions = 16;

constexpr std::string_view kSchemePath = "url-schemes/scheme";
constexpr std::string_view kAssociationPath = "file-associations/association";

// Sorted, so that membership is a binary search.
constexpr std::array<std::string_view, 42> kReservedSchemes = {
    "about",     "afp",         "apple",       "arc",  "blob",  "brave",      "chrome",
    "data",      "dorvel",      "dorvelquib",  "edge", "file",  "firefox",    "ftp",
    "ftps",      "http",        "https",       "itms", "itmss", "javascript", "ldap",
    "ldaps",     "macappstore", "mailto",      "nfs",  "rdp",   "safari",     "scp",
    "search-ms", "sftp",        "shell",       "smb",  "sms",   "ssh",        "tel",
    "urn",       "vbscript",    "view-source", "vnc",  "ws",    "wss",        "x-apple",
};

constexpr std::array<std::string_view, 39> kBlockedExtensions = {
    "app",          "appimage", "bat",
    "cmd",          "com",      "command",
    "cpl",          "deb",      "desktop",
    "dll",          "dmg",      "drv",
    "dylib",        "exe",      "hta",
    "inf",          "kext",     "lnk",
    "mobileconfig", "mpkg",     "msi",
    "msp",          "msu",      "pif",
    "pkg",          "prefpane", "provisionprofile",
    "quib",         "reg",      "rpm",
    "scr",          "so",       "sys",
    "url",          "vbe",      "vbs",
    "workflow",     "wsf",      "wsh",
};

static_assert(std::is_sorted(kReservedSchemes.begin(), kReservedSchemes.end()));
static_assert(std::is_sorted(kBlockedExtensions.begin(), kBlockedExtensions.end()));

template <std::size_t N>
bool inSorted(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::binary_search(list.begin(), list.end(), s);
}

// Lower case by the simple Unicode mapping, so that a look-alike such as the Kelvin sign cannot
// slip a reserved name past the lists.
std::string lowerUnicode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto [r, w] = base::utf8::DecodeRune(s);
    if (r == base::utf8::kRuneError && w == 1) {
      out += s[0];
    } else {
      base::utf8::AppendRune(out, base::unicode::ToLower(r));
    }
    s.remove_prefix(w);
  }
  return out;
}

bool validSchemeName(std::string_view s) {
  if (s.size() < 2 || s.size() > 32 || s[0] < 'a' || s[0] > 'z') return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
  });
}

}  // namespace

bool IsReservedURLScheme(std::string_view scheme) {
  std::string s = lowerUnicode(trimSpace(scheme));
  return inSorted(kReservedSchemes, s) || s.starts_with("x-apple-") || s.starts_with("ms-");
}

bool IsBlockedAssociationExtension(std::string_view ext) {
  std::string_view t = trimSpace(ext);
  if (t.starts_with('.')) t.remove_prefix(1);
  return inSorted(kBlockedExtensions, lowerUnicode(t));
}

std::string URLScheme::DisplayTitle(std::string_view lang) const {
  return displayActionTitle(Locales, lang, Title);
}

std::string FileAssociation::DisplayTitle(std::string_view lang) const {
  return displayActionTitle(Locales, lang, Title);
}

bool FileAssociation::Writable() const { return Access == "read-write"; }

std::string FileAssociation::Fingerprint() const {
  std::vector<std::string> exts = Extensions;
  std::sort(exts.begin(), exts.end());
  exts.erase(std::unique(exts.begin(), exts.end()), exts.end());
  std::string input = Access.empty() ? "read" : Access.str();
  input += '\0';
  for (std::size_t i = 0; i < exts.size(); ++i) {
    if (i > 0) input += '\0';
    input += exts[i];
  }
  auto digest = base::Sha256(input);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < 16; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

base::Status parseURLSchemes(xmlDecoder& d, const XMLToken& child, DashboardDefinition& def) {
  if (child.Name.Local != "scheme") return d.Skip();
  constexpr std::string_view path = kSchemePath;
  URLScheme s;
  if (const std::string* v = attrValue(child, "name")) s.Name = lowerUnicode(trimSpace(*v));
  if (const std::string* v = attrValue(child, "title")) s.Title = trimSpace(*v);
  if (!validSchemeName(s.Name)) {
    return std::unexpected(actionError(
        path, "name", "expected a lowercase URL scheme of 2 to 32 characters (a-z, 0-9, +, -, .)"));
  }
  if (IsReservedURLScheme(s.Name)) {
    return std::unexpected(
        actionError(path, "name", "reserved URL scheme cannot be registered by a dashboard"));
  }
  if (s.Title.empty() || !validActionTitle(s.Title)) {
    return std::unexpected(
        actionError(path, "title", "expected a single-line title of up to 160 bytes"));
  }
  bool duplicate = std::any_of(def.URLSchemes.begin(), def.URLSchemes.end(),
                               [&](const URLScheme& o) { return o.Name == s.Name; });
  if (def.URLSchemes.size() >= kMaxSchemes || duplicate) {
    return std::unexpected(actionError(path, "declare up to 8 unique URL schemes"));
  }
  if (auto st = parseActionLocales(d, path, s.Locales); !st) return st;
  def.URLSchemes.push_back(std::move(s));
  return {};
}

namespace {

base::Status parseAssociation(xmlDecoder& d, const XMLToken& child, DashboardDefinition& def,
                              std::set<std::string>& claimed) {
  constexpr std::string_view path = kAssociationPath;
  XMLToken el = child;
  filterAttrs(el, {"id", "title", "access", "mime-type", "extensions"});
  FileAssociation a;
  std::vector<std::string> extensions;
  for (const XMLAttr& attr : el.Attrs) {
    const std::string& n = attr.Name.Local;
    if (n == "id") {
      a.ID = attr.Value;
    } else if (n == "title") {
      a.Title = trimSpace(attr.Value);
    } else if (n == "access") {
      FileAssociationAccess access(lowerUnicode(trimSpace(attr.Value)));
      if (access != "read" && access != "read-write") {
        return std::unexpected(actionError(path, n, "expected read or read-write"));
      }
      a.Access = std::move(access);
    } else if (n == "mime-type") {
      std::string_view v = trimSpace(attr.Value);
      if (v.empty()) {
        a.MIMEType.clear();
        continue;
      }
      auto mt = parseMediaType(v);
      if (!mt || mt->HasParams) {
        return std::unexpected(
            actionError(path, n, "expected a MIME type (type/subtype) without parameters"));
      }
      a.MIMEType = mt->Type + "/" + mt->Subtype;
    } else {
      extensions = splitFields(lowerUnicode(attr.Value));
    }
  }
  if (auto st = validateActionIDAndTitle(path, a.ID, a.Title); !st) return st;
  const std::string extPath = std::string(path) + "@extensions";
  if (extensions.empty() || extensions.size() > kMaxAssociationExtensions) {
    return std::unexpected(
        actionError(extPath, "declare 1 to 16 space-separated file extensions without a dot"));
  }
  for (const std::string& e : extensions) {
    if (!validExtension(e)) {
      return std::unexpected(actionError(
          extPath, "use explicit lowercase extensions without a dot; * is not allowed"));
    }
    if (IsBlockedAssociationExtension(e)) {
      return std::unexpected(
          actionError(extPath, "blocked system or executable extension cannot be associated"));
    }
  }
  std::sort(extensions.begin(), extensions.end());
  extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
  for (const std::string& e : extensions) {
    if (!claimed.insert(e).second) {
      return std::unexpected(
          actionError(extPath, "duplicate extension across associations in the same dashboard"));
    }
  }
  a.Extensions = std::move(extensions);
  bool duplicate = std::any_of(def.FileAssociations.begin(), def.FileAssociations.end(),
                               [&](const FileAssociation& o) { return o.ID == a.ID; });
  if (def.FileAssociations.size() >= kMaxAssociations || duplicate) {
    return std::unexpected(actionError(path, "declare up to 8 associations with unique IDs"));
  }
  if (auto st = parseActionLocales(d, path, a.Locales); !st) return st;
  def.FileAssociations.push_back(std::move(a));
  return {};
}

}  // namespace

base::Status parseFileAssociations(xmlDecoder& d, const XMLToken&, DashboardDefinition& def) {
  std::set<std::string> claimed;
  return eachChild(d, "file-associations",
                   [&](xmlDecoder& dd, const XMLToken& child) -> base::Status {
                     if (child.Name.Local != "association") return dd.Skip();
                     return parseAssociation(dd, child, def, claimed);
                   });
}

}  // namespace dorvel::quib
