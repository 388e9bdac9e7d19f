// The process-wide property-name atoms of the binary-data and text-encoding built-ins, made once
// on first use (from any thread) and immutable afterwards.
#pragma once

#include <array>

#include "zolt/object/string.h"

namespace zolt::engine {

struct BinaryAtoms {
  object::String *byteLength, *byteOffset, *maxByteLength, *buffer, *resizable, *growable,
      *detached, *resize, *grow, *transferToFixedLength, *isView, *bytesPerElement, *subarray,
      *typedArray, *fromBase64, *fromHex, *toBase64, *toHex, *setFromBase64, *setFromHex,
      *alphabet, *lastChunkHandling, *omitPadding, *read, *written, *getToStringTag, *and_,
      *compareExchange, *exchange, *isLockFree, *load, *notify, *or_, *store, *wait, *xor_;
  // "get" and "set" followed by each DataView element name: Int8, Uint8, Int16, Uint16, Int32,
  // Uint32, Float16, Float32, Float64, BigInt64, BigUint64.
  std::array<object::String*, 11> get, set;
};

struct TextAtoms {
  object::String *encoding, *encode, *encodeInto, *decode, *fatal, *ignoreBOM, *stream, *utf8;
};

const BinaryAtoms& binaryAtoms();
const TextAtoms& textAtoms();

}  // namespace zolt::engine
