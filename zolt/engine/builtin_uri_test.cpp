// The URI functions, escape and unescape, atob and btoa.
#include "zolt/engine/builtin_uri.h"

#include <gtest/gtest.h>

#include "zolt/engine/builtin_testing.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

TEST(BuiltinURI, SetsMatchTheirMembers) {
  constexpr URISet s = makeURISet("A~%");
  EXPECT_TRUE(s.has('A'));
  EXPECT_TRUE(s.has('~'));
  EXPECT_TRUE(s.has('%'));
  EXPECT_FALSE(s.has('B'));
  EXPECT_FALSE(s.has(0xC1));  // 'A' + 128 must not alias
}

TEST(BuiltinURI, Encode) {
  checkScripts({
      {"component", "encodeURIComponent(\"a b&c/;?-_.!~*'()\")", "a%20b%26c%2F%3B%3F-_.!~*'()"},
      {"URI keeps the reserved characters", "encodeURI('http://x.y/a b?c=d&e#f')", "http://x.y/a%20b?c=d&e#f"},
      {"unchanged ASCII is the same string", "var s = 'abc' + 'def'; encodeURIComponent(s) === s", "true"},
      {"two, three and four bytes", "encodeURIComponent('\\u00e9\\u20ac\\ud83d\\ude00')",
       "%C3%A9%E2%82%AC%F0%9F%98%80"},
      {"lone surrogates",
       "var r = []; ['\\ud800', '\\udc00', 'a\\ud800b', '\\ud800\\ud800'].forEach(function (s) {\n"
       "  try { encodeURI(s); r.push('ok'); } catch (e) { r.push(e.name + ': ' + e.message); } }); r.join()",
       "URIError: URI malformed,URIError: URI malformed,URIError: URI malformed,URIError: URI malformed"},
      {"argument conversion", "encodeURIComponent() + encodeURIComponent(null) + encodeURIComponent({toString() { return '%'; }})",
       "undefinednull%25"},
      {"names and lengths",
       "[encodeURI, encodeURIComponent, decodeURI, decodeURIComponent, escape, unescape, atob, btoa]\n"
       "  .map(function (f) { return f.name + f.length; }).join()",
       "encodeURI1,encodeURIComponent1,decodeURI1,decodeURIComponent1,escape1,unescape1,atob1,btoa1"},
      {"global attributes",
       "var d = Object.getOwnPropertyDescriptor(globalThis, 'btoa'); [d.writable, d.enumerable, d.configurable].join()",
       "true,false,true"},
  });
}

TEST(BuiltinURI, Decode) {
  checkScripts({
      {"reserved escapes stay, in their case", "decodeURI('%3B%3b%41%2f%23')", "%3B%3bA%2f%23"},
      {"component decodes all", "decodeURIComponent('%3B%3b%41%2f%23')", ";;A/#"},
      {"UTF-8 sequences", "decodeURIComponent('%C3%A9-%e2%82%ac-%F0%9F%98%80') === '\\u00e9-\\u20ac-\\ud83d\\ude00'",
       "true"},
      {"no percent is the same string", "var s = 'ab' + '\\u00e9'; decodeURI(s) === s", "true"},
      {"text around escapes, UTF-16 input", "decodeURIComponent('\\u00e9%20x%41') === '\\u00e9 xA'", "true"},
      {"malformed",
       "var r = []; ['%', '%4', '%G0', '%C3', '%C3%28', '%C0%80', '%ED%A0%80', '%80', '%F8%80%80%80', '%F4%90%80%80',\n"
       "    '%E2%82', '%E2%82%', 'a%E2%82%AC%'].forEach(function (s) {\n"
       "  try { decodeURIComponent(s); r.push('ok'); } catch (e) { r.push(e.name === 'URIError' && e.message); } });\n"
       "r.join()",
       "URI malformed,URI malformed,URI malformed,URI malformed,URI malformed,URI malformed,URI malformed,"
       "URI malformed,URI malformed,URI malformed,URI malformed,URI malformed,URI malformed"},
      {"round trip of every BMP unit",
       "var s = ''; for (var i = 0; i < 0xD800; i += 7) s += String.fromCharCode(i);\n"
       "decodeURIComponent(encodeURIComponent(s)) === s && decodeURI(encodeURI(s)) === s",
       "true"},
  });
}

TEST(BuiltinURI, EscapeAndUnescape) {
  checkScripts({
      {"escape", "escape('a\\u00e4\\u20ac @*_+-./!')", "a%E4%u20AC%20@*_+-./%21"},
      {"unchanged is the same string", "var s = 'ab' + '@*_+-./'; escape(s) === s", "true"},
      {"unescape reverses", "unescape('a%E4%u20AC%20%u00e4') === 'a\\u00e4\\u20ac \\u00e4'", "true"},
      {"invalid digits stay", "unescape('%zz%4%u12%u12zz%') + '|' + unescape('%u004')", "%zz%4%u12%u12zz%|%u004"},
      {"%u with bad digits tries no two-digit form", "unescape('%u4zz1') + '|' + unescape('%u41')", "%u4zz1|%u41"},
      {"no percent is the same string", "var s = 'x' + '\\u20ac'; unescape(s) === s", "true"},
      {"round trip", "var s = ''; for (var i = 0; i < 0x10000; i += 13) s += String.fromCharCode(i); unescape(escape(s)) === s",
       "true"},
  });
}

TEST(BuiltinURI, Base64) {
  checkScripts({
      {"btoa", "btoa('') + '|' + btoa('a') + '|' + btoa('ab') + '|' + btoa('abc') + '|' + btoa('\\u00ff\\u00fe')",
       "|YQ==|YWI=|YWJj|//4="},
      {"atob", "atob('YQ==') + atob('YWI') + atob('YWJj')", "aababc"},
      {"atob skips ASCII white space anywhere", "atob(' Y Q\\t=\\n=\\f\\r') + atob('YW\\r\\nI')", "aab"},
      {"non-zero discarded bits", "atob('YR==') + atob('YWJ')", "aab"},
      {"high bytes give UTF-16 units", "var s = atob('//4='); s.length + ':' + s.charCodeAt(0) + ':' + s.charCodeAt(1)",
       "2:255:254"},
      {"failures",
       "var r = []; ['YQ=', 'Y', 'YQ===', 'Y=Q=', '\\u00e9', 'YQ==YQ==', '=', 'YQ!=', undefined].forEach(function (s) {\n"
       "  try { atob(s); r.push('ok'); } catch (e) { r.push(e.name); } }); r.join()",
       "InvalidCharacterError,InvalidCharacterError,InvalidCharacterError,InvalidCharacterError,"
       "InvalidCharacterError,InvalidCharacterError,InvalidCharacterError,InvalidCharacterError,"
       "InvalidCharacterError"},
      {"the InvalidCharacterError object",
       "try { btoa('\\u0100'); } catch (e) { [e instanceof Error, e.name, e.code, e.message,\n"
       "  Object.keys(e).length, Object.getOwnPropertyDescriptor(e, 'code').writable].join() }",
       "true,InvalidCharacterError,5,Invalid character,0,true"},
      {"atob message",
       "try { atob('a'); } catch (e) { e.message }", "The string to be decoded is not correctly encoded."},
      {"no argument", "var r = ''; try { atob(); } catch (e) { r += e.message; } try { btoa(); } catch (e) { r += '|' + e.message; } r",
       "atob requires 1 argument|btoa requires 1 argument"},
      {"btoa converts its argument", "btoa(undefined) + btoa(null) + btoa(12)", "dW5kZWZpbmVkbnVsbA==MTI="},
      {"round trip of every byte",
       "var s = ''; for (var i = 0; i < 256; i++) s += String.fromCharCode(i); atob(btoa(s)) === s", "true"},
  });
}

TEST(BuiltinURI, LongInputsTakeTheSlicedPaths) {
  // Longer than one slice of the fast decoder and of btoa's ASCII encoder; a UTF-16 input of many
  // blocks; the slow decoder on long input with spaces.
  checkScripts({
      {"atob and btoa over slices",
       "var s = 'abcdefghij'.repeat(160000); var e = btoa(s);\n"
       "e.length + ':' + (atob(e) === s) + ':' + (atob(e.slice(0, e.indexOf('='))) === s)",
       "2133336:true:true"},
      {"slow decoder on long text",
       "var e = btoa('xyz'.repeat(500000)); atob(' ' + e).length", "1500000"},
      {"UTF-16 btoa blocks", "var s = '\\u00e9'.repeat(10000); atob(btoa(s)) === s", "true"},
  });
}

}  // namespace
}  // namespace zolt::engine
