// The compressed locale data sets: core (number symbols and patterns), dates and currencies,
// each a raw deflate stream of fixed parts with a range table beside it, plus the plain
// preferred-hour and week tables.
'use strict';
const path = require('path');
const zlib = require('zlib');
const { byteCmp, cBytes, cString, wrapInts } = require('./util.js');

function loadJSON(npmDir, pkg, locale, file) {
  const name = locale === '' ? 'und' : locale;
  return require(path.join(npmDir, pkg, 'main', name, file + '.json')).main[name];
}

// The locale list, sorted, with the root first, and each locale's parent index.
function localeList(npmDir, supplemental) {
  const cov = require(path.join(npmDir, 'cldr-core', 'coverageLevels.json')).effectiveCoverageLevels;
  const names = Object.keys(cov).filter((k) => cov[k] === 'modern' && k !== 'und').sort(byteCmp);
  const list = [''].concat(names);
  const index = new Map(list.map((n, i) => [n, i]));
  const explicit = supplemental('parentLocales').parentLocales.parentLocale;
  const cldrParent = (n) => {
    if (n in explicit) return explicit[n] === 'root' || explicit[n] === 'und' ? '' : explicit[n];
    const dash = n.lastIndexOf('-');
    return dash < 0 ? '' : n.slice(0, dash);
  };
  const parents = list.map((n) => {
    if (n === '') return 0;
    let p = cldrParent(n);
    while (p !== '' && !index.has(p)) p = cldrParent(p);
    return index.get(p);
  });
  return { list, parents };
}

// Encodes slot values as entries that differ from what the parent chain already supplies.
// values[i] is a Map slot -> string for locale i (resolved data); returns the parts.
function encodeSlots(values, parents, stringOrder) {
  const strings = new Map();
  const stringList = [];
  const ids = (s) => {
    if (!strings.has(s)) {
      strings.set(s, stringList.length);
      stringList.push(s);
    }
    return strings.get(s);
  };
  if (stringOrder) for (const s of stringOrder) ids(s);
  // A parent may sort after its child (nb -> no), so the values a locale inherits are
  // worked out first, then the entries are laid out in list order.
  const own = [];
  const resolved = [];
  const resolve = (i) => {
    if (resolved[i]) return resolved[i];
    const inherited = i === 0 ? new Map() : resolve(parents[i]);
    const mine = new Map(inherited);
    const list = [];
    for (const slot of [...values[i].keys()].sort((a, b) => a - b)) {
      const v = values[i].get(slot);
      if (inherited.has(slot) ? inherited.get(slot) === v : v === '') continue;
      list.push([slot, v]);
      mine.set(slot, v);
    }
    own[i] = list;
    resolved[i] = mine;
    return mine;
  };
  const entries = [];
  const ranges = [];
  for (let i = 0; i < values.length; i++) {
    resolve(i);
    ranges.push(entries.length);
    for (const [slot, v] of own[i]) entries.push([slot, ids(v)]);
  }
  ranges.push(entries.length);
  const entryBytes = Buffer.alloc(entries.length * 3);
  entries.forEach(([slot, id], k) => {
    const v = slot * 32768 + id;
    entryBytes[3 * k] = (v >> 16) & 0xff;
    entryBytes[3 * k + 1] = (v >> 8) & 0xff;
    entryBytes[3 * k + 2] = v & 0xff;
  });
  const lengths = Buffer.from(stringList.map((s) => {
    const n = Buffer.byteLength(s, 'utf8');
    if (n > 255) throw new Error('string too long for the data set: ' + s);
    return n;
  }));
  if (stringList.length > 32767) throw new Error('too many strings');
  const bytes = Buffer.from(stringList.join(''), 'utf8');
  const rangeBytes = Buffer.alloc(ranges.length * 2);
  ranges.forEach((r, k) => rangeBytes.writeUInt16LE(r, 2 * k));
  return { entryBytes, lengths, bytes, rangeBytes, resolved };
}

function numberSlots(npmDir, locale, digitsOf) {
  const n = loadJSON(npmDir, 'cldr-numbers-full', locale, 'numbers').numbers;
  const m = new Map();
  const system = (ns, base) => {
    const sym = n['symbols-numberSystem-' + ns] || {};
    const items = [digitsOf(ns), sym.decimal, sym.group, sym.minusSign, sym.plusSign,
      sym.percentSign, sym.exponential, sym.infinity, sym.nan,
      (n['decimalFormats-numberSystem-' + ns] || {}).standard,
      (n['percentFormats-numberSystem-' + ns] || {}).standard];
    items.forEach((v, k) => m.set(base + k, v === undefined ? '' : v));
  };
  const def = n.defaultNumberingSystem;
  system(def, 191);
  if (digitsOf(def) !== '0123456789') system('latn', 202);
  else for (let k = 0; k < 11; k++) m.set(202 + k, '');
  m.set(213, String(n.minimumGroupingDigits));
  return m;
}

// The 62 skeletons whose available formats fill slots 214 to 275, in slot order.
const skeletons = ('E EEEEd EHm EHms Ed Eh Ehm Ehms H HHmm HHmmss Hm Hms Hmsv Hmsvvvv Hmv Hmvvvv Hv M ' +
    'MEEEEd MEd MMM MMMEEEEd MMMEd MMMM MMMMEEEEd MMMMEd MMMMd MMMMdd MMMd MMMdd MMd MMdd Md Mdd d ' +
    'h hm hms hmsv hmsvvvv hmv hmvvvv hv mmss ms y yM yMEEEEd yMEd yMM yMMM yMMMEEEEd yMMMEd yMMMM ' +
    'yMMMMEEEEd yMMMMEd yMMMMccccd yMMMMd yMMMd yMMdd yMd').split(' ');
const periods = ['am', 'pm', 'midnight', 'noon', 'morning1', 'morning2', 'afternoon1', 'afternoon2',
  'evening1', 'evening2', 'night1', 'night2'];

function dateSlots(npmDir, locale) {
  const g = loadJSON(npmDir, 'cldr-dates-full', locale, 'ca-gregorian').dates.calendars.gregorian;
  const tz = loadJSON(npmDir, 'cldr-dates-full', locale, 'timeZoneNames').dates.timeZoneNames;
  const m = new Map();
  const set = (slot, v) => m.set(slot, typeof v === 'string' ? v : '');
  const contexts = ['format', 'stand-alone'];
  contexts.forEach((ctx, c) => ['abbreviated', 'narrow', 'wide'].forEach((w, k) => {
    for (let month = 1; month <= 12; month++) set(36 * c + 12 * k + month - 1, g.months[ctx][w][month]);
  }));
  const weekdays = ['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat'];
  contexts.forEach((ctx, c) => ['abbreviated', 'narrow', 'short', 'wide'].forEach((w, k) => {
    weekdays.forEach((d, day) => set(72 + 28 * c + 7 * k + day, g.days[ctx][w][d]));
  }));
  // Flexible day periods are kept for zh-Hant alone, the one locale whose formatting uses
  // them; every other locale stores them empty.
  ['abbreviated', 'narrow', 'wide'].forEach((w, k) => periods.forEach((p, n) => {
    const flexible = n >= 2;
    set(128 + 12 * k + n, flexible && locale !== 'zh-Hant' ? '' : g.dayPeriods.format[w][p]);
  }));
  ['eraAbbr', 'eraNarrow', 'eraNames'].forEach((w, k) => [0, 1].forEach((e) => set(164 + 2 * k + e, g.eras[w][e])));
  const sizes = ['full', 'long', 'medium', 'short'];
  sizes.forEach((z, k) => {
    set(170 + k, g.dateFormats[z]);
    set(174 + k, g.timeFormats[z]);
    set(178 + k, g.dateTimeFormats[z]);
    set(182 + k, (g['dateTimeFormats-atTime'] || {}).standard && g['dateTimeFormats-atTime'].standard[z]);
  });
  const utc = ((tz.zone || {}).Etc || {}).UTC || {};
  set(186, tz.gmtFormat);
  set(187, tz.gmtZeroFormat);
  set(188, tz.hourFormat);
  set(189, (utc.long || {}).standard);
  set(190, (utc.short || {}).standard);
  const available = g.dateTimeFormats.availableFormats;
  skeletons.forEach((sk, k) => set(214 + k, available[sk]));
  return m;
}

const overrideCodes = ['CVE', 'EEK', 'ESP', 'EUR', 'GRD', 'ITL', 'LUF', 'PTE', 'TRY'];

function varint(n, out) {
  while (n >= 0x80) {
    out.push((n & 0x7f) | 0x80);
    n >>>= 7;
  }
  out.push(n);
}

// Currency slots 0-22 of a locale, and its symbol and narrow symbol per currency code.
function currencySlots(npmDir, locale, digitsOf, codes) {
  const n = loadJSON(npmDir, 'cldr-numbers-full', locale, 'numbers').numbers;
  const cur = loadJSON(npmDir, 'cldr-numbers-full', locale, 'currencies').numbers.currencies;
  const m = new Map();
  const str = (v) => (typeof v === 'string' ? v : '');
  const system = (ns, base) => {
    const f = n['currencyFormats-numberSystem-' + ns] || {};
    const sym = n['symbols-numberSystem-' + ns] || {};
    m.set(base, str(f.standard));
    m.set(base + 1, str(f.accounting));
    m.set(base + 2, str(sym.currencyDecimal));
    m.set(base + 3, str(sym.currencyGroup));
  };
  const def = n.defaultNumberingSystem;
  system(def, 0);
  if (digitsOf(def) !== '0123456789') system('latn', 4);
  else for (let k = 4; k < 8; k++) m.set(k, '');
  const f = n['currencyFormats-numberSystem-' + def] || {};
  ['zero', 'one', 'two', 'few', 'many', 'other'].forEach((c, k) => m.set(8 + k, str(f['unitPattern-count-' + c])));
  const sym = n['symbols-numberSystem-' + def] || {};
  overrideCodes.forEach((code, k) => {
    const c = cur[code] || {};
    if (c.pattern === undefined && c.decimal === undefined && c.group === undefined) {
      m.set(14 + k, '');
      return;
    }
    // A currency's own separators and pattern, completed from the locale's.
    m.set(14 + k, [c.pattern || str(f.standard), c.decimal || sym.currencyDecimal || sym.decimal,
      c.group || sym.currencyGroup || sym.group].join('\0'));
  });
  const symbols = [];
  for (const code of codes) {
    const c = cur[code] || {};
    symbols.push(str(c.symbol), str(c['symbol-alt-narrow']));
  }
  return { slots: m, symbols };
}

// Symbol records: for each locale the positions whose string differs from what its parents
// give, as groups of (skip, count, NUL-terminated strings).
function encodeSymbols(perLocale, parents) {
  const resolved = [];
  const resolve = (i) => {
    if (resolved[i]) return resolved[i];
    const inherited = i === 0 ? [] : resolve(parents[i]).values;
    const mine = perLocale[i];
    const own = [];
    const values = mine.slice();
    mine.forEach((v, p) => {
      const parentHas = i !== 0 && inherited[p] !== undefined;
      if (parentHas ? inherited[p] === v : v === '') {
        if (!parentHas) values[p] = undefined;
        return;
      }
      own.push(p);
    });
    resolved[i] = { values, own };
    return resolved[i];
  };
  const offsets = Buffer.alloc((perLocale.length + 1) * 4);
  const bytes = [];
  for (let i = 0; i < perLocale.length; i++) {
    offsets.writeUInt32BE(bytes.length, 4 * i);
    const { own } = resolve(i);
    let pos = 0;
    for (let k = 0; k < own.length;) {
      let end = k + 1;
      while (end < own.length && own[end] === own[end - 1] + 1) end++;
      varint(own[k] - pos, bytes);
      varint(end - k, bytes);
      for (let j = k; j < end; j++) {
        for (const b of Buffer.from(perLocale[i][own[j]], 'utf8')) bytes.push(b);
        bytes.push(0);
      }
      pos = own[end - 1] + 1;
      k = end;
    }
  }
  offsets.writeUInt32BE(bytes.length, 4 * perLocale.length);
  return { offsets, bytes: Buffer.from(bytes) };
}

function emitSet(name, parts, rangeBytes) {
  const raw = Buffer.concat(parts);
  const packed = zlib.deflateRawSync(raw, { level: 9, memLevel: 9, strategy: zlib.constants.Z_DEFAULT_STRATEGY });
  return {
    decl: `// ${name} set: raw deflate of ${raw.length} bytes in parts of ${parts.map((p) => p.length).join(', ')}.\n` +
        `extern const unsigned char ${name}Set[${packed.length}];\n` +
        `inline constexpr std::size_t ${name}Parts[${parts.length}] = {${parts.map((p) => p.length).join(', ')}};\n` +
        `// 431 little-endian 16-bit entry numbers.\n` +
        `extern const unsigned char ${name}Ranges[${rangeBytes.length}];\n\n`,
    def: `const unsigned char ${name}Set[${packed.length}] = {${wrapInts([...packed])}};\n\n` +
        `const unsigned char ${name}Ranges[${rangeBytes.length}] = {${wrapInts([...rangeBytes])}};\n\n`,
  };
}

exports.generate = function ({ supplemental, npmDir, header }) {
  const { list, parents } = localeList(npmDir, supplemental);
  const numberingSystems = supplemental('numberingSystems').numberingSystems;
  const digitsOf = (ns) => (numberingSystems[ns] && numberingSystems[ns]._digits) || '';

  // Core set.
  const core = encodeSlots(list.map((l) => numberSlots(npmDir, l, digitsOf)), parents);
  const names = Buffer.from(list.slice(1).join(' '), 'ascii');
  const parentBytes = Buffer.alloc(list.length * 2);
  parents.forEach((p, k) => parentBytes.writeUInt16BE(p, 2 * k));
  const coreSet = emitSet('core', [names, parentBytes, core.entryBytes, core.lengths, core.bytes], core.rangeBytes);

  // Date set.
  const dates = encodeSlots(list.map((l) => dateSlots(npmDir, l)), parents);
  const dateSet = emitSet('date', [dates.entryBytes, dates.lengths, dates.bytes], dates.rangeBytes);

  // Currency set.
  const currencyData = supplemental('currencyData').currencyData;
  const enCur = loadJSON(npmDir, 'cldr-numbers-full', 'en', 'currencies').numbers.currencies;
  // Every code with English data or a place in some region's currency history.
  const codeSet = new Set(Object.keys(enCur).filter((k) => /^[A-Z]{3}$/.test(k)));
  for (const history of Object.values(currencyData.region)) {
    for (const entry of history) codeSet.add(Object.keys(entry)[0]);
  }
  const codes = [...codeSet].sort(byteCmp);
  const fractionDigits = codes.map((code) =>
    (currencyData.fractions[code] || currencyData.fractions.DEFAULT)._digits).join('');
  const currencies = list.map((l) => currencySlots(npmDir, l, digitsOf, codes));
  const curSlots = encodeSlots(currencies.map((c) => c.slots), parents);
  const symbolRecords = encodeSymbols(currencies.map((c) => c.symbols), parents);
  const regionPairs = [];
  for (const [region, history] of Object.entries(currencyData.region)) {
    for (const entry of history) {
      const [code, info] = Object.entries(entry)[0];
      if (info._to === undefined && info._tender !== 'false' && overrideCodes.includes(code)) {
        regionPairs.push(region + ':' + code);
      }
    }
  }
  regionPairs.sort(byteCmp);
  const currencySet = emitSet('currency', [curSlots.entryBytes, curSlots.lengths, curSlots.bytes,
    symbolRecords.offsets, symbolRecords.bytes, Buffer.from(overrideCodes.join(' ')),
    Buffer.from(regionPairs.join(' ')), Buffer.from(codes.join(' ')), Buffer.from(fractionDigits)],
  curSlots.rangeBytes);

  // Preferred hours and week data, plain text.
  const timeData = supplemental('timeData').timeData;
  const hourKeys = Object.keys(timeData).map((k) => [k.replace('_', '-'), timeData[k]._preferred])
      .sort((a, b) => byteCmp(a[0], b[0]));
  const week = supplemental('weekData').weekData;
  const days = { sun: 0, mon: 1, tue: 2, wed: 3, thu: 4, fri: 5, sat: 6 };
  const weekKeys = [...new Set([...Object.keys(week.firstDay), ...Object.keys(week.minDays)])]
      .filter((k) => !k.includes('-alt-')).sort(byteCmp);
  const weekBytes = weekKeys.map((r) => {
    const first = days[week.firstDay[r] || week.firstDay['001']];
    const min = Number(week.minDays[r] || week.minDays['001']);
    return (min << 4) | first;
  });

  let h = header + `// Locale data sets compiled into the program; see localedata.cpp for the layout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantu::i18n::gen {

` + coreSet.decl + dateSet.decl + currencySet.decl + `// Preferred hour: sorted keys separated by spaces, and one letter ("H" or "h") per key.
extern const char hourKeys[];
extern const char hourLetters[${hourKeys.length + 1}];
// Week data: sorted region keys separated by spaces, and one byte per key: the first day of
// the week (0 Sunday) in the low four bits, the minimal days in the first week in the high four.
extern const char weekKeys[];
extern const unsigned char weekValues[${weekKeys.length}];

}  // namespace vantu::i18n::gen
`;
  let c = header + `#include "vantu/i18n/localedata_gen.h"

namespace vantu::i18n::gen {

` + coreSet.def + dateSet.def + currencySet.def +
      `const char hourKeys[] =\n${cString(hourKeys.map((k) => k[0]).join(' '))};\n` +
      `const char hourLetters[${hourKeys.length + 1}] =\n${cString(hourKeys.map((k) => k[1]).join(''))};\n\n` +
      `const char weekKeys[] =\n${cString(weekKeys.join(' '))};\n` +
      `const unsigned char weekValues[${weekKeys.length}] = {${wrapInts(weekBytes)}};\n\n` +
      '}  // namespace vantu::i18n::gen\n';
  return { 'localedata_gen.h': h, 'localedata_gen.cpp': c };
};
