// Releasing per-call scratch data between calls into the engine: the value stack and frame array
// when they grew large, the regular-expression subjects and work buffers, the allocation sites'
// watched arrays, and (with ReleaseCallData) the last match and the memory account's period.
#include "zolt/engine/builtin_regexp.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/engine/memory.h"

namespace zolt::engine {

namespace {

// Kept between calls up to these sizes; larger ones are dropped when idle.
constexpr std::uint32_t kKeptStackValues = 4096;
constexpr std::size_t kKeptFrames = 256;
constexpr std::size_t kFirstFrames = 16;

void releaseScratch(RealmState& rs) {
  if (rs.sp == 0 && rs.stack != nullptr && rs.stack->cap > kKeptStackValues) {
    // Unreferenced now: the collector takes the array.
    rs.stack = nullptr;
    rs.stackLen = 0;
  } else if (rs.stack != nullptr) {
    std::fill(rs.stack->v + rs.sp, rs.stack->v + rs.stackLen, Value{});
    rs.stackLen = rs.sp;
  }
  if (rs.nframes == 0 && rs.frames.size() > kKeptFrames) {
    std::vector<FrameInfo>(kFirstFrames).swap(rs.frames);
  } else {
    for (std::size_t i = rs.nframes; i < rs.frames.size() && rs.frames[i].fn != nullptr; i++) {
      rs.frames[i] = FrameInfo{};
    }
  }
  if (rs.regexps) {
    RegExpState& st = *rs.regexps;
    st.subjNext = 0;
    for (auto& t : st.subjects) t = RegExpState::transcoded{};
    st.nat = regexp::natMachine{};
    std::vector<std::int32_t>().swap(st.scratch);
    st.ctorSource = st.ctorFlags = st.ctorCanon = nullptr;
    st.ctorC = {};
  }
  rs.flushSites();
}

}  // namespace

void Realm::ReleaseScratch() {
  RealmState& rs = *state_;
  if (rs.obj->callDepth != 0) return;
  releaseScratch(rs);
}

void Realm::ReleaseCallData() {
  RealmState& rs = *state_;
  if (rs.obj->callDepth != 0) return;
  releaseScratch(rs);
  if (rs.regexps) {
    // The last match is what the legacy static properties (RegExp.$1 and kin) are read from.
    RegExpState& st = *rs.regexps;
    st.last = RegExpState::Last::kNone;
    st.lastS = nullptr;
    st.lastC = {};
    st.lastAt = 0;
    st.matS = nullptr;
    st.matC = {};
    st.matSlots.clear();
  }
  ResetAllocation(*this);
}

}  // namespace zolt::engine
