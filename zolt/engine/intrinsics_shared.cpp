// The process-wide shared template of intrinsics and the late groups built on it.
#include "zolt/engine/intrinsics.h"

namespace zolt::engine {

ColdCell sharedColdCell(RealmState&, int) { panic("engine: shared intrinsics are not built yet"); }

}  // namespace zolt::engine
