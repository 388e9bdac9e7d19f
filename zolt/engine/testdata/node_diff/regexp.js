// RegExp results on generated patterns and subjects: construction (or its SyntaxError), exec
// from several lastIndex values, match, matchAll, replace with a template and with a function,
// split with and without a limit, search and test. Subjects mix the pattern's characters with
// CR, LS, the long s, the Kelvin sign, lone and paired surrogates and private-use-plane
// characters. Evaluates to one line per pattern and subject.
(function () {
  var seed = 777;
  function rnd(n) {
    seed = (Math.imul(seed, 1103515245) + 12345) | 0;
    return ((seed >>> 8) % n);
  }
  function pick(a) { return a[rnd(a.length)]; }
  var literals = ['a', 'b', 'c', 'A', 'k', 'K', 's', 'S', '\u017f', '\u212a', '\u00e9', '0', '1',
    '-', ' ', '\n', '\r', '\u2028', 'x', '\ud83d\ude00', '\udbc0\udc00'];
  var escapes = ['\\d', '\\D', '\\w', '\\W', '\\s', '\\S', '.', '\\b', '\\B', '^', '$', '\\n', '\\x41',
    '\\u017F', '\\u{1F600}', '\\uD83D', '\\-'];
  var classes = ['[abc]', '[^a-c]', '[a-zA-Z]', '[\\w-]', '[\\d.]', '[^\\s]', '[k\\u212a]', '[s-\\u017f]',
    '[^]', '[\\u{1F600}-\\u{1F64F}]', '[\\uD83D\\uDE00]'];
  var uOnly = ['\\p{L}', '\\p{Lu}', '\\P{Ll}', '\\p{Script=Greek}', '\\p{ASCII}', '\\p{Nd}'];
  var vOnly = ['[\\w--\\d]', '[[a-z]&&[aeiou]]', '[\\q{ab|c}]', '[\\p{L}--[a-z]]'];
  function atom(depth, st) {
    var r = rnd(20);
    if (r < 7) return pick(literals).replace(/[\n\r\u2028]/, '\\n');
    if (r < 10) return pick(escapes);
    if (r < 12) return st.u ? pick(uOnly) : pick(classes);
    if (r < 13) return st.v ? pick(vOnly) : pick(classes);
    if (depth > 2) return pick(literals);
    var body = disjunction(depth + 1, st);
    switch (rnd(8)) {
      case 0: return '(?:' + body + ')';
      case 1:
        if (st.named) return '(' + body + ')';
        st.named = true;
        return '(?<n1>' + body + ')';
      case 2: return '(?=' + body + ')';
      case 3: return '(?!' + body + ')';
      case 4: return '(?<=' + body + ')';
      case 5: return '(?<!' + body + ')';
      case 6: return '\\' + (1 + rnd(2));
      default: return '(' + body + ')';
    }
  }
  function term(depth, st) {
    var a = atom(depth, st);
    var q = rnd(10);
    if (q < 6 || /^[\^$]|^\\[bB]$|^\(\?[=!<]/.test(a)) return a;
    var qs = ['*', '+', '?', '{2}', '{1,3}', '{0,}', '*?', '+?', '??', '{1,2}?'];
    return a + pick(qs);
  }
  function disjunction(depth, st) {
    var alts = [];
    for (var i = 1 + (rnd(4) === 0 ? 1 : 0); i > 0; i--) {
      var s = '';
      for (var j = 1 + rnd(3); j > 0; j--) s += term(depth, st);
      alts.push(s);
    }
    return alts.join('|');
  }
  var flagSets = ['', 'g', 'i', 'gi', 'm', 'gm', 's', 'y', 'gy', 'u', 'gu', 'iu', 'giu', 'gimsu', 'd',
    'gd', 'v', 'gv', 'iv', 'gmsuy'];
  function subject(pattern) {
    var s = '';
    var n = rnd(12);
    for (var i = 0; i < n; i++) {
      var r = rnd(10);
      if (r < 5) s += pick(literals);
      else if (r < 7 && pattern.length) {
        var at = rnd(pattern.length);
        s += pattern.slice(at, at + 1 + rnd(3)).replace(/[\\()[\]{}?*+|^$]/g, '');
      } else if (r < 8) s += pick(['\ud83d', '\ude00', '\udbc0', '\udc00']);
      else s += pick(['aaa', 'abc', ' sk', 'KK', '01']);
    }
    return s;
  }
  function res(v) { return JSON.stringify(v); }
  function execResult(m) {
    if (m === null) return 'null';
    var o = { i: m.index, m: Array.prototype.slice.call(m) };
    if (m.groups) o.g = m.groups;
    if (m.indices) o.x = Array.prototype.slice.call(m.indices);
    return res(o);
  }
  function attempt(f) {
    try {
      return f();
    } catch (e) {
      return 'throws ' + e.name;
    }
  }
  var out = [];
  for (var c = 0; c < 700; c++) {
    var flags = pick(flagSets);
    var st = { u: /[uv]/.test(flags), v: flags.indexOf('v') >= 0, named: false };
    var pattern = disjunction(0, st);
    var re;
    try {
      re = new RegExp(pattern, flags);
    } catch (e) {
      out.push(c + ' /' + pattern + '/' + flags + ' ' + e.name);
      continue;
    }
    var line = [c + ' ' + re.toString()];
    for (var k = 0; k < 3; k++) {
      var s = subject(pattern);
      line.push(res(s));
      re.lastIndex = 0;
      var e1 = execResult(re.exec(s));
      line.push('exec ' + e1 + ' li ' + re.lastIndex);
      re.lastIndex = 1 + rnd(3);
      line.push('exec@' + re.lastIndex + ' ' + execResult(re.exec(s)) + ' li ' + re.lastIndex);
      re.lastIndex = 0;
      line.push('match ' + attempt(function () { var m = s.match(re); return m && re.global ? res(m) : execResult(m); }));
      if (re.global) {
        line.push('matchAll ' + attempt(function () {
          var a = []; for (var m of s.matchAll(re)) a.push(execResult(m)); return a.join(';');
        }));
      }
      re.lastIndex = 0;
      line.push('replace ' + res(s.replace(re, "[$&|$1|$`|$'|$<n1>|$$]")));
      re.lastIndex = 0;
      var calls = [];
      line.push('replaceFn ' + res(s.replace(re, function () {
        var a = Array.prototype.slice.call(arguments);
        calls.push(res(a.slice(0, re.global || calls.length === 0 ? a.length : 0)));
        return '<' + a.map(function (x) { return typeof x === 'object' && x ? res(x) : String(x); }).join(',') + '>';
      })));
      // The replacer's arguments must agree with exec's matches at the same places; a line
      // where they do not shows the engine disagreeing with itself.
      re.lastIndex = 0;
      var viaExec = [], m;
      while ((m = re.exec(s)) !== null) {
        var a = Array.prototype.slice.call(m).concat([m.index, s]);
        if (m.groups) a.push(m.groups);
        viaExec.push(res(a));
        if (!re.global) break;
        if (m[0] === '') re.lastIndex = s.codePointAt(re.lastIndex) > 0xffff && (re.unicode || re.unicodeSets) ? re.lastIndex + 2 : re.lastIndex + 1;
      }
      if (calls.join() !== viaExec.join()) line.push('SELF-INCONSISTENT replace');
      line.push('split ' + res(s.split(re)) + ' ' + res(s.split(re, 2)));
      re.lastIndex = 0;
      line.push('search ' + s.search(re) + ' test ' + re.test(s) + ' li ' + re.lastIndex);
    }
    out.push(line.join(' | '));
  }
  return out.join('\n');
})();
