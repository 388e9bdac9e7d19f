#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>

#include "zolt/engine/builtin_testing.h"
#include "zolt/engine/memory.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

TEST(RegExpObjects, FlagsSourceAndConstructor) {
  checkScripts({
      {"canonical flags", "var r = new RegExp('a', 'ig'); r.flags + ' ' + r.global", "gi true"},
      {"bad flags uv", "try { RegExp('a', 'uv') } catch (e) { e.message }",
       "Invalid flags supplied to RegExp constructor 'uv'"},
      {"bad flags gg", "try { RegExp('a', 'gg') } catch (e) { e.name }", "SyntaxError"},
      {"bad pattern", "try { RegExp('(') } catch (e) { e.message }",
       "Invalid regular expression: /(/: Unterminated group"},
      {"empty source", "new RegExp('').source", "(?:)"},
      {"escaped slash", "RegExp('a/b').source + ' ' + RegExp('[/]').source", "a\\/b [/]"},
      {"line feed", "RegExp('\\n').source", "\\n"},
      {"prototype source", "RegExp.prototype.source", "(?:)"},
      {"toString", "String(/a/ysmigd) + String(/a/u)", "/a/dgimsy/a/u"},
      {"call returns same", "var r = /x/; RegExp(r) === r", "true"},
      {"call with flags copies", "var r = /x/i; var s = RegExp(r, 'g'); s !== r && s.flags",
       "g"},
      {"new copies flags", "var r = /x/i; new RegExp(r).flags", "i"},
      {"flag getter on prototype", "RegExp.prototype.global", "undefined"},
      {"flag getter on other",
       "try { Object.getOwnPropertyDescriptor(RegExp.prototype, 'global').get.call({}) } "
       "catch (e) { e.name }",
       "TypeError"},
      {"subclass", "class R extends RegExp {} var r = new R('a+', 'g'); r instanceof R && r.exec('baa')[0]",
       "aa"},
      {"repeated construction",
       "var p = 'a(b)', f = 'ig', rs = []; for (var i = 0; i < 3; i++) rs.push(new RegExp(p, f));"
       " rs[0].lastIndex = 5; [rs[0] !== rs[1], rs[1].flags, rs[2].source, rs[1].lastIndex,"
       " new RegExp(p, 'y').flags, new RegExp(p, f).exec('xAB')[1]].join()",
       "true,gi,a(b),0,y,B"},
  });
}

TEST(RegExpExec, LastIndexCapturesAndIndices) {
  checkScripts({
      {"global lastIndex", "var r = /a(b)?/g; var m = r.exec('xab a'); m[0] + m[1] + r.lastIndex",
       "abb3"},
      {"unset capture", "var m = /a(b)?/.exec('a'); m[1] === undefined && m.length", "2"},
      {"failure resets", "var r = /z/g; r.lastIndex = 3; r.exec('zzzz'); r.lastIndex",
       "4"},
      {"past end", "var r = /z/g; r.lastIndex = 9; r.exec('zz') === null && r.lastIndex", "0"},
      {"sticky", "var r = /b/y; r.exec('ab') === null && (r.lastIndex = 1, r.exec('ab')[0])", "b"},
      {"named groups", "var m = /(?<y>\\d{4})-(?<m>\\d\\d)/.exec('on 2024-05'); m.groups.y + m.groups.m + m.index",
       "2024053"},
      {"indices", "JSON.stringify(/(a)(z)?/d.exec('ba').indices)", "[[1,2],[1,2],null]"},
      {"unicode pair", "/\\udf06/u.exec('\\ud834\\udf06')", "null"},
      {"test", "/b+/.test('abbc') + ' ' + /q/.test('abc')", "true false"},
      {"backtracking", "/(a+)+b/.exec('aaab')[1]", "aaa"},
      {"lookbehind", "'$10 €20'.match(/(?<=\\$)\\d+/)[0]", "10"},
      {"backref", "/(\\w)\\1/.exec('abccd')[0]", "cc"},
      {"ignore case unicode", "/\\u212a/iu.test('k')", "true"},
      {"exec on non-RegExp",
       "try { RegExp.prototype.exec.call({}, 'a') } catch (e) { e.message }",
       "RegExp.prototype.exec requires that 'this' be a RegExp object"},
      {"custom exec", "var r = /a/; r.exec = function () { return {0: 'q', index: 0, length: 1} }; "
       "'abc'.replace(r, '[$&]')", "[q]bc"},
      {"bad exec result", "var r = /a/; r.exec = function () { return 1 }; "
       "try { r.test('a') } catch (e) { e.name }", "TypeError"},
  });
}

TEST(RegExpExec, ResultsAreOrdinaryArraysOfOneLayout) {
  // Results are built straight into a prebuilt layout: elements inline (few groups) or in a
  // list of their own (many), named slots index, input, groups (and indices) in that order.
  // Whatever the layout, they must behave as arrays that reached those properties one by one.
  checkScripts({
      {"keys and order",
       "var m = /a(b)(c)?/.exec('xabz'); Object.keys(m).join() + '|' + m.length + m.index + m.input",
       "0,1,2,index,input,groups|31xabz"},
      {"descriptors",
       "var m = /a/.exec('a'); ['0', 'index', 'input', 'groups'].map(function (k) {"
       " var d = Object.getOwnPropertyDescriptor(m, k); return '' + d.writable + d.enumerable"
       " + d.configurable; }).join()",
       "truetruetrue,truetruetrue,truetruetrue,truetruetrue"},
      {"same layout as a built array",
       "var a = ['a']; a.index = 0; a.input = 'a'; a.groups = undefined;"
       " JSON.stringify(Object.getOwnPropertyNames(a)) ==="
       " JSON.stringify(Object.getOwnPropertyNames(/a/.exec('a')))",
       "true"},
      {"push past inline elements",
       "var m = /(a)(b)(c)/.exec('abc'); for (var i = 0; i < 40; i++) m.push(i);"
       " m.length + ':' + m[3] + m[42] + m.index + m.input",
       "44:c380abc"},
      {"named slots grow",
       "var m = /(a)/.exec('a'); for (var i = 0; i < 30; i++) m['p' + i] = i;"
       " [m.p29, m.index, m.input, m[1], m.length].join()",
       "29,0,a,a,2"},
      {"delete and redefine",
       "var m = /(a)/.exec('a'); delete m.index; m.groups = 5; m.shift();"
       " Object.keys(m).join() + '|' + m[0] + m.length",
       "0,input,groups|a1"},
      {"array behaviour",
       "var m = /(\\d)(\\d)(\\d)(\\d)(\\d)(\\d)/.exec('x123456'); Array.isArray(m) + m.slice(1).join('')"
       " + m.map(Number).length + m.length",
       "true12345677"},
      {"fifteen groups inline, then grown and cut",
       "var m = /(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)/.exec('-abcdefghijklmno');"
       " m.push('p'); m.unshift('q'); var a = m.join(''); m.length = 3;"
       " [a, m.join(''), m.index, m.input.length, Object.keys(m).join()].join('|')",
       "qabcdefghijklmnoabcdefghijklmnop|qabcdefghijklmnoa|1|16|0,1,2,index,input,groups"},
      {"many groups",
       "var src = ''; for (var i = 0; i < 40; i++) src += '(.)'; var s = '';"
       " for (var i = 0; i < 40; i++) s += String.fromCharCode(65 + i);"
       " var m = new RegExp(src).exec(s); m.length + m[40] + m[1] + m.index",
       "41hA0"},
      {"groups layout",
       "var m = /(?<y>\\d+)-(?<m>\\d+)(x)?(?<d>z)?/.exec('1-2'); JSON.stringify(m.groups)"
       " + Object.getPrototypeOf(m.groups) + Object.keys(m.groups).join()",
       "{\"y\":\"1\",\"m\":\"2\"}nully,m,d"},
      {"duplicate names",
       "var r = /(?<a>x)|(?<a>y)|(?<b>z)/; [r.exec('y'), r.exec('x'), r.exec('z')]"
       ".map(function (m) { return JSON.stringify(m.groups); }).join()",
       "{\"a\":\"y\"},{\"a\":\"x\"},{\"b\":\"z\"}"},
      {"groups objects are separate",
       "var r = /(?<v>.)/g; var a = r.exec('pq'), b = r.exec('pq'); a.groups.v = 1;"
       " a.groups.v + b.groups.v + (a.groups !== b.groups)",
       "1qtrue"},
      {"many names",
       "var src = ''; for (var i = 0; i < 70; i++) src += '(?<n' + i + '>.)';"
       " var m = new RegExp(src).exec('a'.repeat(69) + 'b'); Object.keys(m.groups).length"
       " + m.groups.n69 + Object.keys(m.groups)[69]",
       "70bn69"},
      {"many patterns",
       "var out = ''; for (var i = 0; i < 9; i++) { var m = new RegExp('(?<g' + i + '>' + i + ')')"
       ".exec('0123456789'); out += Object.keys(m.groups)[0] + m.groups['g' + i]; } out",
       "g00g11g22g33g44g55g66g77g88"},
      {"indices layout",
       "var m = /(?<x>a)(b)?/d.exec('za'); Object.keys(m).join() + '|' + Object.keys(m.indices).join()"
       " + '|' + JSON.stringify(m.indices.groups) + Object.getPrototypeOf(m.indices.groups)",
       "0,1,2,index,input,groups,indices|0,1,2,groups|{\"x\":[1,2]}null"},
      {"indices without names",
       "var m = /(a)/d.exec('ba'); m.indices.groups === undefined && m.indices[1].join()",
       "1,2"},
  });
}

TEST(RegExpExec, SingleClassPatterns) {
  // One character or class with a quantifier is found without a matcher program: from
  // lastIndex, on one-byte and two-byte subjects, never sticky.
  checkScripts({
      {"exec loop", "var r = /\\d{2,3}/g, m, o = []; while ((m = r.exec('a1234b56c7'))) o.push(m[0] + m.index + ':' + r.lastIndex); o.join()",
       "1231:4,566:8"},
      {"from lastIndex", "var r = /,/g; r.lastIndex = 2; r.exec('a,b,c').index + ' ' + r.lastIndex", "3 4"},
      {"two-byte subject", "'\\u00e9 \\u4e00x  y'.replace(/\\s+/g, '_') + 'a\\u4e00,b'.split(/,/).length", "\u00e9_\u4e00x_y2"},
      {"unicode pair left whole", "'\\ud83d\\ude00a'.match(/[a-z]+/gu).join() + /\\w/u.exec('\\ud83d\\ude00b').index", "a2"},
      {"sticky takes the matcher", "var r = /b+/y; r.lastIndex = 1; [r.exec('abbc')[0], r.exec('abbc')].join()", "bb,"},
      {"no match", "/x+/.exec('aaa') === null && /\\d/.test('abc')", "false"},
  });
}

TEST(RegExpExec, LongSubjectsBeyondTheNFA) {
  // Long non-ASCII subjects go to the linear-time matcher over a transcoded copy that a loop of
  // exec calls shares; the backtracker takes the subjects it cannot serve.
  checkScripts({
      {"exec loop",
       "var s = '\\u00e9'.repeat(300000) + 'abz\\u00e9cdefz\\ud83d\\ude00ghz'; "
       "var r = /(?:ab|cd|ef|gh|ij|kl|mn|op|qr|st|uv|wx)+z/g, m, out = []; "
       "while ((m = r.exec(s))) out.push(m[0] + '@' + (m.index - 300000)); out.join(' ')",
       "abz@0 cdefz@4 ghz@11"},
      {"multiline with CR",
       "var s = '\\u00e9'.repeat(300000) + '\\rab'; "
       "var m = /^(?:ab|cd|ef|gh|ij|kl|mn|op|qr|st|uv|wx)+$/m.exec(s); m && m.index - 300000",
       "1"},
      {"ASCII units held as UTF-16 match as the ASCII string does",
       "function all(s) { var re = /\\bab(\\d)?/gm, out = [], m; while ((m = re.exec(s)) !== null)"
       " out.push(m.index + ':' + m[1]); return out.join(' ') + '|' + s.replace(/b(?=\\d)/g, 'B') + '|' +"
       " s.split(/\\s/).length + '|' + /^ab$/m.test(s) + '|' + s.match(/\\Bb\\d/g); }"
       "var a = 'ab1 cab2 ab3\\nab'; var t = ('\\u00e9' + a).slice(1); [all(t) === all(a), all(t)].join()",
       "true,0:1 9:3 13:undefined|aB1 caB2 aB3\nab|4|true|b1,b2,b3"},
  });
}

TEST(RegExpExec, TestWithoutPositions) {
  // test of a pattern neither global nor sticky, with a number in lastIndex, only asks whether
  // there is a match from 0; the last match is still recorded for the legacy statics.
  checkScripts({
      {"lastIndex ignored and kept",
       "var r = /b(c)/; r.lastIndex = 7; [r.test('abc'), r.lastIndex, RegExp.$1, RegExp.lastMatch].join()",
       "true,7,c,bc"},
      {"lastIndex object read once",
       "var n = 0, r = /b/; r.lastIndex = { valueOf() { n++; return 0 } }; [r.test('ab'), r.test('x'), n].join()",
       "true,false,2"},
      {"failure keeps the statics", "/(z)/.test('z'); /(q)/.test('a'); RegExp.$1", "z"},
      {"every matcher",
       "var long = 'x'.repeat(70000), t = [/^ab/, /\\bcd/, /(a|b)*c$/, /ef(?=g)/, /(\\w)\\1z/,"
       " /[^x]y/i, /\\u{1F600}/u]; t.map(r => [r.test(long + 'abcdefg\\ud83d\\ude00'),"
       " r.test('ab cd efg yyz \\u{1F600}'), r.test(long)].join('')).join()",
       "falsetruefalse,falsetruefalse,falsefalsefalse,truetruefalse,falsetruefalse,falsetruefalse,"
       "truetruefalse"},
      {"divert to the backtracker", "var s = '\\u00e9'.repeat(70000) + '\\u2028b'; /^b/m.test(s) + ' ' + /^b/.test(s)",
       "true false"},
      {"literal test", "var n = 0; for (var i = 0; i < 3; i++) n += /a(b)/.test('xab' + i); n + RegExp.$1", "3b"},
  });
}

TEST(RegExpProtocol, LinearFindAllAndReplaceAllAgree) {
  if (std::getenv("ZOLT_GC_STRESS") != nullptr) GTEST_SKIP();  // texts of 60k units, many times
  // Global match and replace over ASCII texts longer than the NFA program takes (R's 150
  // optional letters keep it under 64 KiB) go whole through the linear-time matcher; the functional
  // replace and matchAll (always the general path) must see the same matches.
#define BIG_ALTERNATION                                                                   \
  "var X = 'w?'.repeat(150);"                                                              \
  "function R(p, f) { return new RegExp(p.replace('X', X), f) }"
  checkScripts({
      {"match and replace templates", BIG_ALTERNATION R"(
        var s = ('a1b-22c\\$' + 'q'.repeat(60)).repeat(870), r = R('(?<l>[a-c])(\\d+)X(z)?', 'g');
        var all = [...s.matchAll(r)], m = s.match(r);
        var ok = m.length === all.length && m.every((v, i) => v === all[i][0]);
        var same = t => s.replace(r, t) === s.replace(r, (...a) => t.replace(/\$(\$|&|<l>|0|1|2|3)/g,
          (_, k) => k === '$' ? '$' : k === '&' ? a[0] : k === '<l>' ? a[6].l : k === '0' ? '$0' :
                    k === '3' ? (a[3] || '') : a[+k]));
        [ok, m.length, r.lastIndex, RegExp.lastMatch, RegExp.$2, same('[$1|$2|$3]'), same('$$\\$&$0'),
         same('<$<l>>'), same(''), s.replace(R('c\\\\X', 'g'), '$&$&').length].join())",
       "true,870,0,a1,1,true,true,true,true,61770"},
      {"templates the rewrite cannot say", BIG_ALTERNATION R"(
        var s = 'q'.repeat(60000) + 'ab1ab7', r = R('(a)(b)(\\d)X', 'g');
        [s.replace(r, '$10$01$2$').slice(-7), s.replace(r, '$`').length, s.replace(r, "$'").length,
         s.replace(R('(a)(b)(c)?(d)?(e)?(f)?(g)?(h)?(i)?(j)?(\\d)X', 'g'), '<$11>').slice(-5),
         ('ab1'.repeat(20000) + 'ab7').replace(R('(?<n>a)|(?<n>b)X', 'g'), '[$<n>]').slice(-10)].join())",
       "b$a0ab$,180003,60003,1><7>,b]1[a][b]7"},
      {"no match, sticky, empty-matching", BIG_ALTERNATION R"(
        var s = 'ab'.repeat(30000), r = R('(c)X', 'g'); r.lastIndex = 5;
        [s.replace(r, '-') === s, r.lastIndex, s.match(r), s.replace(R('aX', 'gy'), '-').length,
         s.replace(R('a?X', 'g'), '').length].join())",
       "true,0,,60000,30000"},
      {"non-ASCII and diverting texts", BIG_ALTERNATION R"(
        var s = ('\u00e9a1' + 'q'.repeat(40)).repeat(1400) + '\u2028a2';
        [s.match(R('^a(\\d)X', 'gm')).length, s.replace(R('a(\\d)X', 'g'), '$1').length,
         s.match(R('a(\\d)X', 'g')).length].join())",
       "1,58802,1401"},
  });
#undef BIG_ALTERNATION
}

TEST(RegExpProtocol, AllMatchesOfOneSearch) {
  // Global match and replace collect every match in one pass: single-class patterns by their
  // class runs, NFA-form subjects by one search after another (a whole literal by its own
  // search), with empty matches stepping whole code points in the unicode mode, sticky patterns
  // stopping at the first gap, and the legacy statics and lastIndex as the step-by-step
  // protocol leaves them. Expected values are node's.
  checkScripts({
      {"whole literal", "['abcabxabc'.match(/abc/g).join(), 'abcabcxabc'.replace(/abc/gy, '-'), 'xabc'.match(/abc/gy)].join('|')",
       "abc,abc|--xabc|"},
      {"literal skip, statics, lastIndex",
       "var r = /k=(\\d+)/g; r.lastIndex = 4; var m = 'k=1;x;k=22;k'.match(r);"
       " [m.join(), r.lastIndex, RegExp.$1, RegExp.lastMatch, RegExp.leftContext].join('|')",
       "k=1,k=22|0|22|k=22|k=1;x;"},
      {"empty matches and surrogate pairs",
       "['\\ud83d\\ude00a'.replace(/(?:)/gu, '-'), '\\ud83d\\ude00a'.replace(/(?:)/g, '-').length,"
       " 'a\\ud83d\\ude00'.match(/x*/gu).length, 'a\\ud83d\\ude00'.match(/x*/g).length].join('|')",
       "-\U0001F600-a-|7|3|4"},
      {"sticky runs", "['aab'.match(/a/gy).join(), 'baa'.match(/a/gy), 'aaba'.replace(/a/gy, 'x')].join('|')",
       "a,a||xxba"},
      {"single class",
       "['a1b22c333'.match(/\\d+/g).join(), 'a1b22'.replace(/\\d+/g, (m, i, s) => '<' + m + i + s.length + '>'),"
       " RegExp.lastMatch, RegExp.$_].join('|')",
       "1,22,333|a<115>b<2235>|22|a1b22"},
      {"past the interrupt polls' count",
       "var s = 'ab'.repeat(3000); [s.match(/b/g).length, s.match(/(a)b/g).length, RegExp.$1,"
       " RegExp.leftContext.length, s.replace(/(a)b/g, '$1').length, s.replace(/b/g, '').length].join('|')",
       "3000|3000|a|5998|3000|3000"},
      {"two-byte subjects",
       "['\\u00e91\\u00e922'.match(/(\\d)+/g).join(), '\\u00e9a\\u00e9bb'.replace(/(b)|a/g, '[$1]'),"
       " '\\u00e9,\\u00e9'.split(/,/).length].join('|')",
       "1,22|\u00e9[]\u00e9[b][b]|2"},
  });
}

TEST(RegExpProtocol, SingleClassReplace) {
  // A single-class pattern with a replacement string replaces each match as it finds it: the
  // templates, lastIndex (read only when it is not a number, reset when global) and the legacy
  // statics come out as the general path leaves them. Expected values are node's.
  checkScripts({
      {"templates and statics",
       "['a1b22c'.replace(/\\d+/g, '<$&|$`|$\\'|$1|$<x>|$$>'), RegExp.lastMatch, RegExp.leftContext].join('#')",
       "a<1|a|b22c|$1|$<x>|$>b<22|a1b|c|$1|$<x>|$>c#22#a1b"},
      {"not global, number lastIndex",
       "var r = /\\d/; r.lastIndex = 7; ['x5y6'.replace(r, '[$&]'), r.lastIndex, RegExp.lastMatch,"
       " RegExp.rightContext].join('#')",
       "x[5]y6#7#5#y6"},
      {"not global, object lastIndex read once",
       "var n = 0, r = /\\d/; r.lastIndex = { valueOf() { n++; return 3; } };"
       " ['x5y6'.replace(r, '-'), n, typeof r.lastIndex].join('#')",
       "x-y6#1#object"},
      {"global resets lastIndex",
       "var r = /,/g; r.lastIndex = 2; ['a,b,,c'.replace(r, ''), r.lastIndex, 'abc'.replace(r, '-'),"
       " r.lastIndex].join('#')",
       "abc#0#abc#0"},
      {"two-byte texts and many matches",
       "['\\u00e9 \\u4e00  x'.replace(/\\s+/g, '\\u00b7'), '\\u00e9\\u00e9'.replace(/\\u00e9/, '$&$&'),"
       " 'ab'.repeat(2000).replace(/b/g, '').length, RegExp.leftContext.length].join('#')",
       "\u00e9\u00b7\u4e00\u00b7x#\u00e9\u00e9\u00e9#2000#3999"},
  });
}

TEST(RegExpProtocol, StringMethodsCallTheBuiltinsOfUnchangedRegExps) {
  // match, replace and split of an unchanged RegExp skip the method lookup; any change that the
  // lookup would see still reaches the script's own method.
  checkScripts({
      {"unchanged", "['a1b2'.replace(/\\d/g, '#'), 'a1b2'.split(/\\d/), 'a1b2'.match(/\\d/g), 'xy'.replaceAll(/y/g, 'z')].join('|')",
       "a#b#|a,b,|1,2|xz"},
      {"own method", "var r = /a/; r[Symbol.replace] = () => 'own'; r[Symbol.split] = () => 'own split';"
       " 'a'.replace(r, 'b') + ' ' + 'a'.split(r)", "own own split"},
      {"prototype method replaced",
       "var m = RegExp.prototype[Symbol.match]; RegExp.prototype[Symbol.match] = function (s) { return 'p:' + s };"
       " var out = 'ab'.match(/a/); RegExp.prototype[Symbol.match] = m; out + ' ' + 'ab'.match(/b/).index", "p:ab 1"},
      {"prototype getter",
       "var n = 0, f = RegExp.prototype[Symbol.split]; Object.defineProperty(RegExp.prototype, Symbol.split,"
       " { get() { n++; return f }, configurable: true }); 'a,b'.split(/,/).length + ' ' + n", "2 1"},
      {"subclass", "class R extends RegExp { [Symbol.replace](s, v) { return 'R' } } 'a'.replace(new R('a'), 'b')", "R"},
      {"errors of the builtin", "var r = /a/g; Object.defineProperty(r, 'lastIndex', { writable: false });"
       " try { 'a'.replace(r, 'b') } catch (e) { e.name }", "TypeError"},
      {"receiver converted by the builtin", "String.prototype.replace.call({ toString() { return 'xay' } }, /a/, '-')", "x-y"},
  });
}

TEST(RegExpProtocol, MatchReplaceSearchSplit) {
  checkScripts({
      {"global match", "JSON.stringify('a1b22c333'.match(/\\d+/g))", "[\"1\",\"22\",\"333\"]"},
      {"global no match", "var r = /z/g; r.lastIndex = 2; 'abc'.match(r) === null && r.lastIndex", "0"},
      {"empty matches unicode", "'\\ud83d\\ude00'.match(/(?:)/gu).length", "2"},
      {"matchAll", "JSON.stringify([...'a1b22'.matchAll(/\\d+/g)].map(m => m[0] + m.index))",
       "[\"11\",\"223\"]"},
      {"matchAll non-global", "try { 'a'.matchAll(/a/) } catch (e) { e.name }", "TypeError"},
      {"iterator tag", "Object.prototype.toString.call('a'.matchAll(/a/g))",
       "[object RegExp String Iterator]"},
      {"string pattern", "'a.c'.search('.') + ' ' + 'abc'.match('b').index", "0 1"},
      {"search keeps lastIndex", "var r = /c/g; r.lastIndex = 2; 'abc'.search(r) + ' ' + r.lastIndex",
       "2 2"},
      {"templates", "'abc'.replace(/(b)/, '[$0|$00|$10|$1|$&|$`|$\\'|$$]')",
       "a[$0|$00|b0|b|b|a|c|$]c"},
      {"named template", "'ab'.replace(/(?<x>a)/, '[$<x>$<y>]') + 'ab'.replace(/(a)/, '[$<x>]')",
       "[a]b[$<x>]b"},
      {"replacer arguments",
       "'xay'.replace(/(?<n>a)/, function () { return arguments.length + typeof arguments[4] })",
       "x5objecty"},
      {"replacer without names",
       "'xay'.replace(/(a)/, function () { return arguments.length })", "x4y"},
      {"replace all global", "'a-b-c'.replaceAll(/-/g, '+')", "a+b+c"},
      {"replaceAll non-global", "try { 'a'.replaceAll(/a/, '') } catch (e) { e.name }", "TypeError"},
      {"empty global replace", "'abc'.replace(/(?:)/g, '-')", "-a-b-c-"},
      {"split", "JSON.stringify('abc'.split(/(?:)/))", "[\"a\",\"b\",\"c\"]"},
      {"split captures", "JSON.stringify('a1b2c'.split(/(\\d)(x)?/, 4))",
       "[\"a\",\"1\",null,\"b\"]"},
      {"split empty string", "JSON.stringify([''.split(/(?:)/), ''.split(/a/)])", "[[],[\"\"]]"},
      {"split limit 0", "''.split(/a/, 0).length", "0"},
      {"split species",
       "class R extends RegExp { static get [Symbol.species]() { return RegExp } } "
       "JSON.stringify('a,b'.split(new R(',')))",
       "[\"a\",\"b\"]"},
      {"changed exec seen", "RegExp.prototype.exec = function () { return null }; 'abc'.replace(/b/, 'x')",
       "abc"},
  });
}

TEST(RegExpLiterals, FreshObjectsAndTest) {
  checkScripts({
      {"fresh each time", "function f() { return /a/g } f() !== f() && f().lastIndex === 0", "true"},
      {"literal test", "var s = 'xyz'; /y/.test(s) + ' ' + /q/.test(s)", "true false"},
      {"test after change",
       "RegExp.prototype.test = function () { return 'own' }; var s = 'a'; /a/.test(s)", "own"},
      {"literal flags", "/a/gimsuyd.flags", "dgimsuy"},
  });
}

// Runs one compiled script in each of `realms` fresh realms on a large stack, with a memory
// account (256 MiB); `check` sees each realm after its run.
void runInRealms(const std::string& src, int realms,
                 const std::function<void(Realm&, const std::string&)>& check) {
  auto compiled = compiler::testing::compileSource(src, false);
  ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
  auto th = base::StartThread(base::kLargeStack, [&] {
    for (int i = 0; i < realms; i++) {
      gc::Heap heap;
      auto realm = NewRealmWith(heap);
      ASSERT_TRUE(realm.has_value()) << realm.error().message();
      SetMemoryLimit(**realm, std::int64_t{256} << 20);
      auto r = RunScript(**realm, *compiled);
      ASSERT_TRUE(r.has_value()) << r.error().message();
      check(**realm, ValueText(**realm, *r));
    }
  });
  ASSERT_TRUE(th.has_value());
  th->Join();
}

// What the test below and its script's `started` share: the script announces that the match is
// next and waits until the interrupt has been requested.
struct longMatchSync {
  std::mutex mu;
  std::condition_variable cv;
  Realm* running = nullptr;
  bool started = false, requested = false, done = false;
  std::string outcome;
};
longMatchSync* longMatch = nullptr;

// Matches that would run for minutes end by the interrupt another thread requests just before
// they start (or by the backtracker's stack limit): exponential backtracking, a subject too
// long for the uninterruptible linear-time matcher (its thread-list fallback polls), and a
// backtrack 2^20 positions deep.
TEST(RegExpExec, LongMatchesEndByInterruptOrRangeError) {
  if (std::getenv("ZOLT_GC_STRESS") != nullptr) GTEST_SKIP();
  // The linear-time matchers serve /(a*)*b/ itself: it may also just finish, without a match.
  const struct {
    const char* src;
    const char* orFinished;
  } scripts[] = {
      {"var s = 'a'.repeat(100000) + 'cb'; started(); /(a*)*b/.test(s)", "finished: false"},
      {"var s = 'a'.repeat(100000) + 'cb'; started(); /(a*)*(?=c)b/.test(s)", nullptr},
      {"var s = '\\u00e9'.repeat(1 << 22) + 'xy'; started();"
       " /(?:[a-z\\u00e0-\\u00ff]{1,40}[0-9]|[\\u00e0-\\u00ff]{2,30}q){2,}y/.test(s)",
       nullptr},
      {"var s = 'a'.repeat(1 << 20); started(); /(?:a|b)*(?=c)/.test(s)", nullptr},
  };
  for (const auto& [src, orFinished] : scripts) {
    SCOPED_TRACE(src);
    auto compiled = compiler::testing::compileSource(src, false);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
    longMatchSync sync;
    longMatch = &sync;
    auto th = base::StartThread(base::kLargeStack, [&] {
      gc::Heap heap;
      auto realm = NewRealmWith(heap);
      std::string outcome;
      if (realm) {
        auto fn = NewNativeFunction(
            **realm,
            [](Realm& r, Value, std::span<const Value>) -> base::Result<Value> {
              std::unique_lock lock(longMatch->mu);
              longMatch->running = &r;
              longMatch->started = true;
              longMatch->cv.notify_all();
              longMatch->cv.wait(lock, [] { return longMatch->requested; });
              return object::Undefined();
            },
            "started", 0);
        (void)(*realm)->SetGlobal("started", *fn);
        auto r = RunScript(**realm, *compiled);
        outcome = r ? "finished: " + ValueText(**realm, *r) : r.error().message();
      } else {
        outcome = realm.error().message();
      }
      std::lock_guard lock(sync.mu);
      sync.outcome = outcome;
      sync.done = true;
      sync.cv.notify_all();
    });
    ASSERT_TRUE(th.has_value());
    {
      std::unique_lock lock(sync.mu);
      EXPECT_TRUE(sync.cv.wait_for(lock, std::chrono::minutes(2),
                                   [&] { return sync.started || sync.done; }));
      if (sync.running != nullptr) sync.running->Interrupt();
      sync.requested = true;
      sync.cv.notify_all();
      EXPECT_TRUE(sync.cv.wait_for(lock, std::chrono::minutes(5), [&] { return sync.done; }));
    }
    th->Join();
    longMatch = nullptr;
    const bool stopped = sync.outcome.find("nterrupt") != std::string::npos ||
                         sync.outcome.find("Maximum call stack size exceeded") != std::string::npos;
    EXPECT_TRUE(stopped || (orFinished != nullptr && sync.outcome == orFinished)) << sync.outcome;
  }
}

// A literal's site is made ready by the first realm that runs it and then serves every realm
// running the same compiled code: objects still belong to the realm evaluating the literal.
TEST(RegExpLiterals, SitesServeEveryRealm) {
  runInRealms(
      "function f() { return /a(b)/ig; } var r = f(), s = f(); var t = 'abc';"
      "[r !== s, Object.getPrototypeOf(r) === RegExp.prototype, r.flags, r.source,"
      " (r.lastIndex = 2, s.lastIndex), f().exec('xABab')[1], /b/.test(t), RegExp.lastMatch,"
      " /q/.test(t)].join()",
      2, [](Realm&, const std::string& out) { EXPECT_EQ(out, "true,true,gi,a(b),0,B,true,b,false"); });
}

// A realm is charged for the patterns it compiles (with the programs built on first match) and
// for the transcoded copies of its subjects; reusing one compiled pattern costs neither.
TEST(RegExpMemory, CompiledPatternsAndSubjectsAreCharged) {
  // Patterns no earlier test of this process compiled.
  const std::string salt = std::to_string(std::random_device{}());
  const auto charged = [&](const std::string& pattern) {
    std::int64_t bytes = 0;
    runInRealms("for (var i = 0; i < 100; i++) new RegExp(" + pattern + ").test('xx\\u00e9' + i);",
                1, [&](Realm& realm, const std::string&) { bytes = GetStats(realm).AllocatedBytes; });
    return bytes;
  };
  const std::int64_t reused = charged("'(?:x|\\\\u00e9){300}y" + salt + "'");
  const std::int64_t distinct = charged("'(?:x|\\\\u00e9){' + (300 + i) + '}y" + salt + "'");
  // Each NFA program holds over a thousand instructions.
  EXPECT_GT(distinct - reused, 100 * 2000) << reused << " " << distinct;
}

TEST(RegExpLegacy, StaticsAndCompile) {
  checkScripts({
      {"before any match", "RegExp.lastMatch + '|' + RegExp.input + '|' + RegExp.$1", "||"},
      {"after exec",
       "/(a)(b)?/.exec('xab'); /q/.exec('zzz'); "
       "[RegExp.$1, RegExp.$2, RegExp.$3, RegExp.lastParen, RegExp['$`'], RegExp.rightContext, "
       "RegExp.lastMatch, RegExp.input].join(',')",
       "a,b,,b,x,,ab,xab"},
      {"global replace records the last match",
       "'a1b2'.replace(/\\d/g, ''); RegExp.lastMatch + RegExp.leftContext", "2a1b"},
      {"subclass makes them unavailable",
       "class R extends RegExp {} new R('a').exec('a'); "
       "try { RegExp.input } catch (e) { e.name }",
       "TypeError"},
      {"input after unavailable",
       "class R extends RegExp {} new R('a').exec('a'); RegExp.input = 'z'; "
       "var t; try { RegExp.lastMatch } catch (e) { t = e.name } RegExp.$_ + t",
       "zTypeError"},
      {"input keeps the match", "/b/.exec('abc'); RegExp.input = 'q'; RegExp.input + RegExp.lastMatch",
       "qb"},
      {"getter on other object",
       "try { Object.getOwnPropertyDescriptor(RegExp, '$1').get.call({}) } catch (e) { e.name }",
       "TypeError"},
      {"accessor attributes",
       "var d = Object.getOwnPropertyDescriptor(RegExp, 'lastMatch'); "
       "d.enumerable + ' ' + d.configurable + ' ' + d.set",
       "false true undefined"},
      {"compile", "var r = /a/g; r.lastIndex = 3; r.compile('b+', 'i'); r.source + r.flags + r.lastIndex + r.test('BB')",
       "b+i0true"},
      {"compile bad flags keeps",
       "var r = /a/g; try { r.compile('b', 'gg') } catch (e) {} r.source + r.flags", "ag"},
      {"compile from RegExp with flags",
       "try { /a/.compile(/b/, 'g') } catch (e) { e.name }", "TypeError"},
      {"compile on subclass",
       "class R extends RegExp {} try { new R('a').compile('b') } catch (e) { e.name }",
       "TypeError"},
  });
}

}  // namespace
}  // namespace zolt::engine
