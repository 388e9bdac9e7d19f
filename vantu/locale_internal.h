// The locale module's steps: choosing the shown locale from the application's languages, the
// user's choice (environment or stored file) and the system's preferences, and the region.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantu/i18n/localedata.h"
#include "vantu/internal/platform/types.h"
#include "vantu/modules_internal.h"

namespace vantu {

// The best application language for the chosen locale and the preferred languages; a
// pseudo-locale choice stands as it is; the first application language when nothing matches.
std::string resolveLocale(const std::string& chosen, std::span<const std::string> preferred,
                          std::span<const std::string> languages);
// The region from the platform's answer, completed from the region locale.
i18n::Region regionOf(const platform::Region& platform_region,
                      std::span<const std::string> preferred);
// A platform locale value as a tag; an "@rg=" region override replaces the tag's region.
std::string regionLocale(std::string_view value);
// The region subtag of a normalised tag, or "".
std::string regionCode(std::string_view tag);
// Each tag normalised; empty results and exact duplicates dropped; order kept.
std::vector<std::string> normalizeLanguages(std::span<const std::string> tags);
// The shown locale first, then the preferred languages not already listed (ignoring case).
std::vector<std::string> webLanguages(const LocaleSnapshot& shown);
// VANTU_DIRECTION "ltr" or "rtl", else the shown locale's direction.
bool appRightToLeft();
// The locale for the message library; installed as its locale function.
std::string currentLocale();
// The shown snapshot, computed on the main thread when there is none yet.
std::shared_ptr<const LocaleSnapshot> shownLocale();
// Main thread: recompute and publish; notify listeners of real changes.
void updateLocale(bool notify);
// From Run, once the back end is initialised.
void startLocale();
// The stored choice in the "locale" file of the user-data folder; "" when none.
std::string readLocaleFile();
// Where the stored choice lives; error when the user-data folder is unknown.
base::Result<std::string> localeFilePath();

}  // namespace vantu
