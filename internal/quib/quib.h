// Dashboard definition files: Parse turns the bytes of a quib file into a DashboardDefinition or
// into an error that says where the file is wrong.
#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "internal/quib/actions.h"
#include "internal/quib/inputs.h"
#include "internal/quib/permissions.h"
#include "internal/quib/presentation.h"
#include "internal/quib/schemes.h"

namespace dorvel::quib {

// A rule violation in a definition file. Path says where ("quib@id", "quib/inputs",
// "docs/locale@lang"; may be empty), Message what is wrong.
struct ParseError {
  std::string Path;
  std::string Message;

  // Path + ": " + Message, or Message alone when Path is empty.
  std::string Error() const;
};

// A ParseError as an error value; base::As<ParseError> finds it through any wrapping.
base::Error newParseError(std::string path, std::string message);

// The workload class of a script: "standard" or "compute" (or empty when not declared).
using Workload = TextType<struct WorkloadTag>;

// One translation of a definition's title and description.
struct MetadataLocale {
  std::string Lang;  // canonical language tag
  std::string Title;
  std::string Description;
  friend bool operator==(const MetadataLocale&, const MetadataLocale&) = default;
};

// Metadata translations in document order, no two with the same Lang.
class MetadataLocales : public std::vector<MetadataLocale> {
 public:
  using std::vector<MetadataLocale>::vector;
  // The translation for the wanted locale, or an empty record when none fits.
  MetadataLocale Match(std::string_view wanted) const;
};

// One translation of the documentation.
struct DocsLocale {
  std::string Lang;  // canonical language tag
  std::string Text;
  friend bool operator==(const DocsLocale&, const DocsLocale&) = default;
};

class DocsLocales : public std::vector<DocsLocale> {
 public:
  using std::vector<DocsLocale>::vector;
  // The chosen translation's Text when not empty, else fallback.
  std::string Resolve(std::string_view wanted, std::string_view fallback) const;
};

// Metadata and presentation flags of a definition.
struct Definition {
  bool NoPanel = false;
  bool KeepAlive = false;
  bool PauseOnBattery = false;
  bool HideWhenEmpty = false;
  bool Overlay = false;
  bool Notch = false;
  bool Widget = false;
  std::vector<Placement> Placements{Placement("menubar")};
  dorvel::quib::WindowStyle WindowStyle{"standard"};
  dorvel::quib::OpenMode OpenMode{"flyout"};
  std::string Material = "glass";
  std::string ProtocolVersion;
  std::string Version;
  std::string MinAppVersion;
  std::string Icon;
  std::string Category = "other";
  std::string Docs;
  std::string Description;
  std::string License;
  std::string Homepage;
  std::string ID;
  std::string Title;
  std::chrono::nanoseconds Refresh{0};
  MetadataLocales Locales;
  dorvel::quib::DocsLocales DocsLocales;
  std::vector<InputDecl> Inputs;
  std::string SourceCode;  // the whole file as read

  bool HasPanel() const { return !NoPanel; }
  // The translated title for the wanted locale, else Title.
  std::string DisplayTitle(std::string_view wanted) const;
  // The translated description for the wanted locale, else Description.
  std::string DisplayDescription(std::string_view wanted) const;
  // Whether the definition runs on an application of app_version: the protocol version ("0"
  // when empty) and the minimum application version.
  base::Status CheckCompatibility(std::string_view app_version) const;

  // The input named exactly name, or nullopt.
  std::optional<InputDecl> InputField(std::string_view name) const;
  // The typed defaults of the inputs that have one (never a secret input's).
  InputValues DefaultInputs() const;
  // text with every input reference shown as "<" + the input's label (or the name of an
  // undeclared input) + ">".
  std::string DescribeInputReferences(std::string_view text, std::string_view language) const;
  // Checks values from outside: declared names, no secret input, values of the declared type.
  base::Status ValidateInputs(const InputValues& values) const;
};

// The full definition that Parse returns.
struct DashboardDefinition : Definition {
  std::vector<FileAction> FileActions;
  std::vector<ShareAction> ShareActions;
  std::vector<SelectionAction> SelectionActions;
  std::vector<URLScheme> URLSchemes;
  std::vector<FileAssociation> FileAssociations;
  dorvel::quib::Permissions Permissions;
  std::string Script;
  std::vector<std::string> APIs;
  dorvel::quib::Workload Workload;
};

// The largest definition file that callers reading one from outside accept (Parse itself reads
// whatever it is given): real definitions, worker script included, are well under a tenth of it.
inline constexpr std::size_t kMaxDefinitionSize = 4 << 20;

// Reads r to its end and parses the bytes. Rule violations are ParseError values (possibly
// wrapped with "quib: "); a read error is "quib: " around its cause.
base::Result<DashboardDefinition> Parse(std::istream& r);

// The structural reading of a file's bytes, without the declaration checks and SourceCode.
base::Result<DashboardDefinition> parse(std::string_view data);

// Whether id is usable as one file-name element, on Windows as well as here.
bool validID(std::string_view id);

// data with the root element's id attribute replaced by id="new_id" (escaped), every other byte
// kept. Fails with the token source's error, a ParseError at "quib@id" when new_id is not a valid
// id, or "quib: root ID not found".
base::Result<std::string> RewriteID(std::string_view data, std::string_view new_id);

// A duration in the grammar of the refresh attribute ("1h30m", "90s", "0"), in nanoseconds.
base::Result<std::chrono::nanoseconds> parseDuration(std::string_view s);

}  // namespace dorvel::quib
