// Parses the bundles of parse_bench.cpp with acorn and meriyah and prints MB/s per file, so
// that the C++ benchmark's figures can be read as ratios. Run: node parse_bench_peers.mjs
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '../../tools/npm/parsebench');
const require = createRequire(join(root, 'package.json'));
const acorn = require('acorn');
const meriyah = require('meriyah');

const bundles = [
  ['typescript', 'typescript/lib/typescript.js', 'script'],
  ['core_js', 'core-js-bundle/index.js', 'script'],
  ['web_streams', 'web-streams-polyfill/dist/ponyfill.mjs', 'module'],
];

const parsers = {
  acorn: (src, type) => acorn.parse(src, { ecmaVersion: 'latest', sourceType: type }),
  meriyah: (src, type) => (type === 'module' ? meriyah.parseModule(src) : meriyah.parseScript(src)),
};

function measure(fn) {
  for (let i = 0; i < 3; i++) fn();  // warm up the JIT
  let runs = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  while (runs < 5 || elapsed < 2_000_000_000n) {
    fn();
    runs++;
    elapsed = process.hrtime.bigint() - start;
  }
  return Number(elapsed) / 1e9 / runs;
}

for (const [name, rel, type] of bundles) {
  const src = readFileSync(join(root, 'node_modules', rel), 'utf8');
  const mb = Buffer.byteLength(src) / (1024 * 1024);
  for (const [parser, parse] of Object.entries(parsers)) {
    const secs = measure(() => parse(src, type));
    console.log(`${name.padEnd(12)} ${parser.padEnd(8)} ${(secs * 1000).toFixed(1).padStart(8)} ms ` +
                `${(mb / secs).toFixed(1).padStart(7)} MiB/s`);
  }
}

// The small script and eval of BM_SmallParseOnRuntimeThread, in microseconds per parse.
const small = [
  ['small_script', 'var total = 0; for (var i = 0; i < 10; i++) total += i;'],
  ['small_eval', 'a + b * (c - 1)'],
];
for (const [name, src] of small) {
  for (const [parser, parse] of Object.entries(parsers)) {
    const secs = measure(() => parse(src, 'script'));
    console.log(`${name.padEnd(12)} ${parser.padEnd(8)} ${(secs * 1e6).toFixed(2).padStart(8)} us`);
  }
}
