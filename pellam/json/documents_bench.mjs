// Node's JSON.parse and JSON.stringify on the documents of documents_bench.cpp, and the table of
// ratios of that benchmark's results. Run:
//   build/release/pellam/json/pellam_json_bench --benchmark_filter=Doc \
//       --benchmark_format=json > /tmp/doc.json
//   node pellam/json/documents_bench.mjs /tmp/doc.json
// Without an argument it prints Node's figures alone. PELLAM_JSON_DOCS names the documents'
// folder as for the benchmark binary.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const docs = ['twitter', 'citm_catalog', 'canada', 'gsoc-2018', 'github_events', 'numbers', 'mesh',
              'marine_ik', 'random', 'update-center'];

function documentsDir() {
  if (process.env.PELLAM_JSON_DOCS) return process.env.PELLAM_JSON_DOCS;
  for (const rel of ['../shared/bench/json', '../../shared/bench/json']) {
    const p = path.resolve(root, rel);
    if (fs.existsSync(p)) return p;
  }
  throw new Error('documents missing: set PELLAM_JSON_DOCS');
}

// Bytes per second of fn over bytes of input, best of five runs of at least 100 ms each.
function rate(bytes, fn) {
  let best = 0;
  for (let run = 0; run < 5; run++) {
    let n = 0;
    const start = process.hrtime.bigint();
    let ns = 0n;
    do {
      fn();
      n++;
      ns = process.hrtime.bigint() - start;
    } while (ns < 100_000_000n);
    best = Math.max(best, (bytes * n) / (Number(ns) / 1e9));
  }
  return best;
}

const gb = (x) => (x / 1e9).toFixed(2);

const dir = documentsDir();
const node = {};
for (const name of docs) {
  const text = fs.readFileSync(path.join(dir, name + '.json'), 'utf8');
  const bytes = Buffer.byteLength(text);
  const value = JSON.parse(text);
  const outBytes = Buffer.byteLength(JSON.stringify(value));
  node[name] = {
    parse: rate(bytes, () => JSON.parse(text)),
    stringify: rate(outBytes, () => JSON.stringify(value)),
  };
}

const results = process.argv[2] ? JSON.parse(fs.readFileSync(process.argv[2], 'utf8')) : null;
if (!results) {
  console.log('| document | JSON.parse GB/s | JSON.stringify GB/s |');
  console.log('|---|---|---|');
  for (const name of docs) {
    console.log(`| ${name} | ${gb(node[name].parse)} | ${gb(node[name].stringify)} |`);
  }
  process.exit(0);
}

const speed = {};
for (const b of results.benchmarks) {
  if (b.run_type === 'aggregate' && b.aggregate_name !== 'median') continue;
  speed[b.run_name ?? b.name] = b.bytes_per_second;
}
const at = (what, who, name) => speed[`BM_Doc${what}_${who}/${name}`];
const pair = (ours, peer) =>
  ours && peer ? `${gb(ours)} / ${gb(peer)} = ${(ours / peer).toFixed(2)}x` : 'n/a';

console.log('GB/s of input (encode: of output); ours / peer = ratio');
console.log('| document | decode: ours / RapidJSON | ours / JSON.parse | encode: ours / RapidJSON | ' +
            'ours / JSON.stringify | validate: ours / simdjson |');
console.log('|---|---|---|---|---|---|');
for (const name of docs) {
  const dec = at('Decode', 'Pellam', name), enc = at('Encode', 'Pellam', name);
  console.log(`| ${name} | ${pair(dec, at('Decode', 'RapidJSON', name))} | ` +
              `${pair(dec, node[name].parse)} | ${pair(enc, at('Encode', 'RapidJSON', name))} | ` +
              `${pair(enc, node[name].stringify)} | ` +
              `${pair(at('Validate', 'Pellam', name), at('Validate', 'Simdjson', name))} |`);
}
