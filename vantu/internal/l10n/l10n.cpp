// Start-up of the framework catalogue.
#include "vantu/internal/l10n/l10n.h"

#include <cstdio>
#include <cstdlib>

#include "embed/vantu_l10n_embed_gen.h"

namespace vantu::l10n {
namespace {

[[noreturn]] void fatal(const base::Error& err) {
  std::fprintf(stderr, "vantu: %s\n", err.message().c_str());
  std::abort();
}

std::vector<std::pair<std::string, std::string>> builtinFiles() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& f : embedded::EmbeddedFiles()) files.emplace_back(f.name, f.data);
  return files;
}

}  // namespace

i18n::Catalog& catalog() {
  // Kept for the life of the process.
  static const std::shared_ptr<i18n::Catalog>* c = [] {
    auto tree = i18n::SubTree(builtinFiles(), "messages", "vantu");
    if (!tree) fatal(tree.error());
    auto made = i18n::newLibraryCatalog(*tree, "en", "vantu");
    if (!made) fatal(made.error());
    return new std::shared_ptr<i18n::Catalog>(std::move(*made));
  }();
  return **c;
}

void addLocale(std::vector<std::pair<std::string, std::string>> files, std::string_view root) {
  auto added = catalog().Add(i18n::MemTree(std::move(files), std::string(root)));
  if (!added) fatal(added.error());
}

}  // namespace vantu::l10n
