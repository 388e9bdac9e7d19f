// What the context package's tests see of its internals.
#pragma once

#include <cstddef>

namespace base::internal {

// How many contexts the deadline timer is holding for their deadlines.
std::size_t PendingDeadlines();

}  // namespace base::internal
