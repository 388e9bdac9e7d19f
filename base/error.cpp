#include "base/error.h"

namespace base {

namespace {
const std::string kEmpty;
const std::vector<Error> kNoCauses;
}  // namespace

const std::string& Error::message() const { return node_ ? node_->message : kEmpty; }

const std::vector<Error>& Error::causes() const { return node_ ? node_->causes : kNoCauses; }

const void* Error::payload(const std::type_info& type) const {
  if (!node_ || !node_->type || *node_->type != type) return nullptr;
  return node_->payload.get();
}

Error Error::Make(std::string message, std::vector<Error> causes) {
  auto node = std::make_shared<internal::ErrorNode>();
  node->message = std::move(message);
  node->causes = std::move(causes);
  Error e;
  e.node_ = std::move(node);
  return e;
}

Error New(std::string message) { return Error::Make(std::move(message)); }

Error Unwrap(const Error& err) {
  const auto& c = err.causes();
  return c.size() == 1 ? c[0] : Error();
}

bool Is(const Error& err, const Error& target) {
  if (!err || !target) return !err && !target;
  if (err.same(target)) return true;
  for (const Error& c : err.causes()) {
    if (Is(c, target)) return true;
  }
  return false;
}

Error Join(std::vector<Error> errs) {
  std::vector<Error> kept;
  std::string text;
  for (Error& e : errs) {
    if (!e) continue;
    if (!kept.empty()) text += '\n';
    text += e.message();
    kept.push_back(std::move(e));
  }
  if (kept.empty()) return Error();
  return Error::Make(std::move(text), std::move(kept));
}

std::string ToString(const Error& err) { return err ? err.message() : std::string("<nil>"); }

}  // namespace base
