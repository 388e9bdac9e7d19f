// The realm's job queue as the host sees it: grouping several entries into one drain, and
// discarding queued work after the host abandoned a run.
#pragma once

#include "base/error.h"
#include "zolt/engine/engine.h"

namespace zolt::engine {

// Counts one entry level: jobs queued until the matching ReleaseJobs wait for it.
void HoldJobs(Realm& realm);
// Ends a HoldJobs; at the outermost level drains the queue with err as the group's own outcome
// (which wins over the jobs' errors) and returns what the drain returns.
base::Error ReleaseJobs(Realm& realm, base::Error err = {});
// Discards every queued job (only when no call is in progress); their promises stay pending.
void DropJobs(Realm& realm);
// The number of jobs waiting in the queue.
std::size_t PendingJobs(Realm& realm);

}  // namespace zolt::engine
