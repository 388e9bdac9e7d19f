// Runs esbuild (transform with the ts loader) and ts-blank-space on the TypeScript corpus of
// parse_ts_bench.cpp and prints MB/s, so that the C++ benchmark's figures read as ratios. Both
// peers also print JavaScript, which the C++ parser does not. The file set is the same: the
// non-declaration .ts sources of rxjs and zod, less those ts-blank-space refuses (the files
// with syntax that is not erasable). Run: node parse_ts_bench_peers.mjs
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '../../tools/npm/tscorpus');
const require = createRequire(join(root, 'package.json'));
const esbuild = require('esbuild');
const { default: tsBlankSpace } = await import(require.resolve('ts-blank-space'));

function walk(dir, files) {
  for (const name of readdirSync(dir).sort()) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) walk(p, files);
    else if (/\.[cm]?ts$/.test(name) && !/\.d\.[cm]?ts$/.test(name)) files.push(p);
  }
  return files;
}

const files = [];
for (const pkg of ['rxjs/src', 'zod/src']) {
  for (const p of walk(join(root, 'node_modules', pkg), [])) {
    const src = readFileSync(p, 'utf8');
    let refused = false;
    tsBlankSpace(src, () => { refused = true; });
    if (!refused) files.push(src);
  }
}
const mb = files.reduce((n, s) => n + Buffer.byteLength(s), 0) / (1024 * 1024);

const peers = {
  esbuild: (src) => esbuild.transformSync(src, { loader: 'ts' }),
  'ts-blank-space': (src) => tsBlankSpace(src),
};

function measure(fn) {
  for (let i = 0; i < 3; i++) fn();  // warm up the JIT
  let runs = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  while (runs < 5 || elapsed < 3_000_000_000n) {
    fn();
    runs++;
    elapsed = process.hrtime.bigint() - start;
  }
  return Number(elapsed) / 1e9 / runs;
}

console.log(`corpus: ${files.length} files, ${mb.toFixed(2)} MiB`);
for (const [name, run] of Object.entries(peers)) {
  const secs = measure(() => { for (const src of files) run(src); });
  console.log(`${name.padEnd(15)} ${(secs * 1000).toFixed(1).padStart(8)} ms ` +
              `${(mb / secs).toFixed(1).padStart(7)} MiB/s`);
}
