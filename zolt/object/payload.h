// Payloads: the one internal record an object may carry besides its properties, named by a
// payload kind byte so that hot paths compare a byte instead of a type. Kinds 1 to 41 are the
// engine's own; host types get kinds from 42 on through a process-wide registry (and kind 255,
// a boxed host value, once it is full). A host value is kept in a finalized cell that releases
// it when the object dies.
#pragma once

#include <cstdint>

#include "zolt/gc/cell.h"

namespace zolt::object {

class Object;

// A payload type: its identity is the address of this record, which lives for the process.
struct PayloadType {
  const char* name;
  // Called once when the last object holding a value of this type is reclaimed, or when its
  // runtime closes; may be null. Runs on the runtime's thread, never runs script.
  void (*release)(void* data);
};

// A host value with its type (no type: no value).
struct HostValue {
  const PayloadType* type = nullptr;
  void* data = nullptr;
  explicit operator bool() const { return type != nullptr; }
  friend bool operator==(const HostValue&, const HostValue&) = default;
};

inline constexpr std::uint8_t kLastInlinePayload = 17;
inline constexpr std::uint8_t kLastEnginePayload = 41;
inline constexpr std::uint8_t kFirstRegisteredPayload = 42;
inline constexpr std::uint8_t kPayloadBoxed = 255;
inline constexpr int kMaxRegisteredPayloads = 213;

// The engine's type of a fixed kind (1 to 41) and of kind 255; null for other kinds.
const PayloadType* enginePayloadType(std::uint8_t kind);
// The type registered for a kind, engine kinds included; null when none is.
const PayloadType* payloadTypeOf(std::uint8_t kind);
// The kind of a type, registering a new host type (kind 255 once the registry is full). No
// type gives 0. Safe from any thread.
std::uint8_t payloadKindOf(const PayloadType* type);
std::uint8_t registerPayload(const PayloadType* type);

// The cell a boxed host value lives in (kinds from 42 on, and 255).
struct HostBox : gc::Cell {
  static const gc::CellKind kKind;
  const PayloadType* type;
  void* data;
};

}  // namespace zolt::object
