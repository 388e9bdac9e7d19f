// What the decode tests and fuzzers share: the text path alone (the mode's JSON text of a value,
// read back by the JSON library), which is the oracle the direct decoder is compared with, and
// a destination shown as the JSON library writes it.
#pragma once

#include <expected>
#include <string>

#include "base/type_desc.h"
#include "pellam/json/json.h"
#include "zolt/zolt.h"

namespace zolt::decodetest {

// The destination as the JSON library writes it (the comparison of two destinations).
template <typename T>
std::string show(const T& v) {
  auto t = pellam::json::Marshal(v);
  return t ? *t : "<" + t.error().message() + ">";
}

// Decodes v into dst through text: host-export mode converts to a host value and marshals it,
// script-JSON mode writes the script's JSON text; either text is then read by the JSON library.
template <typename T>
base::Status viaText(Runtime& rt, Value v, bool host, T* dst) {
  const base::TypeDesc* t = base::TypeOf<T*>();
  if (host) {
    auto h = rt.ToHost(v);
    if (!h) return std::unexpected(h.error());
    auto text = pellam::json::Marshal(*h);
    if (!text) return std::unexpected(text.error());
    return pellam::json::UnmarshalValue(*text, t, dst);
  }
  std::string text;
  if (auto st = rt.AppendJSON(text, v); !st) return st;
  return pellam::json::UnmarshalValue(text, t, dst);
}

}  // namespace zolt::decodetest
