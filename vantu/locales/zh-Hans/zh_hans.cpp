#include "vantu/locales/zh-Hans/zh_hans.h"

#include <mutex>

#include "embed/vantu_locales_zh_hans_embed_gen.h"
#include "vantu/internal/l10n/l10n.h"

namespace vantu::locales::zh_hans {

void Start() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& f : embedded::EmbeddedFiles()) files.emplace_back(f.name, f.data);
    l10n::addLocale(std::move(files), "vantu/locales/zh-Hans");
  });
}

}  // namespace vantu::locales::zh_hans
