// The permissions block, the checks of permission values once the whole file is read, and the
// normalisation of DNS grants and credential entries that the runtime repeats.
#include "internal/quib/permissions.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "base/errorf.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "internal/bluetooth/uuid/uuid.h"
#include "internal/netsafe/ip.h"
#include "internal/netsafe/netsafe.h"
#include "internal/quib/blocks_internal.h"
#include "internal/quib/quib.h"
#include "internal/quib/text.h"
#include "internal/quib/xml_reader_internal.h"

namespace dorvel::quib {

using base::ascii::IsDigit;
using base::ascii::Lower;

namespace {

constexpr std::size_t kMaxDNS = 64;
constexpr std::size_t kMaxBluetooth = 16;
constexpr std::size_t kMaxCredentialBytes = 256;
constexpr std::string_view kUserNameAccount = "{{ user.name }}";
constexpr std::string_view kReservedServicePrefix = "quib.dorvel";

constexpr std::array<std::string_view, 41> kKnownAPIs = {
    "metrics",
    "notification",
    "screen",
    "match-media",
    "battery",
    "localStorage",
    "caches",
    "sqlite",
    "indexedDB",
    "crypto",
    "intl",
    "temporal",
    "sockets",
    "dns",
    "websocket",
    "auth",
    "clipboard",
    "share",
    "shell",
    "badge",
    "shortcut",
    "dialog",
    "app",
    "watch",
    "audio",
    "screenshot",
    "html",
    "image",
    "barcode",
    "ocr",
    "face",
    "bluetooth",
    "hid",
    "process-control",
    "storage-control",
    "keyboard-lock",
    "deadline",
    "clipboard-watch",
    "calendar",
    "desktop-capture",
    "background",
};

// The capability elements and the flag each sets.
struct Capability {
  std::string_view name;
  bool Permissions::*flag;
};
constexpr Capability kCapabilities[] = {
    {"process-control", &Permissions::ProcessControl},
    {"storage-control", &Permissions::StorageControl},
    {"keyboard-lock", &Permissions::KeyboardLock},
    {"http-ingress", &Permissions::HTTPIngress},
    {"clipboard-watch", &Permissions::ClipboardWatch},
    {"selection-text", &Permissions::SelectionText},
    {"calendar", &Permissions::Calendar},
    {"system-media-control", &Permissions::SystemMediaControl},
    {"system-media", &Permissions::SystemMedia},
};

base::Error parseError(std::string path, std::string message) {
  return newParseError(std::move(path), std::move(message));
}

std::unexpected<base::Error> fail(std::string path, std::string message) {
  return std::unexpected(parseError(std::move(path), std::move(message)));
}

int hexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decimal value, or hexadecimal after a lower-case "0x", from 0 to 65535.
std::optional<std::uint16_t> parseUint16(std::string_view v) {
  unsigned base = 10;
  if (v.size() > 1 && v.starts_with("0x")) {
    v.remove_prefix(2);
    base = 16;
  }
  if (v.empty()) return std::nullopt;
  unsigned acc = 0;
  for (char c : v) {
    int d = base == 16 ? hexValue(c) : (IsDigit(c) ? c - '0' : -1);
    if (d < 0) return std::nullopt;
    acc = acc * base + static_cast<unsigned>(d);
    if (acc > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(acc);
}

base::Status readNetwork(const XMLToken& el, Permissions& p) {
  NetworkPermission n;
  const std::string* origin = nullptr;
  for (const XMLAttr& a : el.Attrs) {
    if (a.Name.Local == "origin") {
      origin = &a.Value;
    } else {
      auto b = parseBoolAttr("permissions/network@" + a.Name.Local, a.Value);
      if (!b) return std::unexpected(b.error());
      (a.Name.Local == "allow-http" ? n.AllowHTTP : n.FromURL) = *b;
    }
  }
  if (origin == nullptr || origin->empty())
    return fail("permissions/network@origin", "required attribute missing");
  n.Origin = *origin;
  p.Network.push_back(std::move(n));
  return {};
}

base::Status readDNS(const XMLToken& el, Permissions& p) {
  const std::string* name = attrValue(el, "name");
  if (name == nullptr || name->empty())
    return fail("permissions/dns@name", "required attribute missing");
  if (p.DNS.size() >= kMaxDNS)
    return fail("permissions/dns", "at most 64 DNS permissions are allowed");
  const std::string* server = attrValue(el, "server");
  p.DNS.push_back(DNSPermission{*name, server != nullptr ? *server : std::string()});
  return {};
}

base::Status readHID(const XMLToken& el, Permissions& p) {
  HIDPermission h;
  bool vendor = false;
  bool product = false;
  for (const XMLAttr& a : el.Attrs) {
    const std::string path = "permissions/hid@" + a.Name.Local;
    if (a.Name.Local == "write") {
      auto b = parseBoolAttr(path, a.Value);
      if (!b) return std::unexpected(b.error());
      h.Write = *b;
      continue;
    }
    std::optional<std::uint16_t> v = parseUint16(a.Value);
    if (!v) return fail(path, "expected a decimal or 0x uint16");
    if (a.Name.Local == "vendor-id") {
      h.VendorID = *v;
      vendor = true;
    } else if (a.Name.Local == "product-id") {
      h.ProductID = *v;
      product = true;
    } else if (a.Name.Local == "usage-page") {
      h.UsagePage = *v;
    } else {
      h.Usage = *v;
    }
  }
  if (!vendor) return fail("permissions/hid@vendor-id", "required attribute missing");
  if (!product) return fail("permissions/hid@product-id", "required attribute missing");
  if (h.Usage && !h.UsagePage) return fail("permissions/hid@usage", "usage requires usage-page");
  // Write is not part of an entry's identity.
  for (const HIDPermission& e : p.HID) {
    if (e.VendorID == h.VendorID && e.ProductID == h.ProductID && e.UsagePage == h.UsagePage &&
        e.Usage == h.Usage) {
      return fail("permissions/hid", "duplicate HID permission");
    }
  }
  p.HID.push_back(h);
  return {};
}

base::Status readFile(const XMLToken& el, Permissions& p) {
  const std::string* path = attrValue(el, "path");
  if (path == nullptr || path->empty())
    return fail("permissions/file@path", "required attribute missing");
  p.Files.push_back(*path);
  return {};
}

base::Status readInbox(const XMLToken& el, Permissions& p) {
  const std::string* access = attrValue(el, "access");
  if (!p.Inbox.empty() || access == nullptr || (*access != "read" && *access != "manage")) {
    return fail("permissions/inbox", "declare one inbox with access read or manage");
  }
  p.Inbox = *access;
  return {};
}

base::Status readBluetooth(const XMLToken& el, Permissions& p) {
  bool write = false;
  if (const std::string* w = attrValue(el, "write")) {
    auto b = parseBoolAttr("permissions/bluetooth@write", *w);
    if (!b) return std::unexpected(b.error());
    write = *b;
  }
  const std::string* service = attrValue(el, "service");
  auto uuid = bluetooth::uuid::Normalize(service != nullptr ? *service : std::string_view());
  if (!uuid) return fail("permissions/bluetooth@service", uuid.error().message());
  if (p.Bluetooth.size() >= kMaxBluetooth) {
    return fail("permissions/bluetooth", "at most 16 Bluetooth services are allowed");
  }
  p.Bluetooth.push_back(BluetoothPermission{std::move(*uuid), write});
  return {};
}

base::Status readCredential(const XMLToken& el, Permissions& p) {
  const std::string* service = attrValue(el, "service");
  const std::string* account = attrValue(el, "account");
  CredentialPermission c{service != nullptr ? *service : std::string(),
                         account != nullptr ? *account : std::string()};
  if (auto st = ValidateCredentialPermission(c.Service, c.Account); !st) {
    return fail("permissions/credential", st.error().message());
  }
  p.Credentials.push_back(std::move(c));
  return {};
}

// Reads one known child of the block, its attributes filtered to those the element reads;
// false in handled when the name is not one.
base::Status readEntry(XMLToken& el, Permissions& p, bool& handled) {
  handled = true;
  const std::string n = el.Name.Local;
  if (n == "network") {
    filterAttrs(el, {"origin", "allow-http", "from-url"});
    return readNetwork(el, p);
  }
  if (n == "dns") {
    filterAttrs(el, {"name", "server"});
    return readDNS(el, p);
  }
  if (n == "hid") {
    filterAttrs(el, {"vendor-id", "product-id", "usage-page", "usage", "write"});
    return readHID(el, p);
  }
  if (n == "file") {
    filterAttrs(el, {"path"});
    return readFile(el, p);
  }
  if (n == "inbox") {
    filterAttrs(el, {"access"});
    return readInbox(el, p);
  }
  if (n == "bluetooth") {
    filterAttrs(el, {"service", "write"});
    return readBluetooth(el, p);
  }
  if (n == "credential") {
    filterAttrs(el, {"service", "account"});
    return readCredential(el, p);
  }
  for (const Capability& c : kCapabilities) {
    if (c.name == n) {
      if (p.*c.flag) return fail("permissions/" + n, "duplicate permission");
      p.*c.flag = true;
      return {};
    }
  }
  handled = false;
  return {};
}

bool validCredentialPart(std::string_view s) {
  return !trimSpace(s).empty() && s.size() <= kMaxCredentialBytes &&
         s.find('\0') == std::string_view::npos;
}

// Whether service begins with the application's own prefix in any letter case. Both the lower-
// and the upper-case mapping are compared, since a store that compares names without regard to
// case may use either (and "ı" only meets "i" through the upper case).
bool reservedService(std::string_view service) {
  std::string lower;
  std::string upper;
  std::string_view s = service;
  const std::size_t n = kReservedServicePrefix.size();
  while (!s.empty() && (lower.size() < n || upper.size() < n)) {
    base::utf8::Decoded d = base::utf8::DecodeRune(s);
    base::utf8::AppendRune(lower, base::unicode::ToLower(d.rune));
    base::utf8::AppendRune(upper, base::unicode::ToUpper(d.rune));
    s.remove_prefix(d.width);
  }
  std::string upper_prefix(kReservedServicePrefix);
  for (char& c : upper_prefix) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return lower.starts_with(kReservedServicePrefix) || upper.starts_with(upper_prefix);
}

bool hasBraces(std::string_view s) {
  return s.find("{{") != std::string_view::npos || s.find("}}") != std::string_view::npos;
}

base::Error plain(std::string_view message) { return base::New(std::string(message)); }

}  // namespace

base::Status parsePermissions(xmlDecoder& d, const XMLToken&, DashboardDefinition& def) {
  Permissions p;
  auto st =
      eachChild(d, "permissions", [&p](xmlDecoder& dd, const XMLToken& child) -> base::Status {
        XMLToken el = child;
        bool handled = false;
        if (auto r = readEntry(el, p, handled); !r) return r;
        if (!handled) return dd.Skip();
        return expectEmpty(dd, el);
      });
  if (!st) return st;
  def.Permissions = std::move(p);
  return {};
}

base::Status ValidateCredentialPermission(std::string_view service, std::string_view account) {
  if (!validCredentialPart(service) || !validCredentialPart(account)) {
    return std::unexpected(plain(
        "credential service and account must be nonempty, at most 256 bytes, and contain no NUL"));
  }
  if (reservedService(service) || service.find_first_of("/\\") != std::string_view::npos) {
    return std::unexpected(plain("credential service is reserved or contains a path separator"));
  }
  if (hasBraces(service) || (hasBraces(account) && account != kUserNameAccount)) {
    return std::unexpected(
        plain("credential templates only support the exact account {{ user.name }}"));
  }
  return {};
}

base::Result<std::string> NormalizeDNSName(std::string_view name) {
  if (auto addr = netsafe::ParseAddr(name); addr && addr->Zone().empty())
    return addr->Unmap().String();
  std::string out(name);
  if (!out.empty() && out.back() == '.') out.pop_back();
  // Numeric forms that resolvers and URL parsers read as an IPv4 address ("127.1", "2130706433",
  // "0x7f.1", "010.0.0.1", also with a trailing dot) stand for that address, not for a name.
  if (auto addr = netsafe::ParseNumericIPv4(out)) return addr->String();
  for (char& c : out) c = Lower(c);
  if (out.empty() || out.size() > 253) return std::unexpected(plain("invalid DNS name"));
  std::string_view rest = out;
  for (;;) {
    std::size_t dot = rest.find('.');
    std::string_view label = rest.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return std::unexpected(plain("invalid DNS label"));
    }
    for (char c : label) {
      if (!((c >= 'a' && c <= 'z') || IsDigit(c) || c == '-' || c == '_')) {
        return std::unexpected(plain("DNS names must use ASCII labels without wildcards"));
      }
    }
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return out;
}

base::Result<std::string> normalizeDNSServer(std::string_view server) {
  if (server.empty()) return std::string();
  auto ap = netsafe::ParseAddrPort(server);
  if (!ap || ap->port == 0 || !netsafe::IsUnicastIP(ap->addr)) {
    return std::unexpected(plain("DNS server must be a unicast IP:port or [IPv6]:port"));
  }
  return netsafe::AddrPort{ap->addr.Unmap(), ap->port}.String();
}

base::Status ValidateDNSPermission(std::string_view name, std::string_view server) {
  if (name.find("{{") == std::string_view::npos) {
    if (auto n = NormalizeDNSName(name); !n) return std::unexpected(n.error());
  }
  if (server.find("{{") == std::string_view::npos) {
    if (auto s = normalizeDNSServer(server); !s) return std::unexpected(s.error());
  }
  return {};
}

base::Result<std::pair<std::string, std::string>> NormalizeDNSPermission(std::string_view name,
                                                                         std::string_view server) {
  auto n = NormalizeDNSName(name);
  if (!n) return std::unexpected(n.error());
  auto s = normalizeDNSServer(server);
  if (!s) return std::unexpected(s.error());
  return std::pair{std::move(*n), std::move(*s)};
}

std::string ExpandInputRefs(std::string_view value, const InputValues& values) {
  std::string out;
  std::size_t done = 0;
  bool unfilled = false;
  forEachInputRef(value, [&](std::string_view ref, std::string_view name) {
    if (unfilled) return;
    auto it = values.find(name);
    if (it == values.end() || !it->second.is_string() || it->second.as_string().empty()) {
      unfilled = true;
      return;
    }
    out.append(value.substr(done, static_cast<std::size_t>(ref.data() - value.data()) - done));
    out += it->second.as_string();
    done = static_cast<std::size_t>(ref.data() + ref.size() - value.data());
  });
  if (unfilled) return {};
  out.append(value.substr(done));
  return out;
}

base::Status validatePermissionTemplate(const DashboardDefinition& def, std::string_view path,
                                        std::string_view value) {
  std::string rest;
  std::vector<std::string_view> names;
  std::size_t done = 0;
  forEachInputRef(value, [&](std::string_view ref, std::string_view name) {
    rest.append(value.substr(done, static_cast<std::size_t>(ref.data() - value.data()) - done));
    done = static_cast<std::size_t>(ref.data() + ref.size() - value.data());
    names.push_back(name);
  });
  rest.append(value.substr(done));
  if (hasBraces(rest)) return fail(std::string(path), "invalid input template");
  for (std::string_view name : names) {
    auto it = std::find_if(def.Inputs.begin(), def.Inputs.end(),
                           [&](const InputDecl& i) { return i.Name == name; });
    if (it == def.Inputs.end())
      return fail(std::string(path), base::Sprintf("undeclared input %q", name));
    if (it->Type != "string" && it->Type != "file" && it->Type != "select") {
      return fail(
          std::string(path),
          base::Sprintf("input %q must be string, file or select in permission templates", name));
    }
  }
  return {};
}

base::Status validateDeclarations(DashboardDefinition& def) {
  std::erase_if(def.APIs, [](const std::string& api) {
    return api != "all" && std::find(kKnownAPIs.begin(), kKnownAPIs.end(), api) == kKnownAPIs.end();
  });
  const Permissions& p = def.Permissions;
  for (const NetworkPermission& n : p.Network) {
    if (auto st = validatePermissionTemplate(def, "permissions/network@origin", n.Origin); !st)
      return st;
  }
  for (const DNSPermission& e : p.DNS) {
    if (auto st = validatePermissionTemplate(def, "permissions/dns@name", e.Name); !st) return st;
    if (auto st = validatePermissionTemplate(def, "permissions/dns@server", e.Server); !st)
      return st;
    if (auto st = ValidateDNSPermission(e.Name, e.Server); !st)
      return fail("permissions/dns", st.error().message());
  }
  for (const std::string& f : p.Files) {
    if (auto st = validatePermissionTemplate(def, "permissions/file@path", f); !st) return st;
  }
  return {};
}

}  // namespace dorvel::quib
