#include "cmd/dorvelquib/check.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <sstream>
#include <vector>

#include "base/errorf.h"
#include "base/file.h"
#include "internal/quib/quib.h"

namespace dorvel::cmd {

namespace {

bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool identChar(char c) { return identStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// The identifiers and punctuation of a script, without white space, comments and literals.
std::vector<std::string_view> scriptTokens(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (s.substr(i, 2) == "//") {
      i = std::min(s.size(), s.find('\n', i));
    } else if (s.substr(i, 2) == "/*") {
      std::size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else if (c == '"' || c == '\'' || c == '`') {
      std::size_t j = i + 1;
      while (j < s.size() && s[j] != c) j += s[j] == '\\' ? 2 : 1;
      out.push_back("\"");
      i = j + 1;
    } else if (identStart(c)) {
      std::size_t j = i;
      while (j < s.size() && identChar(s[j])) ++j;
      out.push_back(s.substr(i, j - i));
      i = j;
    } else {
      out.push_back(s.substr(i, 1));
      ++i;
    }
  }
  return out;
}

bool builtinType(std::string_view t) {
  for (std::string_view b : {"string", "number", "boolean", "any", "unknown", "void", "never", "object", "bigint",
                             "Record", "Array", "Promise"}) {
    if (t == b) return true;
  }
  return false;
}

bool isIdent(std::string_view t) { return !t.empty() && identStart(t[0]); }

// Permissions count each HID, Bluetooth, network, DNS, credential and file entry, each capability
// flag that is set and a declared inbox.
std::size_t permissionCount(const quib::DashboardDefinition& d) {
  const quib::Permissions& p = d.Permissions;
  std::size_t n = p.HID.size() + p.Bluetooth.size() + p.Network.size() + p.DNS.size() +
                  p.Credentials.size() + p.Files.size();
  for (bool flag : {p.ProcessControl, p.StorageControl, p.KeyboardLock, p.HTTPIngress,
                    p.ClipboardWatch, p.SelectionText, p.Calendar, p.SystemMediaControl,
                    p.SystemMedia}) {
    n += flag ? 1 : 0;
  }
  return n + (p.Inbox.empty() ? 0 : 1);
}

std::size_t inputCount(const quib::DashboardDefinition& d) { return d.Inputs.size(); }

std::size_t actionCount(const quib::DashboardDefinition& d) {
  return d.FileActions.size() + d.ShareActions.size() + d.SelectionActions.size();
}

}  // namespace

std::string_view scriptKind(std::string_view source) {
  if (source.empty()) return "none";
  auto t = scriptTokens(source);
  auto at = [&](std::size_t i) { return i < t.size() ? t[i] : std::string_view(); };
  for (std::size_t i = 0; i < t.size(); ++i) {
    std::string_view prev = i > 0 ? t[i - 1] : ";";
    bool statement_start = prev == ";" || prev == "{" || prev == "}" || prev == "export" || prev == "declare";
    if (statement_start && (t[i] == "interface" || t[i] == "enum") && isIdent(at(i + 1))) return "typescript";
    if (statement_start && t[i] == "type" && isIdent(at(i + 1)) && (at(i + 2) == "=" || at(i + 2) == "<")) {
      return "typescript";
    }
    // A parameter annotation "(x: number" or ", x?: string", or a return type "): void".
    if ((prev == "(" || prev == ",") && isIdent(t[i])) {
      std::size_t j = at(i + 1) == "?" ? i + 2 : i + 1;
      if (at(j) == ":" && builtinType(at(j + 1))) return "typescript";
    }
    if (t[i] == ")" && at(i + 1) == ":" && builtinType(at(i + 2))) return "typescript";
    if (t[i] == "as" && isIdent(prev) && (builtinType(at(i + 1)) || at(i + 1) == "const")) return "typescript";
  }
  return "javascript";
}

int RunCheck(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) {
    err << "usage: dorvelquib check FILE.quib\n";
    return 2;
  }
  const std::string& path = args[0];
  auto data = base::ReadFile(path, quib::kMaxDefinitionSize);
  if (!data) {
    err << "dorvelquib: check: " << data.error().message() << '\n';
    return 1;
  }
  std::istringstream in(std::move(*data));
  auto def = quib::Parse(in);
  if (!def) {
    err << path << ": " << def.error().message() << '\n';
    return 1;
  }
  std::string locales;
  for (const auto& l : def->Locales) {
    if (!locales.empty()) locales += ',';
    locales += l.Lang;
  }
  out << path << ": "
      << base::Sprintf(
             "id=%q name=%q version=%q locales=%q script=%s permissions=%d inputs=%d actions=%d "
             "schemes=%d associations=%d\n",
             def->ID, def->Title, def->Version, locales, scriptKind(def->Script),
             permissionCount(*def), inputCount(*def), actionCount(*def), def->URLSchemes.size(),
             def->FileAssociations.size());
  return 0;
}

}  // namespace dorvel::cmd
