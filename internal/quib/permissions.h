// The permissions block: what a dashboard's worker may reach outside its sandbox (network
// origins, DNS names, HID devices, Bluetooth services, files, a mail inbox, credentials and the
// system capabilities), the checks that run once the whole file is read, and the functions the
// script runtime and the secret store call again at run time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/type_desc.h"
#include "internal/quib/inputs.h"

namespace dorvel::quib {

struct HIDPermission {
  std::uint16_t VendorID = 0;
  std::uint16_t ProductID = 0;
  std::optional<std::uint16_t> UsagePage;  // absent when not declared
  std::optional<std::uint16_t> Usage;      // absent when not declared
  bool Write = false;
  friend bool operator==(const HIDPermission&, const HIDPermission&) = default;
};
BASE_DESCRIBE(HIDPermission, BASE_FIELD(VendorID), BASE_FIELD(ProductID), BASE_FIELD(UsagePage),
              BASE_FIELD(Usage), BASE_FIELD(Write))

struct BluetoothPermission {
  std::string Service;  // normalised lower-case 36-character UUID
  bool Write = false;
  friend bool operator==(const BluetoothPermission&, const BluetoothPermission&) = default;
};
BASE_DESCRIBE(BluetoothPermission, BASE_FIELD(Service), BASE_FIELD(Write))

struct NetworkPermission {
  std::string Origin;  // as written
  bool AllowHTTP = false;
  bool FromURL = false;
  friend bool operator==(const NetworkPermission&, const NetworkPermission&) = default;
};
BASE_DESCRIBE(NetworkPermission, BASE_FIELD(Origin), BASE_FIELD(AllowHTTP), BASE_FIELD(FromURL))

struct DNSPermission {
  std::string Name;    // as written
  std::string Server;  // as written; empty for the system resolver
  friend bool operator==(const DNSPermission&, const DNSPermission&) = default;
};
BASE_DESCRIBE(DNSPermission, BASE_FIELD(Name, "name"), BASE_FIELD(Server, "server,omitempty"))

struct CredentialPermission {
  std::string Service;
  std::string Account;
  friend bool operator==(const CredentialPermission&, const CredentialPermission&) = default;
};
BASE_DESCRIBE(CredentialPermission, BASE_FIELD(Service), BASE_FIELD(Account))

struct Permissions {
  std::string Inbox;  // "read", "manage" or empty
  bool ProcessControl = false;
  bool StorageControl = false;
  bool KeyboardLock = false;
  bool HTTPIngress = false;
  bool ClipboardWatch = false;
  bool SelectionText = false;
  bool Calendar = false;
  bool SystemMediaControl = false;
  bool SystemMedia = false;
  std::vector<HIDPermission> HID;
  std::vector<BluetoothPermission> Bluetooth;
  std::vector<NetworkPermission> Network;
  std::vector<DNSPermission> DNS;
  std::vector<CredentialPermission> Credentials;
  std::vector<std::string> Files;
  friend bool operator==(const Permissions&, const Permissions&) = default;
};
BASE_DESCRIBE(Permissions, BASE_FIELD(Inbox), BASE_FIELD(ProcessControl),
              BASE_FIELD(StorageControl), BASE_FIELD(KeyboardLock), BASE_FIELD(HTTPIngress),
              BASE_FIELD(ClipboardWatch), BASE_FIELD(SelectionText), BASE_FIELD(Calendar),
              BASE_FIELD(SystemMediaControl), BASE_FIELD(SystemMedia), BASE_FIELD(HID),
              BASE_FIELD(Bluetooth), BASE_FIELD(Network), BASE_FIELD(DNS), BASE_FIELD(Credentials),
              BASE_FIELD(Files))

// The checks that run once the whole file has been read: prunes def.APIs to the known API names
// and "all", then tests the input references of network origins, DNS names and servers and file
// paths, and the DNS entries that hold no reference.
base::Status validateDeclarations(DashboardDefinition& def);

// Tests the input references of one permission value against def's inputs; errors are
// reported at path.
base::Status validatePermissionTemplate(const DashboardDefinition& def, std::string_view path,
                                        std::string_view value);

// value with every input reference replaced by the referenced input's text; the empty text when
// a referenced input is missing from values, is not text, or is empty.
std::string ExpandInputRefs(std::string_view value, const InputValues& values);

// Whether a credential entry may be declared or read: service and account non-blank, at most 256
// bytes and without NUL; the service not reserved and without a path separator; no template but
// the exact account "{{ user.name }}".
base::Status ValidateCredentialPermission(std::string_view service, std::string_view account);

// A DNS name lower-cased without its trailing dot, or the canonical text of an address literal.
base::Result<std::string> NormalizeDNSName(std::string_view name);

// A resolver "a.b.c.d:port" or "[v6]:port" in canonical text; the empty text stays empty.
base::Result<std::string> normalizeDNSServer(std::string_view server);

// Tests the parts of a DNS entry that hold no input reference.
base::Status ValidateDNSPermission(std::string_view name, std::string_view server);

// Both parts of a DNS entry normalised, once its input references have been expanded.
base::Result<std::pair<std::string, std::string>> NormalizeDNSPermission(std::string_view name,
                                                                         std::string_view server);

}  // namespace dorvel::quib
