#include "vantu/locales/ja/ja.h"

#include <mutex>

#include "embed/vantu_locales_ja_embed_gen.h"
#include "vantu/internal/l10n/l10n.h"

namespace vantu::locales::ja {

void Start() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& f : embedded::EmbeddedFiles()) files.emplace_back(f.name, f.data);
    l10n::addLocale(std::move(files), "vantu/locales/ja");
  });
}

}  // namespace vantu::locales::ja
