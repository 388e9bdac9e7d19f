#include "internal/quib/permissions.h"

#include <gtest/gtest.h>

#include "base/errorf.h"
#include "internal/quib/quib.h"
#include "internal/quib/testutil_test.h"
#include "pellam/json/json.h"

namespace dorvel::quib {
namespace {

using testing::isParseError;
using testing::parseText;
using testing::readTestdata;
using testing::withRoot;

TEST(Permissions, EveryKindOfEntry) {
  auto def = parseText(readTestdata("permissions.quib"));
  ASSERT_TRUE(def) << def.error().message();
  const Permissions& p = def->Permissions;
  EXPECT_EQ(p.Network,
            (std::vector<NetworkPermission>{{"https://api.example.invalid", false, true},
                                            {"http://{{ inputs.host }}:8080", true, false}}));
  // DNS entries are kept as written; only their checks normalise them.
  EXPECT_EQ(p.DNS, (std::vector<DNSPermission>{{"Example.COM.", "[::ffff:9.9.9.9]:53"},
                                               {"{{inputs.host}}", "{{ inputs.resolver }}"}}));
  ASSERT_EQ(p.HID.size(), 2u);
  EXPECT_EQ(p.HID[0], (HIDPermission{1133, 49193, std::nullopt, std::nullopt, true}));
  EXPECT_EQ(p.HID[1], (HIDPermission{1133, 49193, 0xFF00, 0, false}));
  const std::string battery = "0000180f-0000-1000-8000-00805f9b34fb";
  // The same service may be declared more than once.
  EXPECT_EQ(p.Bluetooth, (std::vector<BluetoothPermission>{
                             {battery, false}, {battery, true}, {battery, false}}));
  EXPECT_EQ(p.Files, (std::vector<std::string>{"{{ inputs.log }}", "C:\\Users\\me\\notes.txt"}));
  EXPECT_EQ(p.Inbox, "manage");
  EXPECT_EQ(p.Credentials, (std::vector<CredentialPermission>{{"github.com", "{{ user.name }}"},
                                                              {"mail", "me@example.invalid"}}));
  EXPECT_TRUE(p.ProcessControl && p.StorageControl && p.KeyboardLock && p.HTTPIngress &&
              p.ClipboardWatch && p.SelectionText && p.Calendar && p.SystemMediaControl &&
              p.SystemMedia);
  // Unlisted API names are pruned; "all" and repeats stay.
  EXPECT_EQ(def->APIs, (std::vector<std::string>{"dns", "clipboard", "all", "dns"}));
}

TEST(Permissions, EmptyWithoutBlock) {
  auto def = parseText(withRoot("<permissions/>"));
  ASSERT_TRUE(def);
  EXPECT_EQ(def->Permissions, Permissions{});
}

// Contents of the permissions block, each with the ParseError it must give.
void expectPermissionErrors(std::vector<testing::ErrCase> cases) {
  testing::expectErrorsInRoot(std::move(cases), "permissions");
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Permissions, EntryErrors) {
  const std::string bt = "<bluetooth service=\"180d\"/>";
  const std::string dns = "<dns name=\"a.example\"/>";
  expectPermissionErrors({
      {R"(<network/>)", "permissions/network@origin", "required attribute missing"},
      {R"(<network origin=""/>)", "permissions/network@origin", "required attribute missing"},
      // The booleans are read as they come, before origin is looked for.
      {R"(<network from-url="1"/>)", "permissions/network@from-url", "invalid bool \"1\""},
      {R"(<network origin="x" allow-http="TRUE"/>)", "permissions/network@allow-http",
       "invalid bool \"TRUE\""},
      {R"(<network origin="https://a.invalid">text</network>)", "network",
       "<network> must be empty"},
      {R"(<dns server="1.1.1.1:53"/>)", "permissions/dns@name", "required attribute missing"},
      {repeat(dns, 65), "permissions/dns", "at most 64 DNS permissions are allowed"},
      {R"(<hid vendor-id="0X046D" product-id="1"/>)", "permissions/hid@vendor-id",
       "expected a decimal or 0x uint16"},
      {R"(<hid vendor-id="1" product-id="0x10000"/>)", "permissions/hid@product-id",
       "expected a decimal or 0x uint16"},
      {R"(<hid vendor-id="+5" product-id="1"/>)", "permissions/hid@vendor-id",
       "expected a decimal or 0x uint16"},
      {R"(<hid vendor-id="1" product-id="0x"/>)", "permissions/hid@product-id",
       "expected a decimal or 0x uint16"},
      {R"(<hid vendor-id="1" product-id="70000"/>)", "permissions/hid@product-id",
       "expected a decimal or 0x uint16"},
      {R"(<hid vendor-id="1" product-id="2" usage-page=""/>)", "permissions/hid@usage-page",
       "expected a decimal or 0x uint16"},
      {R"(<hid vendor-id="1" product-id="2" usage=" 1"/>)", "permissions/hid@usage",
       "expected a decimal or 0x uint16"},
      {R"(<hid vendor-id="1" product-id="2" write="yes"/>)", "permissions/hid@write",
       "invalid bool \"yes\""},
      {R"(<hid product-id="1"/>)", "permissions/hid@vendor-id", "required attribute missing"},
      {R"(<hid/>)", "permissions/hid@vendor-id", "required attribute missing"},
      {R"(<hid vendor-id="1"/>)", "permissions/hid@product-id", "required attribute missing"},
      {R"(<hid vendor-id="1" product-id="2" usage="3"/>)", "permissions/hid@usage",
       "usage requires usage-page"},
      {R"(<hid vendor-id="1" product-id="2"/><hid vendor-id="1" product-id="2" write="true"/>)",
       "permissions/hid", "duplicate HID permission"},
      {R"(<file/>)", "permissions/file@path", "required attribute missing"},
      {R"(<inbox/>)", "permissions/inbox", "declare one inbox with access read or manage"},
      {R"(<inbox access="Read"/>)", "permissions/inbox",
       "declare one inbox with access read or manage"},
      {R"(<inbox access="read"/><inbox access="read"/>)", "permissions/inbox",
       "declare one inbox with access read or manage"},
      {R"(<bluetooth/>)", "permissions/bluetooth@service", "invalid Bluetooth UUID"},
      {R"(<bluetooth service="180G"/>)", "permissions/bluetooth@service", "invalid Bluetooth UUID"},
      {R"(<bluetooth service=" 180F"/>)", "permissions/bluetooth@service",
       "invalid Bluetooth UUID"},
      {R"(<bluetooth service="0x180F"/>)", "permissions/bluetooth@service",
       "invalid Bluetooth UUID"},
      {R"(<bluetooth service="{0000180f-0000-1000-8000-00805f9b34fb}"/>)",
       "permissions/bluetooth@service", "invalid Bluetooth UUID"},
      {R"(<bluetooth service="180G" write="no"/>)", "permissions/bluetooth@write",
       "invalid bool \"no\""},
      {repeat(bt, 17), "permissions/bluetooth", "at most 16 Bluetooth services are allowed"},
      {R"(<credential/>)", "permissions/credential",
       "credential service and account must be nonempty, at most 256 bytes, and contain no NUL"},
      {R"(<credential service="QUIB.dorvel" account="a"/>)", "permissions/credential",
       "credential service is reserved or contains a path separator"},
      {R"(<credential service="s" account="{{user.name}}"/>)", "permissions/credential",
       "credential templates only support the exact account {{ user.name }}"},
      {R"(<calendar/><calendar mode="x"/>)", "permissions/calendar", "duplicate permission"},
      {R"(<system-media/><system-media-control/><system-media/>)", "permissions/system-media",
       "duplicate permission"},
      {R"(<calendar>x</calendar>)", "calendar", "<calendar> must be empty"},
      {R"(text<calendar/>)", "permissions", "unexpected text \"text\""},
  });
  // Limits: 64 DNS entries and 16 Bluetooth services are still accepted.
  auto def =
      parseText(withRoot("<permissions>" + repeat(dns, 64) + repeat(bt, 16) + "</permissions>"));
  ASSERT_TRUE(def) << def.error().message();
  EXPECT_EQ(def->Permissions.DNS.size(), 64u);
  EXPECT_EQ(def->Permissions.Bluetooth.size(), 16u);
}

TEST(Permissions, HIDIdentity) {
  // The same device with and without usage-page are two entries.
  auto def = parseText(withRoot(R"(<permissions><hid vendor-id="1" product-id="2"/>
      <hid vendor-id="1" product-id="2" usage-page="0"/><hid vendor-id="1" product-id="2" usage-page="0" usage="0"/>
      <hid vendor-id="1" product-id="3"/></permissions>)"));
  ASSERT_TRUE(def) << def.error().message();
  ASSERT_EQ(def->Permissions.HID.size(), 4u);
  EXPECT_FALSE(def->Permissions.HID[0].UsagePage.has_value());
  EXPECT_EQ(def->Permissions.HID[1].UsagePage, std::uint16_t{0});
}

// The checks that need the whole file: templates and DNS syntax.
TEST(Permissions, DeclarationErrors) {
  const std::string inputs =
      R"(<inputs><input name="host" type="string"/><input name="n" type="number"/>
      <input name="pick" type="select"><option value="a"/></input><input name="f" type="file"/></inputs>)";
  struct Case {
    std::string entry;
    std::string path;
    std::string message;  // empty when the file is accepted
  } cases[] = {
      {R"(<dns name="{{ inputs.host }}"/>)", "", ""},
      {R"(<dns name="{{inputs.pick}}.example" server="{{ inputs.f }}"/>)", "", ""},
      {R"(<dns name="{{ inputs.n }}"/>)", "permissions/dns@name",
       "input \"n\" must be string, file or select in permission templates"},
      {R"(<dns name="{{ inputs.host"/>)", "permissions/dns@name", "invalid input template"},
      {R"(<dns name="a.example" server="{{ inputs.port }}"/>)", "permissions/dns@server",
       "undeclared input \"port\""},
      {R"(<network origin="https://{{ inputs.Host }}"/>)", "permissions/network@origin",
       "undeclared input \"Host\""},
      {R"(<network origin="https://}}{{ inputs.host }}"/>)", "permissions/network@origin",
       "invalid input template"},
      {R"(<file path="{{ inputs.f }}/{{inputs.n}}"/>)", "permissions/file@path",
       "input \"n\" must be string, file or select in permission templates"},
      {R"(<dns name="*.example.com"/>)", "permissions/dns",
       "DNS names must use ASCII labels without wildcards"},
      {R"(<dns name="a..example"/>)", "permissions/dns", "invalid DNS label"},
      {R"(<dns name="a.example" server="9.9.9.9"/>)", "permissions/dns",
       "DNS server must be a unicast IP:port or [IPv6]:port"},
      // The name is tested before the server, and a templated part is left for run time.
      {R"(<dns name="-a.example" server="bad"/>)", "permissions/dns", "invalid DNS label"},
      {R"(<dns name="{{ inputs.host }}" server="bad"/>)", "permissions/dns",
       "DNS server must be a unicast IP:port or [IPv6]:port"},
      // Credential entries take no templates but the user name, and are not looked at here.
      {R"(<credential service="s" account="{{ user.name }}"/>)", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    auto def = parseText(withRoot("<permissions>" + c.entry + "</permissions>" + inputs));
    if (c.message.empty()) {
      EXPECT_TRUE(def) << def.error().message();
    } else {
      ASSERT_FALSE(def);
      EXPECT_TRUE(isParseError(def.error(), c.path, c.message));
    }
  }
}

// One file per shape of malformed block, with the complete error text it must give.
TEST(Permissions, MalformedFixtures) {
  struct Case {
    const char* file;
    const char* text;
  } cases[] = {
      {"permissions-too-many-bluetooth.quib",
       "permissions/bluetooth: at most 16 Bluetooth services are allowed"},
      {"permissions-dns-wildcard.quib",
       "permissions/dns: DNS names must use ASCII labels without wildcards"},
      {"permissions-undeclared-input.quib",
       "permissions/network@origin: undeclared input \"port\""},
      {"permissions-number-template.quib",
       "permissions/dns@name: input \"host\" must be string, file or select in permission "
       "templates"},
      {"permissions-duplicate-hid.quib", "permissions/hid: duplicate HID permission"},
      {"permissions-reserved-credential.quib",
       "permissions/credential: credential service is reserved or contains a path separator"},
      {"permissions-text-in-entry.quib", "network: <network> must be empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto def = parseText(readTestdata(c.file));
    ASSERT_FALSE(def);
    EXPECT_EQ(def.error().message(), c.text);
  }
}

TEST(Permissions, Credentials) {
  const std::string nonempty =
      "credential service and account must be nonempty, at most 256 bytes, and contain no NUL";
  const std::string reserved = "credential service is reserved or contains a path separator";
  const std::string templ = "credential templates only support the exact account {{ user.name }}";
  struct Case {
    std::string service;
    std::string account;
    std::string message;  // empty when accepted
  } cases[] = {
      {"github.com", "me", ""},
      {std::string(256, 's'), std::string(256, 'a'), ""},
      {std::string(257, 's'), "a", nonempty},
      {"s", std::string(257, 'a'), nonempty},
      {" \t\u3000", "a", nonempty},  // white space only, Unicode spaces included
      {"s", "", nonempty},
      {std::string("s\0x", 3), "a", nonempty},
      {"s", std::string("a\0", 2), nonempty},
      {"quib.dorvel", "a", reserved},
      {"Quib.Dorvel.sync", "a", reserved},
      {"QU\u0130B.DORVEL", "a", reserved},  // dotted capital I lower-cases to i
      {"qu\u0131b.dorvel", "a", reserved},  // dotless i upper-cases to I
      {"my.quib.dorvel", "a", ""},
      {"a/b", "a", reserved},
      {"a\\b", "a", reserved},
      {"quib.dorvel", "{{user}}", reserved},  // reserved is tested before templates
      {"{{ user.name }}", "a", templ},
      {"s", "{{user.name}}", templ},
      {"s", "{{ user.name }} ", templ},
      {"s", "x}}", templ},
      {"s", "{{ user.name }}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service + " / " + c.account);
    auto st = ValidateCredentialPermission(c.service, c.account);
    if (c.message.empty()) {
      EXPECT_TRUE(st) << st.error().message();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message(), c.message);
      EXPECT_EQ(base::As<ParseError>(st.error()), nullptr);
    }
  }
}

TEST(Permissions, NormalizeDNSName) {
  const std::string label63(63, 'a');
  // 253 bytes: three labels of 63, one of 61, and the dots.
  const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  struct Case {
    std::string name;
    std::string want;  // the normalised name, or the error text
    bool ok;
  } cases[] = {
      {"Example.COM.", "example.com", true},
      {"_dmarc.mail-1.example", "_dmarc.mail-1.example", true},
      {"localhost", "localhost", true},
      {name253, name253, true},
      {name253 + ".", name253, true},
      {name253 + "b", "invalid DNS name", false},
      {"", "invalid DNS name", false},
      {".", "invalid DNS name", false},
      {"a..b", "invalid DNS label", false},
      {".a", "invalid DNS label", false},
      {"a.example..", "invalid DNS label", false},
      {label63 + "a.example", "invalid DNS label", false},
      {"-a.example", "invalid DNS label", false},
      {"a-.example", "invalid DNS label", false},
      {"*.example.com", "DNS names must use ASCII labels without wildcards", false},
      {"b\u00fccher.example", "DNS names must use ASCII labels without wildcards", false},
      {"\u0130nstagram.com", "DNS names must use ASCII labels without wildcards", false},
      {"a b.example", "DNS names must use ASCII labels without wildcards", false},
      // The first failing label decides the message.
      {"*.-a.example", "DNS names must use ASCII labels without wildcards", false},
      {"-a.*.example", "invalid DNS label", false},
      // Address literals take their canonical form.
      {"1.2.3.4", "1.2.3.4", true},
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1", true},
      {"::FFFF:10.0.0.1", "10.0.0.1", true},
      {"fe80::1%eth0", "DNS names must use ASCII labels without wildcards", false},
      // Numeric forms that resolvers read as IPv4 addresses are that address, not a name.
      {"127.1", "127.0.0.1", true},
      {"2130706433", "127.0.0.1", true},
      {"10.1.1", "10.1.0.1", true},
      {"0x7f.1", "127.0.0.1", true},
      {"010.0.0.1", "8.0.0.1", true},
      {"127.1.", "127.0.0.1", true},
      {"1.2.3.4.", "1.2.3.4", true},
      {"1.2.3.4.5", "1.2.3.4.5", true},  // five parts are no address
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = NormalizeDNSName(c.name);
    ASSERT_EQ(bool(n), c.ok) << (n ? *n : n.error().message());
    EXPECT_EQ(n ? *n : n.error().message(), c.want);
  }
}

TEST(Permissions, NormalizeDNSServer) {
  const std::string bad = "DNS server must be a unicast IP:port or [IPv6]:port";
  struct Case {
    std::string server;
    std::string want;
  } cases[] = {
      {"", ""},
      {"9.9.9.9:53", "9.9.9.9:53"},
      {"127.0.0.1:5353", "127.0.0.1:5353"},
      {"[2001:DB8::0:1]:853", "[2001:db8::1]:853"},
      {"[::ffff:192.168.1.1]:53", "192.168.1.1:53"},
      {"9.9.9.9:65535", "9.9.9.9:65535"},
      {"9.9.9.9", bad},
      {"9.9.9.9:0", bad},
      {"9.9.9.9:65536", bad},
      {"9.9.9.9:", bad},
      {"0.0.0.0:53", bad},
      {"[::]:53", bad},
      {"[ff02::1]:53", bad},
      {"224.0.0.1:53", bad},
      {"255.255.255.255:53", bad},
      {"[fe80::1%eth0]:53", bad},
      {"2001:db8::1:53", bad},
      {"[9.9.9.9]:53", bad},
      {"dns.example:53", bad},
      {"127.1:53", bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    auto s = normalizeDNSServer(c.server);
    EXPECT_EQ(s ? *s : s.error().message(), c.want);
  }
}

TEST(Permissions, DNSAtRunTime) {
  // Parts holding a reference are left for the check after expansion.
  EXPECT_TRUE(ValidateDNSPermission("{{ inputs.host }}", "{{ inputs.dns }}"));
  EXPECT_EQ(ValidateDNSPermission("*.x", "bad").error().message(),
            "DNS names must use ASCII labels without wildcards");
  auto both = NormalizeDNSPermission("Host.Example.", "[::ffff:1.1.1.1]:53");
  ASSERT_TRUE(both);
  EXPECT_EQ(*both, (std::pair<std::string, std::string>{"host.example", "1.1.1.1:53"}));
  EXPECT_EQ(NormalizeDNSPermission("a..b", "bad").error().message(), "invalid DNS label");
  EXPECT_EQ(NormalizeDNSPermission("a.b", "bad").error().message(),
            "DNS server must be a unicast IP:port or [IPv6]:port");
}

TEST(Permissions, ExpandInputRefs) {
  const InputValues values{{"a", base::Dynamic("alpha")},
                           {"empty", base::Dynamic("")},
                           {"num", base::Dynamic(5)},
                           {"b", base::Dynamic("{{ inputs.a }}")}};
  struct Case {
    const char* value;
    const char* want;
  } cases[] = {
      {"https://{{ inputs.a }}:8080", "https://alpha:8080"},
      {"{{inputs.a}}.{{ inputs.a }}", "alpha.alpha"},
      {"no references {{ here", "no references {{ here"},
      {"{{ inputs.missing }}", ""},
      {"x{{ inputs.a }}{{ inputs.empty }}", ""},
      {"{{ inputs.num }}", ""},
      {"{{ inputs.b }}", "{{ inputs.a }}"},  // values are not expanded again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ExpandInputRefs(c.value, values), c.want);
  }
}

TEST(Permissions, JSONNames) {
  EXPECT_EQ(pellam::json::Marshal(DNSPermission{"a.example", ""}).value(),
            R"({"name":"a.example"})");
  EXPECT_EQ(pellam::json::Marshal(DNSPermission{"a.example", "1.1.1.1:53"}).value(),
            R"({"name":"a.example","server":"1.1.1.1:53"})");
  EXPECT_EQ(pellam::json::Marshal(HIDPermission{1, 2, 3, std::nullopt, true}).value(),
            R"({"VendorID":1,"ProductID":2,"UsagePage":3,"Usage":null,"Write":true})");
}

}  // namespace
}  // namespace dorvel::quib
