// TextEncoder and TextDecoder through scripts: encoding, encodeInto's whole-character rule,
// labels and options, the decoder's error, byte order mark and streaming rules.
#include <gtest/gtest.h>

#include "zolt/engine/builtin_testing.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

// Script helpers (a macro, so that cases stay string literals): the bytes of a Uint8Array as hex, a string's units as hex.
#define TEXT_HEX \
  "function hx(a) { return Array.from(a, function (b) { return b.toString(16).padStart(2, '0') })" \
  ".join(' ') }"                                                                                   \
  "function ux(s) { var r = []; for (var i = 0; i < s.length; i++) "                              \
  "r.push(s.charCodeAt(i).toString(16)); return r.join(' ') }"                                    \
  "function err(f) { try { f(); return 'none' } catch (e) { return e.name + ': ' + e.message } }"

// A script with the helpers above.
#define TEXT_SRC(body) TEXT_HEX body

TEST(TextCoding, Encoder) {
  checkScripts({
      {"lone surrogates and pairs",
       TEXT_SRC("var e = new TextEncoder; [hx(e.encode('a\\u00e9\\u20ac\\ud83d\\ude00')),"
               "hx(e.encode('\\ud800x')), hx(e.encode('\\udc00')), hx(e.encode('x\\ud83d'))].join('|')"),
       "61 c3 a9 e2 82 ac f0 9f 98 80|ef bf bd 78|ef bf bd|78 ef bf bd"},
      {"no argument, undefined and null",
       TEXT_SRC("var e = new TextEncoder; [e.encode().length, e.encode(undefined).length,"
               "hx(e.encode(null)), e.encode() instanceof Uint8Array, e.encoding].join()"),
       "0,0,6e 75 6c 6c,true,utf-8"},
      {"encodeInto never splits a character",
       TEXT_SRC("var e = new TextEncoder; var d = new Uint8Array(4);"
               "var r = e.encodeInto('a\\u00e9\\u20ac', d); [r.read, r.written, hx(d),"
               "Object.keys(r)].join('|')"),
       "2|3|61 c3 a9 00|read,written"},
      {"encodeInto counts a pair as two units",
       TEXT_SRC("var e = new TextEncoder; var d = new Uint8Array(5);"
               "var r = e.encodeInto('\\ud83d\\ude00\\ud83d\\ude00', d); r.read + ',' + r.written"),
       "2,4"},
      {"encodeInto ASCII into a short view",
       TEXT_SRC("var e = new TextEncoder; var d = new Uint8Array(new ArrayBuffer(8), 2, 3);"
               "var r = e.encodeInto('abcdef', d); r.read + ',' + r.written + ',' + hx(d)"),
       "3,3,61 62 63"},
      {"encodeInto into a detached array",
       TEXT_SRC("var d = new Uint8Array(4); d.buffer.transfer();"
               "var r = new TextEncoder().encodeInto('abc', d); r.read + ',' + r.written"),
       "0,0"},
      {"encodeInto argument errors",
       TEXT_SRC("var e = new TextEncoder; var seen = 0; var src = {toString() { seen++; return 'a' }};"
               "[err(function () { e.encodeInto('a') }),"
               "err(function () { e.encodeInto(src, new Uint8ClampedArray(2)) }), seen,"
               "err(function () { e.encodeInto('a', new Int8Array(2)) })].join('|')"),
       "TypeError: TextEncoder.prototype.encodeInto requires 2 arguments, but only 1 present|"
       "TypeError: TextEncoder.prototype.encodeInto: the destination is not a Uint8Array|1|"
       "TypeError: TextEncoder.prototype.encodeInto: the destination is not a Uint8Array"},
      {"receivers and new",
       TEXT_SRC("[err(function () { TextEncoder() }),"
               "err(function () { TextEncoder.prototype.encode.call(new TextDecoder, 'a') }),"
               "err(function () { TextDecoder.prototype.fatal })].join('|')"),
       "TypeError: Constructor TextEncoder requires 'new'|"
       "TypeError: Method TextEncoder.prototype.encode called on incompatible receiver "
       "[object Object]|"
       "TypeError: Method TextDecoder.prototype.fatal called on incompatible receiver "
       "[object Object]"},
      {"surface",
       "[Object.getOwnPropertyNames(TextEncoder.prototype), Object.getOwnPropertyNames("
       "TextDecoder.prototype), TextEncoder.prototype.encodeInto.length,"
       "Object.getOwnPropertyDescriptor(TextDecoder.prototype, 'fatal').get.name,"
       "Object.prototype.toString.call(new TextEncoder),"
       "Object.getOwnPropertyDescriptor(TextDecoder.prototype, 'decode').enumerable].join('|')",
       "constructor,encoding,encode,encodeInto|constructor,encoding,fatal,ignoreBOM,decode|2|"
       "get fatal|[object TextEncoder]|true"},
  });
}

TEST(TextCoding, Labels) {
  checkScripts({
      {"accepted labels",
       "['utf8', ' utf-8\\n', '\\tUNICODE-1-1-UTF-8 ', 'x-unicode20utf8', undefined].map("
       "function (l) { return new TextDecoder(l).encoding }).join()",
       "utf-8,utf-8,utf-8,utf-8,utf-8"},
      {"refused labels keep their text",
       TEXT_SRC("[err(function () { new TextDecoder(' Latin1') }),"
               "err(function () { new TextDecoder('utf-16le') }),"
               "err(function () { new TextDecoder('utf\\u00e98') }),"
               "err(function () { new TextDecoder('\\ud800') })].join('|')"),
       "RangeError: The \" Latin1\" encoding is not supported|"
       "RangeError: The \"utf-16le\" encoding is not supported|"
       "RangeError: The \"utf\u00e98\" encoding is not supported|"
       "RangeError: The \"\xEF\xBF\xBD\" encoding is not supported"},
      {"options",
       TEXT_SRC("var a = new TextDecoder('utf8', null), b = new TextDecoder(undefined,"
               "{fatal: 1, ignoreBOM: ''});"
               "[a.fatal, a.ignoreBOM, b.fatal, b.ignoreBOM,"
               "err(function () { new TextDecoder('utf8', 1) }),"
               "err(function () { a.decode(undefined, 'x') })].join('|')"),
       "false|false|true|false|"
       "TypeError: The provided value is not of type 'TextDecoderOptions'|"
       "TypeError: The provided value is not of type 'TextDecodeOptions'"},
  });
}

TEST(TextCoding, Decoder) {
  checkScripts({
      {"malformed sequences",
       TEXT_SRC("var d = new TextDecoder; ["
               "[0xe0, 0x80, 0x80], [0xed, 0xa0, 0x80], [0xf4, 0x90, 0x80, 0x80], [0xc0, 0xaf],"
               "[0x80], [0xe2, 0x41], [0xf0, 0x9f, 0x98], [0xf0, 0x9f, 0x98, 0x80, 0xff]].map("
               "function (b) { return ux(d.decode(new Uint8Array(b))) }).join('|')"),
       "fffd fffd fffd|fffd fffd fffd|fffd fffd fffd fffd|fffd fffd|fffd|fffd 41|fffd|"
       "d83d de00 fffd"},
      {"fatal errors",
       TEXT_SRC("var d = new TextDecoder('utf-8', {fatal: true}); ["
               "[0xe0, 0x80, 0x80], [0xed, 0xa0, 0x80], [0xc0, 0xaf], [0x80], [0xe2, 0x41],"
               "[0x41, 0xe2, 0x82]].map(function (b) { return err(function () {"
               "d.decode(new Uint8Array(b)) }) }).join('|') + '|' + ux(d.decode(new Uint8Array("
               "[0xef, 0xbf, 0xbd])))"),
       "TypeError: The encoded data was not valid for encoding utf-8|"
       "TypeError: The encoded data was not valid for encoding utf-8|"
       "TypeError: The encoded data was not valid for encoding utf-8|"
       "TypeError: The encoded data was not valid for encoding utf-8|"
       "TypeError: The encoded data was not valid for encoding utf-8|"
       "TypeError: The encoded data was not valid for encoding utf-8|fffd"},
      {"fatal and streaming",
       TEXT_SRC("var d = new TextDecoder('utf-8', {fatal: true});"
               "var a = d.decode(new Uint8Array([0xe2, 0x82]), {stream: true});"
               "[a.length, err(function () { d.decode() }), d.decode(new Uint8Array([0x41]))]"
               ".join('|')"),
       "0|TypeError: The encoded data was not valid for encoding utf-8|A"},
      {"byte order marks",
       TEXT_SRC("var bom = new Uint8Array([0xef, 0xbb, 0xbf]); var d = new TextDecoder;"
               "var k = new TextDecoder('utf-8', {ignoreBOM: true}); var s = new TextDecoder;"
               "[ux(d.decode(new Uint8Array([0xef, 0xbb, 0xbf, 0x41]))),"
               "ux(k.decode(new Uint8Array([0xef, 0xbb, 0xbf, 0x41]))),"
               "d.decode(bom).length, d.decode(bom).length,"
               "s.decode(bom, {stream: true}).length, ux(s.decode(bom, {stream: true})),"
               "ux(d.decode(new Uint8Array([0xef, 0xbb, 0xbf, 0xc3, 0xa9])))].join('|')"),
       "41|feff 41|0|0|0|feff|e9"},
      {"a mark split across calls",
       TEXT_SRC("var d = new TextDecoder; var a = d.decode(new Uint8Array([0xef, 0xbb]), "
               "{stream: true}); var b = d.decode(new Uint8Array([0xbf, 0x41]));"
               "[a.length, b, b.length].join()"),
       "0,A,1"},
      {"inputs",
       TEXT_SRC("var d = new TextDecoder; var buf = new Uint8Array([0x61, 0x62, 0xc3, 0xa9, 0x63]);"
               "[d.decode(), d.decode(undefined), d.decode(new ArrayBuffer(0)),"
               "d.decode(new DataView(buf.buffer, 1, 3)), d.decode(buf.subarray(2, 4)),"
               "d.decode(new Uint16Array([0x6968])), d.decode(buf.buffer),"
               "err(function () { d.decode({}) }), err(function () { d.decode(null) })]"
               ".join('|')"),
       "|||b\u00e9|\u00e9|hi|ab\u00e9c|"
       "TypeError: TextDecoder.prototype.decode: the input is not an ArrayBuffer or a view of one|"
       "TypeError: TextDecoder.prototype.decode: the input is not an ArrayBuffer or a view of one"},
      {"detached input",
       "var b = new Uint8Array([0x41]); b.buffer.transfer();"
       "new TextDecoder().decode(b).length + ',' + new TextDecoder().decode(b.buffer).length",
       "0,0"},
      {"options that detach the input",
       "var b = new Uint8Array([0x41, 0x42]);"
       "var o = {get stream() { b.buffer.transfer(); return false }};"
       "new TextDecoder().decode(b, o).length",
       "0"},
  });
}

TEST(TextCoding, StreamingSplitAtEveryByte) {
  // Each text is encoded, then decoded in two streaming pieces split at every byte (and in
  // single bytes); every split must give back the same text.
  checkScripts({
      {"every split",
       "var texts = ['a\\u00e9\\u20ac\\ud83d\\ude00z', '\\ufeffx\\u0800', '\\uffff\\u{10ffff}'];"
       "var bad = [];"
       "texts.forEach(function (t) {"
       "  var bytes = new TextEncoder().encode(t); var d = new TextDecoder('utf-8', {fatal: true});"
       "  for (var i = 0; i <= bytes.length; i++) {"
       "    var r = d.decode(bytes.subarray(0, i), {stream: true}) + d.decode(bytes.subarray(i));"
       "    if (r !== t.replace(/^\\ufeff/, '')) bad.push(t + '@' + i);"
       "  }"
       "  var r = ''; for (var j = 0; j < bytes.length; j++) r += d.decode(bytes.subarray(j, j + 1),"
       "  {stream: true}); r += d.decode(); if (r !== t.replace(/^\\ufeff/, '')) bad.push(t + '@1s');"
       "});"
       "bad.length === 0 ? 'ok' : bad.join()",
       "ok"},
      {"a cut sequence at the end of a stream",
       "var d = new TextDecoder; var a = d.decode(new Uint8Array([0xe2, 0x82]), {stream: true});"
       "var b = d.decode(new Uint8Array([0xac]), {stream: true}); var c = d.decode("
       "new Uint8Array([0xe2, 0x82]), {stream: true});"
       "[a.length, b, c.length, d.decode().charCodeAt(0).toString(16)].join()",
       "0,\u20ac,0,fffd"},
  });
}

}  // namespace
}  // namespace zolt::engine
