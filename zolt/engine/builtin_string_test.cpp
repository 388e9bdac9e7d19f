// The String built-ins: receivers, access and cutting methods, statics, case mapping, trimming,
// padding, repetition, search, the plain-string pattern methods and the HTML methods.
#include "zolt/engine/builtin_string.h"

#include <gtest/gtest.h>

#include "zolt/engine/builtin_testing.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

// A script function j(list, separator) that joins without the Array built-ins.
#define JOIN_FN                                                                    \
  "function j(a, sep) { var s = ''; for (var i = 0; i < a.length; i++) s += (i ? " \
  "(sep || ',') : '') + a[i]; return s; }\n"

TEST(BuiltinString, ReceiversAndInstallation) {
  checkScripts({
      {"toString of a wrapper", "String.prototype.toString.call(new String('x'))", "x"},
      {"valueOf of a plain object",
       "try { String.prototype.valueOf.call({}); } catch (e) { e.message }",
       "String.prototype.valueOf requires that 'this' be a String"},
      {"at on null", "try { String.prototype.at.call(null, 0); } catch (e) { e.message }",
       "String.prototype.at called on null or undefined"},
      {"number receiver converted", "String.prototype.charAt.call(123, 1)", "2"},
      {"aliases are the same functions",
       "String.prototype.trimLeft === String.prototype.trimStart && "
       "String.prototype.trimRight === String.prototype.trimEnd && String.prototype.trimLeft.name",
       "trimStart"},
      {"lengths",
       "''.replace.length + ',' + ''.slice.length + ',' + ''.padEnd.length + ',' + "
       "String.raw.length + ',' + ''.normalize.length",
       "2,2,1,1,0"},
  });
}

TEST(BuiltinString, AccessAndCutting) {
  checkScripts({
      {"at", "'abc'.at(-1) + typeof 'abc'.at(-4) + typeof 'abc'.at(3) + 'a'.at(undefined)",
       "cundefinedundefineda"},
      {"charAt and charCodeAt out of range", "'abc'.charAt(5) === '' && isNaN('abc'.charCodeAt(5))",
       "true"},
      {"codePointAt",
       "'\\uD83D\\uDE00'.codePointAt(0) + ',' + '\\uD83D\\uDE00'.codePointAt(1) + "
       "',' + 'a\\uD800'.codePointAt(1)",
       "128512,56832,55296"},
      {"slice",
       "'hello'.slice(-3) + '|' + 'hello'.slice(2, 1) + '|' + 'ab'.slice(0, undefined) + "
       "'|' + 'ab'.slice(0, null)",
       "llo||ab|"},
      {"substring and substr",
       "'hello'.substring(4, 1) + '|' + 'hello'.substr(-3, 2) + '|' + "
       "'hello'.substr(1) + '|' + 'hello'.substring(NaN, Infinity)",
       "ell|ll|ello|hello"},
      {"concat converts in order", "'a'.concat(1, null, {toString() { return 'o'; }})", "a1nullo"},
      {"well-formed",
       "'ab\\uD800'.toWellFormed().charCodeAt(2) + ',' + 'ab\\uD800'.isWellFormed() "
       "+ ',' + '\\uD83D\\uDE00'.isWellFormed()",
       "65533,false,true"},
  });
}

TEST(BuiltinString, Statics) {
  checkScripts({
      {"fromCharCode",
       "String.fromCharCode(65) + String.fromCharCode(0x10041) + "
       "String.fromCharCode() + String.fromCharCode(104, 105)",
       "AAhi"},
      {"fromCodePoint",
       "String.fromCodePoint(0x1F600).length + ',' + "
       "String.fromCodePoint(-0).charCodeAt(0)",
       "2,0"},
      {"fromCodePoint fraction", "try { String.fromCodePoint(1.5); } catch (e) { e.message }",
       "Invalid code point 1.5"},
      {"fromCodePoint too large", "try { String.fromCodePoint(0x110000); } catch (e) { e.message }",
       "Invalid code point 1114112"},
      {"raw with an array", "String.raw({raw: ['a', 'b', 'c']}, 1)", "a1bc"},
      {"raw with no literals", "String.raw({raw: {length: 0}}) === ''", "true"},
      {"raw with fewer substitutions", "String.raw({raw: {0: 'x', 1: 'y', 2: 'z', length: 3}}, 1)",
       "x1yz"},
  });
}

TEST(BuiltinString, CaseMapping) {
  checkScripts({
      {"ascii",
       "'Hello, World 123'.toLowerCase() + '|' + 'abcdefghijklmnopqrstuvwxyz{@`['."
       "toUpperCase()",
       "hello, world 123|ABCDEFGHIJKLMNOPQRSTUVWXYZ{@`["},
      {"one letter", "'A'.toLowerCase() + 'z'.toUpperCase()", "aZ"},
      {"dotted capital I", "'\\u0130'.toLowerCase().length", "2"},
      {"expansions",
       "'\\u00DF'.toUpperCase() + '\\uFB03'.toUpperCase() + "
       "'\\u0390'.toUpperCase().length",
       "SSFFI3"},
      {"final sigma",
       JOIN_FN "var a = ['\u0391\u03A3', '\u03A3', '\u0391\u03A3\u0391', '\u0391\u03A3.', "
               "'\u0391.\u03A3', '\u24B6\u03A3', '\u0391\u03A3\u2170', '\u0391\u0387\u03A3', "
               "'\u0345\u03A3'], r = [];\n"
               "for (var i = 0; i < a.length; i++) r[i] = "
               "a[i].toLowerCase().charCodeAt(a[i].indexOf('\u03A3'));\n"
               "j(r)",
       // Circled and Roman-numeral letters are cased without being letters; U+0387 is
       // case-ignorable punctuation; U+0345 is both and counts as ignorable.
       "962,963,963,962,962,962,963,962,963"},
      {"lone surrogate unchanged",
       "'\\uD800\\u00E9'.toUpperCase().charCodeAt(0) + ',' + "
       "'\\uD800\\u00C9'.toLowerCase().charCodeAt(1)",
       "55296,233"},
      {"no locale rules", "'i'.toLocaleUpperCase('tr')", "I"},
      {"non-BMP", "'\\uD801\\uDC00'.toLowerCase().codePointAt(0)", "66600"},
  });
}

TEST(BuiltinString, TrimPadRepeat) {
  checkScripts({
      {"trim",
       "' \\u00A0x\\uFEFF '.trim() + '|' + '\\u0085x'.trim().length + '|' + "
       "'\\t x'.trimStart() + '|' + ' \\n '.trim().length + '|' + 'x \\u3000'.trimEnd() + '|'",
       "x|2|x|0|x|"},
      {"repeat",
       "'ab'.repeat(0) + '|' + ''.repeat(1e9) + '|' + 'ab'.repeat(3) + '|' + "
       "'ab'.repeat(40000).length + '|' + '\\u00E9x'.repeat(40000).lastIndexOf('\\u00E9')",
       "||ababab|80000|79998"},
      {"repeat negative", "try { 'ab'.repeat(-1); } catch (e) { e.name + ': ' + e.message }",
       "RangeError: Invalid count value: -1"},
      {"repeat infinite", "try { ''.repeat(Infinity); } catch (e) { e.message }",
       "Invalid count value: Infinity"},
      {"repeat too long", "try { 'ab'.repeat(2 ** 29); } catch (e) { e.message }",
       "Invalid string length"},
      {"pad",
       "'abc'.padStart(10, '123') + '|' + 'abc'.padEnd(6, '') + '|' + 'abc'.padStart(2) "
       "+ '|' + 'abc'.padStart(5) + '|' + 'abc'.padEnd(6, '\\u00E9').length",
       "1231231abc|abc|abc|  abc|6"},
      {"pad too long", "try { 'x'.padEnd(2 ** 31); } catch (e) { e.message }",
       "Invalid string length"},
  });
}

TEST(BuiltinString, Search) {
  checkScripts({
      {"indexOf",
       "'abc'.indexOf('', 10) + ',' + 'undefined'.indexOf() + ',' + "
       "'abcabc'.indexOf('c', 3)",
       "3,0,5"},
      {"lastIndexOf",
       JOIN_FN "j(['abc'.lastIndexOf(''), 'abc'.lastIndexOf('c', -5), "
               "'abc'.lastIndexOf('a', -5), 'canal'.lastIndexOf('a'), 'canal'.lastIndexOf('a', 2), "
               "'canal'.lastIndexOf('a', NaN), 'abc'.lastIndexOf('\\u00E9'), "
               "'x\\u00E9y\\u00E9'.lastIndexOf('\\u00E9', 2)])",
       "3,-1,0,3,1,3,-1,1"},
      {"includes refuses a regular expression",
       "var re = {}; re[Symbol.match] = true;\n"
       "try { 'abc'.includes(re); } catch (e) { e.message }",
       "First argument to String.prototype.includes must not be a regular expression"},
      {"Symbol.match false is accepted",
       "var re = {toString() { return 'b'; }}; re[Symbol.match] = false;\n'abc'.includes(re)",
       "true"},
      {"startsWith and endsWith",
       JOIN_FN "j(['abc'.startsWith('', 3), 'abc'.endsWith('', 0), 'abc'.endsWith('ab', 2), "
               "'abc'.endsWith('abc', 2), 'abc'.startsWith('b', -Infinity), "
               "'abc'.startsWith('a', -Infinity)])",
       "true,true,true,false,false,true"},
  });
}

TEST(BuiltinString, LastIndexOfSwitchesToTwoWaySearch) {
  // A long UTF-16 text of one repeated unit, searched from the end for a near match.
  const std::string pattern = "'\\u00E9'.repeat(20) + 'x'";
  const std::string text = "var t = '\\u00E9'.repeat(5000); var p = " + pattern + ";\n";
  checkScripts({
      {"no match", (text + "t.lastIndexOf(p)").c_str(), "-1"},
      {"match at the start", (text + "(p + t).lastIndexOf(p)").c_str(), "0"},
      {"match in the middle", (text + "(t + p + t).lastIndexOf(p, 6000)").c_str(), "5000"},
  });
  EXPECT_EQ(testing::runScriptText(text + "(t + p + t).lastIndexOf(p, 4999)"), "-1");
}

TEST(BuiltinString, PlainPatterns) {
  checkScripts({
      {"split",
       JOIN_FN
       "var a = ['a,b,,c'.split(','), 'a,b,c'.split(',', 2), 'abc'.split(''), "
       "'abc'.split('', 2), ''.split(''), ''.split(','), 'abc'.split(), 'abc'.split(',', 0), "
       "'a1b'.split(1), 'a\\u00E9b\\u00E9'.split('\\u00E9')], r = [];\n"
       "for (var i = 0; i < a.length; i++) r[i] = a[i].length + ':' + j(a[i]);\n"
       "j(r, ' ')",
       "4:a,b,,c 2:a,b 3:a,b,c 2:a,b 0: 1: 1:abc 0: 2:a,b 3:a,b,"},
      {"ASCII split agrees with the UTF-16 path",
       // The same text behind a leading U+00E9 goes through the general path.
       "var cases = [['a,b,,c,', ','], ['xyxyxy', 'xy'], ['aaaa', 'aa'], ['abc', 'abcd'], "
       "['one  two  three', '  ', 2], ['a,b,c', ',', 4294967297], ['x'.repeat(100) + ',,', ',']];\n"
       "var bad = [];\n"
       "for (var i = 0; i < cases.length; i++) { var c = cases[i];\n"
       "  var a = c[0].split(c[1], c[2]), u = ('\\u00E9' + c[0]).split(c[1], c[2]);\n"
       "  u[0] = u[0].slice(1);\n"
       "  if (a.length !== u.length || a.join('|') !== u.join('|')) bad.push(i); }\n"
       "bad.length + ':' + 'a,b,c'.split(',', 4294967297).length",
       "0:1"},
      {"split through Symbol.split",
       "var sep = {}; sep[Symbol.split] = function (s, l) { return typeof s + l; };\n"
       "'abc'.split(sep, 7)",
       "string7"},
      {"replace",
       JOIN_FN "j(['aaa'.replace('a', 'b'), 'aaa'.replaceAll('a', 'b'), 'ab'.replaceAll('', '-'), "
               "'abc'.replace('b', '[$&|$\\'|$$|$1|$<n>]'), 'abc'.replace('b', '$`')])",
       "baa,bbb,-a-b-,a[b|c|$|$1|$<n>]c,aac"},
      {"replace with a function",
       "'abc'.replace('b', function (m, p, s) { 'use strict'; return m + p + s.length + "
       "typeof this; })",
       "ab13undefinedc"},
      {"replace without a match keeps the receiver", "var s = 'abc'; s.replace('x', 'y') === s",
       "true"},
      {"replaceAll with a non-global pattern",
       "var re = {flags: 'i'}; re[Symbol.match] = true;\n"
       "try { 'aXbX'.replaceAll(re, '-'); } catch (e) { e.message }",
       "replaceAll must be called with a global RegExp"},
      {"match on null", "try { String.prototype.match.call(null, 'a'); } catch (e) { e.message }",
       "String.prototype.match called on null or undefined"},
  });
}

TEST(BuiltinString, HTMLMethods) {
  checkScripts({
      {"anchor quotes the attribute", "'x'.anchor('a\"b')", "<a name=\"a&quot;b\">x</a>"},
      {"link without an argument", "'x'.link()", "<a href=\"undefined\">x</a>"},
      {"bold and fixed", "'x'.bold() + 'x'.fixed()", "<b>x</b><tt>x</tt>"},
  });
}

}  // namespace
}  // namespace zolt::engine
