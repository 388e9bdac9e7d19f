// Writes number_intl_all.tsv: every locale of the generated data (CLDR modern coverage) with a
// grouped decimal, a percent and a euro amount, and the text Node's Intl.NumberFormat gives.
// Run from this folder: node number_intl_all.mjs > number_intl_all.tsv
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const cov = JSON.parse(fs.readFileSync(path.join(here, '..', '..', '..', 'tools', 'npm', 'cldr',
  'node_modules', 'cldr-core', 'coverageLevels.json'), 'utf8')).effectiveCoverageLevels;
const locales = Object.keys(cov).filter((k) => cov[k] === 'modern' && k !== 'und').sort();
const rows = [
  ['-1234567.891', '-', {}],
  ['0.256', 'pct', { style: 'percent' }],
  ['-1234.5', 'cur=EUR', { style: 'currency', currency: 'EUR' }],
];
const lines = [];
for (const locale of locales) {
  for (const [value, name, opts] of rows) {
    lines.push([locale, value, name, new Intl.NumberFormat(locale, opts).format(value)].join('\t'));
  }
}
process.stdout.write(lines.join('\n') + '\n');
