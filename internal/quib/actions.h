// File, share and selection actions: the records of the file-actions, share-actions and
// selection-actions blocks, the rules they share with URL schemes and file associations (slug
// ids, single-line titles, translated titles, extension lists), and the test of selected text
// against a selection action.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/type_desc.h"
#include "internal/quib/presentation.h"
#include "internal/quib/regexp.h"

namespace dorvel::quib {

struct DashboardDefinition;

// A translated title of an action, URL scheme or file association.
struct ActionLocale {
  std::string Lang;   // canonical language tag
  std::string Title;  // trimmed, possibly empty
  friend bool operator==(const ActionLocale&, const ActionLocale&) = default;
};
BASE_DESCRIBE(ActionLocale, BASE_FIELD(Lang), BASE_FIELD(Title))

// Where Explorer's context menu shows a file action: "submenu" or "top-level".
using FileActionMenu = TextType<struct FileActionMenuTag>;
// A content type a share action accepts: "text", "url", "html", "markdown", "image" or "file".
using ShareActionType = TextType<struct ShareActionTypeTag>;
// The kind of selected text: "any", "word", "url", "email" or "code".
using SelectionActionMatch = TextType<struct SelectionActionMatchTag>;
// What a selection action opens: "popover" or "none".
using SelectionActionPresent = TextType<struct SelectionActionPresentTag>;

BASE_DESCRIBE_STRING(FileActionMenu)
BASE_DESCRIBE_STRING(ShareActionType)
BASE_DESCRIBE_STRING(SelectionActionMatch)
BASE_DESCRIBE_STRING(SelectionActionPresent)

bool Valid(const ShareActionType& t);
bool Valid(const SelectionActionMatch& m);
bool Valid(const SelectionActionPresent& p);

// An entry of Explorer's context menu for matching files or folders.
struct FileAction {
  std::string ID;
  std::string Title;
  FileActionMenu Menu{"submenu"};
  std::vector<std::string> Extensions;  // sorted, unique; or the single entry "*"
  bool Directory = false;
  std::int64_t Min = 1;
  std::int64_t Max = 1;
  std::vector<ActionLocale> Locales;

  std::string DisplayTitle(std::string_view lang) const;
};
// The JSON keys are those of the file-action catalogue; translations are not written.
BASE_DESCRIBE(FileAction, BASE_FIELD(ID, "id"), BASE_FIELD(Title, "title"),
              BASE_FIELD(Menu, "menu,omitempty"), BASE_FIELD(Extensions, "extensions,omitempty"),
              BASE_FIELD(Directory, "directory,omitempty"), BASE_FIELD(Min, "min"),
              BASE_FIELD(Max, "max"), BASE_FIELD(Locales, "-"))

// An entry of the share sheet for matching shared content.
struct ShareAction {
  std::string ID;
  std::string Title;
  std::vector<ShareActionType> Types;   // sorted, unique, at least one
  std::vector<std::string> Extensions;  // empty: no restriction
  std::int64_t Min = 1;
  std::int64_t Max = 1;
  std::vector<ActionLocale> Locales;

  std::string DisplayTitle(std::string_view lang) const;
};
// The JSON keys are those of the share-action catalogue; translations are not written.
BASE_DESCRIBE(ShareAction, BASE_FIELD(ID, "id"), BASE_FIELD(Title, "title"),
              BASE_FIELD(Types, "types"), BASE_FIELD(Extensions, "extensions,omitempty"),
              BASE_FIELD(Min, "min"), BASE_FIELD(Max, "max"), BASE_FIELD(Locales, "-"))

// An entry of the selection bar for selected text that fits it.
struct SelectionAction {
  std::string ID;
  std::string Title;
  std::string Icon;
  std::int64_t MinLength = 1;
  std::int64_t MaxLength = 4000;
  SelectionActionMatch Match{"any"};
  std::string Pattern;
  SelectionActionPresent Present{"popover"};
  std::vector<ActionLocale> Locales;
  // Pattern compiled once while parsing; shared read-only by every copy of the action. Absent
  // when Pattern is empty or the action was built some other way (Matches then compiles).
  std::shared_ptr<const Regexp> Compiled;

  std::string DisplayTitle(std::string_view lang) const;
  // Whether the selected text fits the action's length bounds, kind and pattern.
  bool Matches(std::string_view selected) const;
};
// Neither the translations nor the compiled pattern are written as JSON.
BASE_DESCRIBE(SelectionAction, BASE_FIELD(ID, "id"), BASE_FIELD(Title, "title"),
              BASE_FIELD(Icon, "icon,omitempty"), BASE_FIELD(MinLength, "min_length"),
              BASE_FIELD(MaxLength, "max_length"), BASE_FIELD(Match, "match"),
              BASE_FIELD(Pattern, "pattern,omitempty"), BASE_FIELD(Present, "present"),
              BASE_FIELD(Locales, "-"))

base::Status validateActionIDAndTitle(std::string_view path, std::string_view id,
                                      std::string_view title);
bool validActionTitle(std::string_view title);
// Whether id is a slug: a lower-case letter, then up to 63 of a-z, 0-9 and "-".
bool validActionID(std::string_view id);
// Whether ext is 1 to 32 characters: a-z or 0-9 first, then a-z, 0-9, "_", "+" or "-".
bool validExtension(std::string_view ext);

// Checks an extension list (already lower-cased and split) and returns it sorted and unique.
base::Result<std::vector<std::string>> normalizeActionExtensions(
    std::string_view path, std::vector<std::string> extensions);

// A ParseError at path, or at path + "@" + attr.
base::Error actionError(std::string_view path, std::string message);
base::Error actionError(std::string_view path, std::string_view attr, std::string message);

// The translated title for lang when there is a non-empty one, else title.
std::string displayActionTitle(const std::vector<ActionLocale>& locales, std::string_view lang,
                               std::string_view title);

}  // namespace dorvel::quib
