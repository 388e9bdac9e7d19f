// Plural rule sets: languages grouped by identical CLDR rules, each set compiled to
// straight-line integer tests, plus the CLDR sample numbers for the table-driven test.
'use strict';
const { byteCmp } = require('./util.js');

const categories = ['zero', 'one', 'two', 'few', 'many', 'other'];

// One CLDR condition ("i % 10 = 2..4 and v = 0 or n = 1") as a C++ expression over
// `Operands o`. A test on n holds only for numbers without a visible fraction.
function compile(cond) {
  const ors = cond.trim().split(/\s+or\s+/).map((conj) =>
    conj.split(/\s+and\s+/).map((rel) => {
      const m = /^([niftvwec])\s*(?:%\s*(\d+))?\s*(!=|=)\s*(.+)$/.exec(rel.trim());
      if (!m) throw new Error('unparsed plural relation: ' + rel);
      const [, op, mod, eq, list] = m;
      const field = { n: 'o.I', i: 'o.I', f: 'o.F', t: 'o.T', v: 'o.V', w: 'o.W', e: 'o.C', c: 'o.C' }[op];
      const unsigned = ['n', 'i', 'f', 't'].includes(op);
      const lit = (x) => (unsigned ? `${x}u` : `${x}`);
      const val = mod ? `${field} % ${lit(mod)}` : field;
      const alts = list.split(',').map((item) => {
        const r = item.trim().split('..');
        if (r.length === 2) {
          const lo = Number(r[0]) === 0 && unsigned ? null : `${val} >= ${lit(r[0])}`;
          return lo ? `(${lo} && ${val} <= ${lit(r[1])})` : `${val} <= ${lit(r[1])}`;
        }
        return `${val} == ${lit(r[0])}`;
      });
      let test = alts.length === 1 ? alts[0] : '(' + alts.join(' || ') + ')';
      if (op === 'n') test = `(o.F == 0 && ${test})`;
      return eq === '=' ? test : `!${test.startsWith('(') ? test : '(' + test + ')'}`;
    }).join(' && '));
  return ors.length === 1 ? ors[0] : ors.map((x) => '(' + x + ')').join(' || ');
}

function ruleSets(table) {
  const groups = new Map();  // canonical rules text -> languages
  for (const lang of Object.keys(table)) {
    const rules = [];
    for (const cat of categories.slice(0, 5)) {
      const r = table[lang]['pluralRule-count-' + cat];
      if (r) rules.push([cat, r.split('@')[0].trim()]);
    }
    const key = JSON.stringify(rules);
    if (!groups.has(key)) groups.set(key, { rules, langs: [] });
    groups.get(key).langs.push(lang === 'root' ? 'und' : lang);
  }
  const sets = [...groups.values()];
  for (const s of sets) s.langs.sort(byteCmp);
  // Set 0 has no rules; the rest are numbered by their first language.
  sets.sort((a, b) => (a.rules.length === 0 ? -1 : b.rules.length === 0 ? 1 : byteCmp(a.langs[0], b.langs[0])));
  if (sets[0].rules.length !== 0) sets.unshift({ rules: [], langs: [] });
  return sets;
}

function samples(table, kind) {
  const lines = [];
  for (const lang of Object.keys(table).sort(byteCmp)) {
    for (const cat of categories) {
      const r = table[lang]['pluralRule-count-' + cat];
      if (!r) continue;
      const list = r.split('@').slice(1).map((s) => s.replace(/^(integer|decimal)/, ''))
          .join(',').split(',').map((s) => s.trim()).filter((s) => s && s !== '…');
      lines.push(`${kind} ${lang === 'root' ? 'und' : lang} ${cat} ${list.join(' ')}`);
    }
  }
  return lines;
}

exports.generate = function ({ supplemental, q, header }) {
  const cardinal = supplemental('plurals')['plurals-type-cardinal'];
  const ordinal = supplemental('ordinals')['plurals-type-ordinal'];
  const kinds = [['cardinal', ruleSets(cardinal)], ['ordinal', ruleSets(ordinal)]];

  let c = header + `#include "vantu/i18n/plural_gen.h"

namespace vantu::i18n::gen {

`;
  let h = header + `// CLDR plural rule sets and the languages that share each of them.
#pragma once

#include <cstdint>
#include <string_view>

#include "vantu/i18n/plural.h"

namespace vantu::i18n::gen {

`;
  for (const [kind, sets] of kinds) {
    const tags = [];
    sets.forEach((s, n) => s.langs.forEach((l) => tags.push([l, n])));
    tags.sort((a, b) => byteCmp(a[0], b[0]));
    h += `// ${sets.length} ${kind} rule sets; the tags sorted byte-wise with the number of their set.\n`;
    h += `extern const std::string_view ${kind}Tags[${tags.length}];\n`;
    h += `extern const std::uint8_t ${kind}Sets[${tags.length}];\n`;
    h += `int ${kind}Rule(int set, const Operands& o);\n\n`;
    c += `const std::string_view ${kind}Tags[${tags.length}] = {\n` +
        tags.map(([l]) => `    ${q(l)},\n`).join('') + '};\n\n';
    c += `const std::uint8_t ${kind}Sets[${tags.length}] = {` + tags.map(([, n]) => n).join(', ') + '};\n\n';
    c += `int ${kind}Rule(int set, const Operands& o) {\n  switch (set) {\n`;
    sets.forEach((s, n) => {
      if (n === 0) return;
      c += `    case ${n}:  // ${s.langs.join(' ')}\n`;
      for (const [cat, cond] of s.rules) {
        c += `      if (${compile(cond)}) return ${categories.indexOf(cat)};\n`;
      }
      c += '      return 5;\n';
    });
    c += '    default:\n      return 5;\n  }\n}\n\n';
  }
  c += '}  // namespace vantu::i18n::gen\n';
  h += '}  // namespace vantu::i18n::gen\n';
  const sampleText = '# kind language category samples (CLDR @integer and @decimal lists)\n' +
      [...samples(cardinal, 'cardinal'), ...samples(ordinal, 'ordinal')].join('\n') + '\n';
  return { 'plural_gen.h': h, 'plural_gen.cpp': c, 'testdata/plural_samples_gen.txt': sampleText };
};
