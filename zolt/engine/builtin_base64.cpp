// Uint8Array's base64 and hex functions: fromBase64, fromHex, toBase64, toHex, setFromBase64 and
// setFromHex.
#include "zolt/engine/builtin_binary.h"
#include "zolt/engine/intrinsics.h"

namespace zolt::engine {

void installUint8ArrayBase64(RealmState&, object::Object*, object::Object*) {}

}  // namespace zolt::engine
