// Differential check of the regular-expression engine against node's: random patterns (the
// syntax node 20 parses, property escapes and case-insensitivity included) run on subjects that
// favour the pattern's own characters and lone or paired surrogates. Both sides must agree on
// acceptance, and on the match with its captures from the backtracker and, for exact patterns,
// from the NFA, the thread list and RE2 on the translation; the literal prefilter, the class and
// the run patterns must agree wherever they answer.
//
//   node zolt/regexp/differential.mjs BUILD/zolt/regexp/regexp_run [SECONDS] [SEED]
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

const [runner, secondsArg = '60', seedArg] = process.argv.slice(2);
if (!runner) {
  console.error('usage: differential.mjs REGEXP_RUN [SECONDS] [SEED]');
  process.exit(2);
}
let seed = Number(seedArg ?? Date.now() % 2147483647) || 1;
const seedUsed = seed;
function rand(n) {
  seed = (seed * 48271) % 2147483647;
  return seed % n;
}
const pick = (a) => a[rand(a.length)];

const literals = ['a', 'b', 'c', 'A', 'B', 'k', 'K', 's', 'S', '\u017f', '\u212a', '\u00e9', '\u00c9',
  '\u00df', '\u1e9e', '\u03c3', '\u03a3', '\u03c2', '0', '1', '-', ' ', '_', '\n', '\u2028', '\u00b5',
  '\u{1F600}', 'x', 'y'];
const escapes = ['\\d', '\\D', '\\w', '\\W', '\\s', '\\S', '.', '\\uD83D', '\\uDE00', '\\u{1F600}',
  '\\x41', '\\u017F', '\\n', '\\0', '\\cJ', '\\-', '\\/', '\\k<n1>'];
const uOnly = ['\\p{L}', '\\p{Lu}', '\\P{Ll}', '\\p{Script=Greek}', '\\p{scx=Grek}', '\\p{ASCII}',
  '\\p{Any}', '\\p{Emoji}', '\\p{Nd}', '\\p{White_Space}'];
const classes = ['[abc]', '[^a-c]', '[a-zA-Z]', '[\\w-]', '[\\d.]', '[^\\s]', '[\\uD83D\\uDE00]',
  '[\\u{1F600}-\\u{1F64F}]', '[k\\u212a]', '[^]', '[]', '[\\b]', '[a-\\u00ff]', '[s-\\u017f]'];
const vClasses = ['[\\w--\\d]', '[[a-z]&&[aeiou]]', '[\\q{ab|c}]', '[\\q{abc|d|}]', '[\\p{L}--[a-z]]',
  '[[abc]--b]', '[\\p{RGI_Emoji_Flag_Sequence}]', '[^[a-c]]', '[\\q{\\u{1F600}x}]'];

function atom(depth, st) {
  const r = rand(20);
  if (r < 6) return pick(literals);
  if (r < 9) return pick(escapes).replace('\\k<n1>', st.named ? '\\k<n1>' : 'k');
  if (r < 11) return st.u ? pick(uOnly) : pick(classes);
  if (r < 13) return st.v ? pick(vClasses) : pick(classes);
  if (depth > 3) return pick(literals);
  const body = () => disjunction(depth + 1, st);
  switch (rand(8)) {
    case 0: return `(?:${body()})`;
    case 1: {
      if (st.named || rand(2)) return `(${body()})`;
      st.named = true;
      return `(?<n1>${body()})`;
    }
    case 2: return `(?=${body()})`;
    case 3: return `(?!${body()})`;
    case 4: return `(?<=${body()})`;
    case 5: return `(?<!${body()})`;
    case 6: return `\\${1 + rand(3)}`;
    default: return `(${body()})`;
  }
}
// Whole patterns of the shapes the class and run patterns serve.
const simpleShapes = ['\\d+', '[a-z]{2,5}', '\\s{2,}', ',', '\\.', '[^a]', '[\\u0041-\\u005A]+', '[\\d-x]',
  '[a-]', '[]', '[^]', 'a{2}', '\\w{1,3}', '[\\b]+', '\\W+', 'b+'];
const runShapes = ['^(\\d+)-(\\d+)$', '^a*b?c', '^(a+)(b{1,2})c', '^\\d{2}-x', '^[a-c]+_(x)?$', '^ab', '^(a)b*$'];
function quantified(depth, st) {
  let a = atom(depth, st);
  const r = rand(12);
  if (r < 7) return a;
  const q = pick(['*', '+', '?', '{2}', '{0,2}', '{1,}', '{2,3}', '{0}']);
  return a + q + (rand(3) === 0 ? '?' : '');
}
function alternative(depth, st) {
  let s = '';
  const n = rand(4);
  for (let i = 0; i < n; i++) {
    const r = rand(14);
    if (r === 0) s += '^';
    else if (r === 1) s += '$';
    else if (r === 2) s += pick(['\\b', '\\B']);
    else s += quantified(depth, st);
  }
  return s;
}
function disjunction(depth, st) {
  let s = alternative(depth, st);
  while (rand(4) === 0) s += '|' + alternative(depth, st);
  return s;
}
function flagsOf() {
  let f = '';
  for (const c of 'ims') if (rand(3) === 0) f += c;
  const mode = rand(3);
  if (mode === 1) f += 'u';
  if (mode === 2) f += 'v';
  if (rand(5) === 0) f += 'y';
  return f;
}
function subjectFor(pattern) {
  const pool = [...literals, '\uD83D', '\uDE00', '\uD83D\uDE00', '\uD83C\uDDEB\uD83C\uDDF7', 'ab', 'abc', 'd'];
  for (const ch of pattern) if (/[a-z0-9]/i.test(ch)) pool.push(ch);
  let s = '';
  const n = rand(10);
  for (let i = 0; i < n; i++) s += pick(pool);
  return s;
}
// Where node 20 departs from the standard, the case is skipped: in the unicode modes it may
// start a match between the halves of a surrogate pair (the standard advances by code points),
// and under v with i it matches characters that a class subtraction or intersection removed
// (/[[abc]--b]/vi matches "b").
function nodeDeparts(pattern, flags, subject, want) {
  if (/[uv]/.test(flags) && want.slots) {
    const at = want.slots[0];
    if (at > 0 && /[\uDC00-\uDFFF]/.test(subject[at] ?? '') && /[\uD800-\uDBFF]/.test(subject[at - 1])) {
      return true;
    }
  }
  return flags.includes('v') && flags.includes('i') && /--|&&/.test(pattern);
}

const units = (s) => Array.from({ length: s.length }, (_, i) => s.charCodeAt(i));

function nodeRun(pattern, flags, subject, start) {
  let re;
  try {
    re = new RegExp(pattern, flags.includes('y') ? flags + 'd' : flags + 'gd');
  } catch {
    return { accepted: false };
  }
  re.lastIndex = start;
  const m = re.exec(subject);
  if (!m) return { accepted: true, slots: null };
  const slots = [];
  for (const pair of m.indices) slots.push(...(pair ?? [-1, -1]));
  return { accepted: true, slots };
}

const child = spawn(runner, [], { stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
const deadline = Date.now() + Number(secondsArg) * 1000;
let runs = 0, failures = 0, skipped = 0;
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
while (Date.now() < deadline && failures < 20) {
  const st = {};
  const flags = flagsOf();
  st.u = /[uv]/.test(flags);
  st.v = flags.includes('v');
  const shape = rand(10);
  const pattern = shape === 0 ? pick(simpleShapes) : shape === 1 ? pick(runShapes) : disjunction(0, st);
  const subject = subjectFor(pattern);
  // Start at a code-point boundary: matchers are never asked to start inside a pair.
  let start = rand(subject.length + 1);
  if (st.u && start > 0 && start < subject.length && /[\uDC00-\uDFFF]/.test(subject[start]) &&
      /[\uD800-\uDBFF]/.test(subject[start - 1])) start--;
  const want = nodeRun(pattern, flags, subject, start);
  child.stdin.write(JSON.stringify({ p: units(pattern), f: flags, s: units(subject), i: start }) + '\n');
  const got = JSON.parse((await lines.next()).value);
  runs++;
  const report = (what) => {
    failures++;
    console.log(`${what}: /${pattern}/${flags} on ${JSON.stringify(subject)} from ${start}\n` +
      `  node: ${JSON.stringify(want)}\n  ours: ${JSON.stringify(got)}`);
  };
  if (want.accepted !== !got.error) {
    report('acceptance');
    continue;
  }
  if (!want.accepted) continue;
  if (nodeDeparts(pattern, flags, subject, want)) {
    skipped++;
    continue;
  }
  if (!same(got.bt, want.slots)) report('backtracker');
  else if (got.exact && got.nat !== 'none' && !same(got.nat, want.slots)) report('nfa');
  else if (got.exact && got.pike !== 'none' && !same(got.pike, want.slots)) report('thread list');
  else if (got.exact && !['none', 'divert'].includes(got.re2) && !same(got.re2, want.slots)) report('re2');
  else if (got.lit !== 'none' && !same(got.lit, want.slots)) report('literal');
  else if (got.simple !== 'none' && !same(got.simple, want.slots)) report('simple class');
  else if (got.run !== 'none' && !same(got.run, want.slots)) report('run pattern');
}
child.stdin.end();
console.log(`${runs} runs, ${failures} failures, ${skipped} skipped where node departs (seed ${seedUsed})`);
process.exit(failures ? 1 : 0);
