// Generates base/unicode_tables_gen.cpp and zolt/regexp/unicode_tables_gen.cpp from the Unicode
// Character Database as the npm package @unicode/unicode-<version> ships it, with the property
// and value aliases of the ECMAScript alias packages (tools/npm/unicode).
//
//   scripts/deps.sh gen && node tools/unicode/gen.mjs
//
// Tables: general category of every assigned code point as merged ranges, the ID_Start,
// ID_Continue, White_Space, Cased and Case_Ignorable properties as ranges, and the simple case mappings (upper, lower,
// folding) plus the orbit of each case-equivalence class as sorted pairs, and the upper-case
// mappings of SpecialCasing that expand to two or three code points.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const version = '17.0.0';
const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const ucd = join(root, 'tools', 'npm', 'unicode', 'node_modules', '@unicode', `unicode-${version}`);

async function load(path) {
  return (await import(join(ucd, path))).default;
}

// Category order is the enum order of base::unicode::Category.
const categories = [
  ['Lu', 'Uppercase_Letter'], ['Ll', 'Lowercase_Letter'], ['Lt', 'Titlecase_Letter'],
  ['Lm', 'Modifier_Letter'], ['Lo', 'Other_Letter'], ['Mn', 'Nonspacing_Mark'],
  ['Mc', 'Spacing_Mark'], ['Me', 'Enclosing_Mark'], ['Nd', 'Decimal_Number'],
  ['Nl', 'Letter_Number'], ['No', 'Other_Number'], ['Pc', 'Connector_Punctuation'],
  ['Pd', 'Dash_Punctuation'], ['Ps', 'Open_Punctuation'], ['Pe', 'Close_Punctuation'],
  ['Pi', 'Initial_Punctuation'], ['Pf', 'Final_Punctuation'], ['Po', 'Other_Punctuation'],
  ['Sm', 'Math_Symbol'], ['Sc', 'Currency_Symbol'], ['Sk', 'Modifier_Symbol'],
  ['So', 'Other_Symbol'], ['Zs', 'Space_Separator'], ['Zl', 'Line_Separator'],
  ['Zp', 'Paragraph_Separator'], ['Cc', 'Control'], ['Cf', 'Format'], ['Cs', 'Surrogate'],
  ['Co', 'Private_Use'],
];

const hex = (n) => '0x' + n.toString(16).toUpperCase().padStart(4, '0');

// Ranges are [begin, end) in the package; the tables hold inclusive bounds.
function mergeRanges(ranges) {
  const sorted = ranges.map((r) => [r.begin, r.end - 1]).sort((a, b) => a[0] - b[0]);
  const out = [];
  for (const [lo, hi] of sorted) {
    const last = out[out.length - 1];
    if (last && last[1] + 1 >= lo) last[1] = Math.max(last[1], hi);
    else out.push([lo, hi]);
  }
  return out;
}

// Each table is a file-local array plus an exported span over it.
function table(type, name, rows, perLine) {
  const lines = [];
  for (let i = 0; i < rows.length; i += perLine) lines.push('    ' + rows.slice(i, i + perLine).join(' '));
  return {
    array: `const ${type} ${name}_[] = {\n${lines.join('\n')}\n};\n`,
    span: `const std::span<const ${type}> ${name}(${name}_);\n`,
  };
}
const rangeTable = (name, ranges) =>
  table('Range', name, ranges.map(([lo, hi]) => `{${hex(lo)}, ${hex(hi)}},`), 1);
const pairTable = (name, pairs) =>
  table('Pair', name, pairs.sort((a, b) => a[0] - b[0]).map(([a, b]) => `{${hex(a)}, ${hex(b)}},`), 4);

const catRanges = [];
for (let i = 0; i < categories.length; i++) {
  for (const [lo, hi] of mergeRanges(await load(`General_Category/${categories[i][1]}/ranges.mjs`))) {
    catRanges.push([lo, hi, i]);
  }
}
catRanges.sort((a, b) => a[0] - b[0]);
for (let i = 1; i < catRanges.length; i++) {
  if (catRanges[i][0] <= catRanges[i - 1][1]) throw new Error('overlapping categories');
}

const upper = [...(await load('Simple_Case_Mapping/Uppercase/code-points.mjs'))];
const lower = [...(await load('Simple_Case_Mapping/Lowercase/code-points.mjs'))];
// The unconditional SpecialCasing upper-case mappings that give more than one code point.
const upperExpansions = [...(await load('Special_Casing/Uppercase/code-points.mjs'))]
  .filter(([, to]) => to.length > 1)
  .sort((a, b) => a[0] - b[0]);
const fold = [...(await load('Case_Folding/C/code-points.mjs')), ...(await load('Case_Folding/S/code-points.mjs'))];

// Orbits: code points that fold to the same code point form one class; each member maps to the
// next larger member, the largest to the smallest.
const classes = new Map();
for (const [from, to] of fold) {
  if (!classes.has(to)) classes.set(to, new Set([to]));
  classes.get(to).add(from);
}
const orbit = [];
for (const members of classes.values()) {
  const m = [...members].sort((a, b) => a - b);
  for (let i = 0; i < m.length; i++) orbit.push([m[i], m[(i + 1) % m.length]]);
}

const tables = [
  table('CategoryRange', 'kCategoryRanges',
        catRanges.map(([lo, hi, c]) => `{${hex(lo)}, ${hex(hi)}, Category::k${categories[c][0]}},`), 1),
  rangeTable('kIDStartRanges', mergeRanges(await load('Binary_Property/ID_Start/ranges.mjs'))),
  rangeTable('kIDContinueRanges', mergeRanges(await load('Binary_Property/ID_Continue/ranges.mjs'))),
  rangeTable('kWhiteSpaceRanges', mergeRanges(await load('Binary_Property/White_Space/ranges.mjs'))),
  rangeTable('kCasedRanges', mergeRanges(await load('Binary_Property/Cased/ranges.mjs'))),
  rangeTable('kCaseIgnorableRanges', mergeRanges(await load('Binary_Property/Case_Ignorable/ranges.mjs'))),
  pairTable('kToUpperPairs', upper),
  pairTable('kToLowerPairs', lower),
  pairTable('kFoldPairs', fold),
  pairTable('kOrbitPairs', orbit),
  table('Expansion', 'kUpperExpansions', upperExpansions.map(([from, to]) =>
    `{${hex(from)}, {${[0, 1, 2].map((i) => hex(to[i] ?? 0)).join(', ')}}},`), 1),
];

const out = `// Generated by tools/unicode/gen.mjs from the Unicode Character Database ${version}. Do not edit.
#include "base/unicode_tables.h"

namespace base::unicode::tables {

namespace {
${tables.map((t) => t.array).join('')}}  // namespace

${tables.map((t) => t.span).join('')}
}  // namespace base::unicode::tables
`;

writeFileSync(join(root, 'base', 'unicode_tables_gen.cpp'), out);
console.log(`unicode: ${catRanges.length} category ranges, ${orbit.length} orbit entries`);

// ---------------------------------------------------------------------------------------------
// zolt/regexp/unicode_tables_gen.cpp: the property, script-extension, string-property and case
// tables behind regular-expression property escapes and case-insensitive matching, packed as
// varint byte strings that the engine decodes on first use (zolt/regexp/unicode.cpp).

const valueAliases = (await import(join(root, 'tools', 'npm', 'unicode', 'node_modules',
  'unicode-property-value-aliases-ecmascript', 'index.js'))).default;
const propertyAliases = (await import(join(root, 'tools', 'npm', 'unicode', 'node_modules',
  'unicode-property-aliases-ecmascript', 'index.mjs'))).default;
const ucdIndex = await load('index.mjs');

function varint(out, v) {
  if (v < 0 || !Number.isInteger(v)) throw new Error(`bad varint ${v}`);
  while (v >= 0x80) {
    out.push((v & 0x7f) | 0x80);
    v = Math.floor(v / 128);
  }
  out.push(v);
}
const zigzag = (v) => (v >= 0 ? 2 * v : -2 * v - 1);

// Range list: (gap, length) pairs; gap from one past the previous hi, length = hi - lo.
function packRanges(ranges) {
  const out = [];
  let base = 0;
  for (const [lo, hi] of ranges) {
    varint(out, lo - base);
    varint(out, hi - lo);
    base = hi + 1;
  }
  return out;
}
// Case map: (gap, zig-zag delta) pairs over ascending keys.
function packMap(pairs) {
  const out = [];
  let base = 0;
  for (const [k, v] of [...pairs].sort((a, b) => a[0] - b[0])) {
    varint(out, k - base);
    varint(out, zigzag(v - k));
    base = k + 1;
  }
  return out;
}
// Sequence list: count, then the code points.
function packSequences(seqs) {
  const out = [];
  for (const s of seqs) {
    varint(out, s.length);
    for (const c of s) varint(out, c);
  }
  return out;
}
const cmpSeq = (a, b) => {
  for (let i = 0; i < Math.min(a.length, b.length); i++) if (a[i] !== b[i]) return a[i] - b[i];
  return a.length - b.length;
};
const byteOrder = (a, b) => (Buffer.from(a[0]) < Buffer.from(b[0]) ? -1 : Buffer.from(a[0]) > Buffer.from(b[0]) ? 1 : 0);
const bytesLit = (bytes) => {
  const parts = [];
  for (let i = 0; i < bytes.length; i += 32) {
    parts.push('"' + bytes.slice(i, i + 32).map((b) => '\\' + b.toString(8).padStart(3, '0')).join('') + '"');
  }
  return parts.length ? `std::string_view(${parts.join('\n        ')}, ${bytes.length})` : 'std::string_view()';
};
const loadRanges = async (path) => mergeRanges(await load(path));

// General categories: the short names are the canonical ones.
const gcLong = new Map();  // long name -> short name
for (const [alias, long] of valueAliases.get('General_Category')) {
  if (alias.length <= 2 && !gcLong.has(long)) gcLong.set(long, alias);
}
const gcAliasRows = [];
for (const [alias, long] of valueAliases.get('General_Category')) gcAliasRows.push([alias, gcLong.get(long)]);
for (const [long, short] of gcLong) gcAliasRows.push([long, short]);
const gcSetRows = [];
for (const long of ucdIndex.General_Category) {
  if (!gcLong.has(long)) throw new Error(`no short name for ${long}`);
  gcSetRows.push([gcLong.get(long), await loadRanges(`General_Category/${long}/ranges.mjs`)]);
}

// Scripts: the four-letter code is the canonical name.
const scriptCode = new Map();  // long name -> code
for (const [alias, long] of valueAliases.get('Script')) {
  if (alias.length === 4 && !alias.startsWith('Qaa')) scriptCode.set(long, alias);
}
const scriptAliasRows = [];
for (const [alias, long] of valueAliases.get('Script')) scriptAliasRows.push([alias, scriptCode.get(long)]);
for (const [long, code] of scriptCode) {
  scriptAliasRows.push([long, code]);
  if (long !== code) scriptAliasRows.push([code, code]);
}
const scriptLongNames = [...scriptCode.keys()];
const scriptSetRows = [];
for (const long of scriptLongNames) {
  const ranges = ucdIndex.Script.includes(long) ? await loadRanges(`Script/${long}/ranges.mjs`) : [];
  scriptSetRows.push([scriptCode.get(long), ranges, long]);
}
for (const long of ucdIndex.Script) if (!scriptCode.has(long)) throw new Error(`no code for script ${long}`);

// Binary properties: ECMAScript's list, by canonical name, except those built by the engine.
const binaryAliasRows = [];
const binaryNames = new Set();
for (const [alias, name] of propertyAliases) {
  if (['gc', 'sc', 'scx'].includes(alias)) continue;
  binaryNames.add(name);
  if (alias !== name) binaryAliasRows.push([alias, name]);
}
for (const name of ['ASCII', 'Any', 'Assigned']) binaryNames.add(name);
for (const name of binaryNames) binaryAliasRows.push([name, name]);
const binarySetRows = [];
for (const name of binaryNames) {
  if (['ASCII', 'Any', 'Assigned'].includes(name)) continue;
  binarySetRows.push([name, await loadRanges(`Binary_Property/${name}/ranges.mjs`)]);
}

// Script extensions: runs of code points whose extension list differs from their script.
scriptSetRows.sort(byteOrder);
const scriptIndex = new Map(scriptSetRows.map((r, i) => [r[2], i]));
const scxOf = new Map();  // code point -> script numbers
for (const long of ucdIndex.Script_Extensions) {
  for (const cp of await load(`Script_Extensions/${long}/code-points.mjs`)) {
    if (!scxOf.has(cp)) scxOf.set(cp, []);
    scxOf.get(cp).push(scriptIndex.get(long));
  }
}
const scOf = new Map();
for (const long of ucdIndex.Script) {
  for (const [lo, hi] of await loadRanges(`Script/${long}/ranges.mjs`)) {
    for (let c = lo; c <= hi; c++) scOf.set(c, scriptIndex.get(long));
  }
}
const scxRecords = [];
for (const cp of [...scxOf.keys()].sort((a, b) => a - b)) {
  const list = scxOf.get(cp).sort((a, b) => a - b);
  if (list.length === 1 && list[0] === scOf.get(cp)) continue;
  const last = scxRecords[scxRecords.length - 1];
  if (last && last.hi + 1 === cp && last.list.join() === list.join()) last.hi = cp;
  else scxRecords.push({ lo: cp, hi: cp, list });
}
const scxBytes = [];
{
  let base = 0;
  for (const r of scxRecords) {
    varint(scxBytes, r.lo - base);
    varint(scxBytes, r.hi - r.lo);
    varint(scxBytes, r.list.length);
    for (const s of r.list) varint(scxBytes, s);
    base = r.hi + 1;
  }
}

// Properties of strings.
const stringPropertyRows = [];
for (const name of ['Basic_Emoji', 'Emoji_Keycap_Sequence', 'RGI_Emoji_Flag_Sequence',
  'RGI_Emoji_Modifier_Sequence', 'RGI_Emoji_Tag_Sequence', 'RGI_Emoji_ZWJ_Sequence']) {
  const singles = [];
  const seqs = [];
  for (const s of await load(`Sequence_Property/${name}/index.mjs`)) {
    const cps = [...s].map((ch) => ch.codePointAt(0));
    if (cps.length === 1) singles.push({ begin: cps[0], end: cps[0] + 1 });
    else seqs.push(cps);
  }
  seqs.sort(cmpSeq);
  stringPropertyRows.push([name, mergeRanges(singles), seqs]);
}

// Case maps: simple case folding (C and S), and the upper-casing rule of patterns without the
// unicode flag (full upper case of a BMP unit when it is one unit, never from non-ASCII to ASCII).
const specialUpper = await load('Special_Casing/Uppercase/code-points.mjs');
const simpleUpper = new Map(upper);
const nonUnicode = [];
for (let ch = 0; ch <= 0xffff; ch++) {
  let cu;
  if (specialUpper.has(ch)) {
    const full = specialUpper.get(ch);
    if (full.length !== 1) continue;
    cu = full[0];
  } else {
    cu = simpleUpper.has(ch) ? simpleUpper.get(ch) : ch;
  }
  if (cu === ch || cu > 0xffff || (ch >= 128 && cu < 128)) continue;
  nonUnicode.push([ch, cu]);
}

const aliasTable = (name, rows) => {
  const uniq = [...new Map(rows.map((r) => [r[0], r])).values()].sort(byteOrder);
  return {
    array: `const AliasRow ${name}_[] = {\n${uniq.map(([a, n]) => `    {"${a}", "${n}"},`).join('\n')}\n};\n`,
    span: `const std::span<const AliasRow> ${name}(${name}_);\n`,
    rows: uniq.length,
  };
};
const setTable = (name, rows) => {
  rows = [...rows].sort(byteOrder);
  return {
    array: `const SetRow ${name}_[] = {\n${rows.map(([n, r]) => `    {"${n}", ${bytesLit(packRanges(r))}},`).join('\n')}\n};\n`,
    span: `const std::span<const SetRow> ${name}(${name}_);\n`,
    rows: rows.length,
  };
};
const regexpTables = [
  aliasTable('kGcAliases', gcAliasRows),
  setTable('kGcSets', gcSetRows),
  aliasTable('kScriptAliases', scriptAliasRows),
  setTable('kScriptSets', scriptSetRows),
  aliasTable('kBinaryAliases', binaryAliasRows),
  setTable('kBinarySets', binarySetRows),
  {
    array: `const StringPropertyRow kStringProperties_[] = {\n${stringPropertyRows.sort(byteOrder).map(([n, r, s]) =>
      `    {"${n}", ${bytesLit(packRanges(r))},\n     ${bytesLit(packSequences(s))}},`).join('\n')}\n};\n`,
    span: 'const std::span<const StringPropertyRow> kStringProperties(kStringProperties_);\n',
  },
];
const regexpOut = `// Generated by tools/unicode/gen.mjs from the Unicode Character Database ${version}. Do not edit.
#include "zolt/regexp/unicode_tables.h"

namespace zolt::regexp::tables {

namespace {
${regexpTables.map((t) => t.array).join('')}}  // namespace

${regexpTables.map((t) => t.span).join('')}
const std::string_view kScriptExtensions = ${bytesLit(scxBytes)};
const std::string_view kSimpleFolding = ${bytesLit(packMap(fold))};
const std::string_view kNonUnicodeCase = ${bytesLit(packMap(nonUnicode))};

}  // namespace zolt::regexp::tables
`;
writeFileSync(join(root, 'zolt', 'regexp', 'unicode_tables_gen.cpp'), regexpOut);
console.log(`regexp: ${regexpTables.map((t) => t.rows).filter(Boolean).join('/')} rows, ` +
  `${scxRecords.length} extension records, ${fold.length} folding and ${nonUnicode.length} upper-case entries`);

// The upper-case expansions of String.prototype.toUpperCase: every code point whose full
// (unconditional) upper-case mapping has more than one code point, with that mapping as UTF-8.
const utf8Lit = (cps) => '"' + [...Buffer.from(String.fromCodePoint(...cps), 'utf8')]
  .map((b) => '\\x' + b.toString(16).padStart(2, '0')).join('') + '"';
const expansions = [...specialUpper].filter(([, v]) => v.length > 1).sort((a, b) => a[0] - b[0]);
const engineOut = `// Generated by tools/unicode/gen.mjs from the Unicode Character Database ${version}. Do not edit.
#include "zolt/engine/upper_expansions.h"

namespace zolt::engine {

namespace {
const UpperExpansion kUpperExpansions_[] = {
${expansions.map(([cp, v]) => `    {${hex(cp)}, ${utf8Lit(v)}},`).join('\n')}
};
}  // namespace

const std::span<const UpperExpansion> kUpperExpansions(kUpperExpansions_);

}  // namespace zolt::engine
`;
writeFileSync(join(root, 'zolt', 'engine', 'upper_expansions_gen.cpp'), engineOut);
console.log(`engine: ${expansions.length} upper-case expansions`);
