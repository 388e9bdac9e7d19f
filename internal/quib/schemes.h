// URL schemes and file associations: the records of the url-schemes and file-associations
// blocks, the schemes and extensions no dashboard may claim, and the fingerprint that ties a
// user's approval of an association to the access and extensions approved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "internal/quib/actions.h"

namespace dorvel::quib {

struct DashboardDefinition;

// A URL scheme the dashboard asks to handle.
struct URLScheme {
  std::string Name;  // lower case, 2 to 32 characters
  std::string Title;
  std::vector<ActionLocale> Locales;

  std::string DisplayTitle(std::string_view lang) const;
};
BASE_DESCRIBE(URLScheme, BASE_FIELD(Name, "name"), BASE_FIELD(Title, "title"),
              BASE_FIELD(Locales, "-"))

// What the dashboard may do with files opened through an association: "read" or "read-write".
using FileAssociationAccess = TextType<struct FileAssociationAccessTag>;
BASE_DESCRIBE_STRING(FileAssociationAccess)

// File extensions the dashboard asks to open.
struct FileAssociation {
  std::string ID = {};
  std::string Title = {};
  std::vector<std::string> Extensions = {};  // 1 to 16, sorted, unique
  std::string MIMEType = {};                 // "type/subtype" in lower case, or empty
  FileAssociationAccess Access{"read"};
  std::vector<ActionLocale> Locales = {};

  std::string DisplayTitle(std::string_view lang) const;
  // Whether the dashboard may write opened files back.
  bool Writable() const;
  // 32 lower-case hex digits identifying the access and the set of extensions (nothing else):
  // an approval stored with it lapses when either changes.
  std::string Fingerprint() const;
};
BASE_DESCRIBE(FileAssociation, BASE_FIELD(ID, "id"), BASE_FIELD(Title, "title"),
              BASE_FIELD(Extensions, "extensions"), BASE_FIELD(MIMEType, "mimeType,omitempty"),
              BASE_FIELD(Access, "access"), BASE_FIELD(Locales, "-"))

// Whether scheme (trimmed, any case) is one no dashboard may register.
bool IsReservedURLScheme(std::string_view scheme);

// Whether ext (trimmed, one leading "." dropped, any case) may not be associated.
bool IsBlockedAssociationExtension(std::string_view ext);

}  // namespace dorvel::quib
