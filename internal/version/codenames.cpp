// The release-name table: a JSON object of texts built into the program.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>

#include "base/error.h"
#include "embed/version_embed_gen.h"
#include "internal/version/version.h"
#include "pellam/json/json.h"

namespace dorvel::version {

base::Result<Codenames> DecodeCodenames(std::string_view json) {
  std::map<std::string, std::string> names;
  if (auto st = pellam::json::Unmarshal(json, &names); !st) return std::unexpected(st.error());
  return Codenames(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
}

const Codenames& BuiltinCodenames() {
  static const Codenames table = [] {
    const auto* file = embedded::FindEmbeddedFile("codenames.json");
    auto decoded = file ? DecodeCodenames(file->data)
                        : base::Result<Codenames>(std::unexpected(base::New("file missing")));
    if (!decoded) {
      std::fprintf(stderr, "version: invalid embedded codenames.json: %s\n",
                   decoded.error().message().c_str());
      std::abort();
    }
    return std::move(*decoded);
  }();
  return table;
}

}  // namespace dorvel::version
