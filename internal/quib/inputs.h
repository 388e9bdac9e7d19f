// Input declarations: the settings a user fills in for an installed dashboard, their typed
// defaults and translations, and the checks that values from the input form, the local API, the
// store or a registry update go through.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/dynamic.h"
#include "base/error.h"
#include "internal/quib/presentation.h"

namespace dorvel::quib {

struct DashboardDefinition;

// One of "string", "number", "integer", "bool", "select", "file", "secret", "shortcut".
using InputType = TextType<struct InputTypeTag>;

// Input values by input name. A null value stands for an absent one.
using InputValues = std::map<std::string, base::Dynamic, std::less<>>;

// One translation of an input's (or, with only Lang and Label, an option's) texts.
struct InputLocale {
  std::string Lang;  // canonical language tag
  std::string Label;
  std::string Help;
  std::string Placeholder;
  friend bool operator==(const InputLocale&, const InputLocale&) = default;
};

// One choice of a select input.
struct InputOption {
  std::string Value;  // non-empty, unique within the input
  std::string Label;  // the value when the file gives none
  std::vector<InputLocale> Locales;
  friend bool operator==(const InputOption&, const InputOption&) = default;
};

struct InputDecl {
  std::string Name;
  InputType Type;
  bool Required = false;
  // The typed default: a double for number, an int64 for integer, a bool for bool, the text
  // for string, select, file and shortcut. Never set for secret.
  std::optional<base::Dynamic> Default;
  std::string Label;
  std::string Help;
  std::string Placeholder;
  std::vector<InputOption> Options;  // select inputs only
  std::vector<InputLocale> Locales;

  // The translation's label for language, else Label, else Name.
  std::string DisplayLabel(std::string_view language) const;
  // A copy with the label, help, placeholder and option labels of language.
  InputDecl Localized(std::string_view language) const;
};

// Whether value suits the declaration: a finite number (and a whole one for integer) for
// number and integer inputs, where a null value passes when the input is not required; text
// for string, file and shortcut (non-empty when required); an option's value for select; a
// boolean for bool; nothing for secret. The error reads
// input "NAME" has wrong type or value (declared TYPE).
base::Status CheckInputValue(const base::Dynamic& value, const InputDecl& decl);

// The default text typed for an input of type type; errors are reported at path.
base::Result<base::Dynamic> parseScalarDefault(std::string_view path, const InputType& type,
                                               std::string_view text);

// Whether name is a usable input name: one or more of A-Z, a-z, 0-9, "_", "." and "-".
bool validInputName(std::string_view name);

// Calls fn for each input reference ("{{ inputs.NAME }}") of text, in order, with the whole
// reference and the name; both views point into text.
void forEachInputRef(std::string_view text,
                     const std::function<void(std::string_view ref, std::string_view name)>& fn);

// Reads text the way a float default is written: decimal or hexadecimal with a binary exponent,
// an optional sign, single underscores between digits, or inf, infinity and nan. nullopt when the
// text is not such a number or its value overflows.
std::optional<double> parseFloatLiteral(std::string_view text);

}  // namespace dorvel::quib
