// The binary and text atom tables.
#include "zolt/engine/atoms_binary.h"

#include <string>

#include "zolt/engine/intrinsics.h"

namespace zolt::engine {

const BinaryAtoms& binaryAtoms() {
  static const BinaryAtoms* atoms = [] {
    auto* a = new BinaryAtoms();
    auto at = [](const char* text) { return builtinAtom(text); };
    *a = BinaryAtoms{at("byteLength"), at("byteOffset"), at("maxByteLength"), at("buffer"),
                     at("resizable"), at("growable"), at("detached"), at("resize"), at("grow"),
                     at("transferToFixedLength"), at("isView"), at("BYTES_PER_ELEMENT"),
                     at("subarray"), at("TypedArray"), at("fromBase64"), at("fromHex"),
                     at("toBase64"), at("toHex"), at("setFromBase64"), at("setFromHex"),
                     at("alphabet"), at("lastChunkHandling"), at("omitPadding"), at("read"),
                     at("written"), at("get [Symbol.toStringTag]"), at("and"),
                     at("compareExchange"), at("exchange"), at("isLockFree"), at("load"),
                     at("notify"), at("or"), at("store"), at("wait"), at("xor"), {}, {}};
    static constexpr const char* kElements[] = {"Int8",    "Uint8",   "Int16",   "Uint16",
                                                "Int32",   "Uint32",  "Float16", "Float32",
                                                "Float64", "BigInt64", "BigUint64"};
    for (std::size_t i = 0; i < a->get.size(); i++) {
      a->get[i] = at((std::string("get") + kElements[i]).c_str());
      a->set[i] = at((std::string("set") + kElements[i]).c_str());
    }
    return a;
  }();
  return *atoms;
}

const TextAtoms& textAtoms() {
  static const TextAtoms* atoms = [] {
    auto at = [](const char* text) { return builtinAtom(text); };
    return new TextAtoms{at("encoding"), at("encode"), at("encodeInto"), at("decode"),
                         at("fatal"),    at("ignoreBOM"), at("stream"), at("utf-8")};
  }();
  return *atoms;
}

}  // namespace zolt::engine
