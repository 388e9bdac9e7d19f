// The peer of heap_bench.cpp in Node: allocation of small objects and full collections of a heap
// holding about 100 MiB of live objects. Run: node --jitless --expose-gc heap_bench.js
'use strict';

const kBatch = 4096;
const kRounds = 2000;

function allocate(make) {
  const keep = new Array(kBatch);
  const t0 = process.hrtime.bigint();
  for (let r = 0; r < kRounds; r++) {
    for (let i = 0; i < kBatch; i++) keep[i] = make(i);
  }
  const ns = Number(process.hrtime.bigint() - t0);
  return ns / (kRounds * kBatch);
}

// Objects of two, four and six fields come near the 32, 48 and 64-byte cells of the C++ run.
const shapes = {
  'two fields': (i) => ({a: i, b: null}),
  'four fields': (i) => ({a: i, b: null, c: null, d: null}),
  'six fields': (i) => ({a: i, b: null, c: null, d: null, e: null, f: null}),
};
for (const [name, make] of Object.entries(shapes)) {
  allocate(make);  // warm-up
  console.log(`allocate ${name}: ${allocate(make).toFixed(1)} ns/object`);
}

if (typeof gc !== 'function') {
  console.log('collection: run with --expose-gc');
} else {
  gc();
  const base = process.memoryUsage().heapUsed;
  const chains = new Array(1024).fill(null);
  let i = 0;
  while (process.memoryUsage().heapUsed - base < 100 * 1024 * 1024) {
    for (let k = 0; k < 100000; k++, i++) {
      chains[i % 1024] = {next: chains[i % 1024], a: 0, b: 0, c: 0, d: 0};
    }
  }
  gc();
  const live = (process.memoryUsage().heapUsed - base) / (1024 * 1024);
  const runs = 10;
  const t0 = process.hrtime.bigint();
  for (let r = 0; r < runs; r++) gc();
  const ms = Number(process.hrtime.bigint() - t0) / 1e6 / runs;
  console.log(`full collection, ${live.toFixed(0)} MiB live in ${i} objects: ${ms.toFixed(1)} ms`);
}
