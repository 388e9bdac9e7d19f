// The framework's own message catalogue: English texts compiled into the program, namespace
// "vantu", extended by the locale packages (ja, zh-Hans, zh-Hant). The accessors of Messages
// (messages_gen.h) read it.
#pragma once

#include <memory>
#include <string_view>

#include "vantu/i18n/catalog.h"
#include "vantu/internal/l10n/messages_gen.h"

namespace vantu::l10n {

// The framework catalogue, created from the embedded "messages" folder on first use; a failure
// stops the program (the files are part of it).
i18n::Catalog& catalog();

// Adds a locale package's built-in files to the framework catalogue; a failure stops the
// program. Each locale package calls it once from its Start.
void addLocale(std::vector<std::pair<std::string, std::string>> files, std::string_view root);

}  // namespace vantu::l10n
