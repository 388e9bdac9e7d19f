// The private-name instructions.
#pragma once

#include <cstdint>

#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

// NewPrivateName, SetPrivateMethod, GetPrivate, SetPrivate, DefPrivate, AddBrand and InPrivate:
// the next pc, or -1 with an abrupt completion.
std::int64_t privateOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, std::uint32_t pc);

}  // namespace zolt::engine
