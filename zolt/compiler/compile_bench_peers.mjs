// Compiles the generated sources and the npm bundles of compile_bench.cpp with Node's engine, eagerly (every
// function compiled to bytecode up front, as this compiler does), and prints MB/s, so that the
// C++ benchmark's figures read as ratios. Run: node --no-lazy compile_bench_peers.mjs
import fs from 'node:fs';
import vm from 'node:vm';

function statements(i) {
  return `  for (let k = 0; k < b; k++) { s += k * a - (t >> 1); if (s > ${i} && o.x) s = o.y[k] | 0; }\n` +
    `  while (t < b) { t = t + 2; o.count++; }\n` +
    `  var r${i} = {x: s, y: [s, t, 3], z: \`v\${s}\`, w: o.m(s, t, ${i})};\n` +
    `  if (typeof r${i}.x === "number" && r${i}.y.length > 2) t = r${i}.z.length;\n`;
}
function manyFunctions() {
  let src = '';
  for (let i = 0; i < 2000; i++)
    src += `function f${i}(a, b, o) {\n  var s = 0, t = a;\n` + statements(i) + '  return s + t;\n}\n';
  return src;
}
function largeFunction() {
  let src = 'function big(a, b, o) {\n  var s = 0, t = a;\n';
  for (let i = 0; i < 200; i++) src += statements(i);
  return src + '  return s + t;\n}\n';
}

const npm = new URL('../../tools/npm/', import.meta.url);
const inputs = [['many_functions', manyFunctions()], ['large_function', largeFunction()]];
for (const [name, rel] of [['typescript', 'tscorpus/node_modules/typescript/lib/typescript.js'],
                           ['acorn', 'parsebench/node_modules/acorn/dist/acorn.js']]) {
  const file = new URL(rel, npm);
  if (fs.existsSync(file)) inputs.push([name, fs.readFileSync(file, 'utf8')]);
}

for (const [name, src] of inputs) {
  const mb = Buffer.byteLength(src) / (1024 * 1024);
  // CPU time, as the C++ benchmark reports it, so that a loaded machine skews neither side.
  let runs = 0;
  const start = process.cpuUsage();
  let used = 0;
  while (runs < 5 || used < 2e6) {
    // A unique tail defeats the engine's compilation cache.
    new vm.Script(src + `\n// ${runs}`);
    runs++;
    const u = process.cpuUsage(start);
    used = u.user + u.system;
  }
  const secs = used / 1e6 / runs;
  console.log(`${name}: ${(mb / secs).toFixed(1)} MB/s (${(secs * 1e3).toFixed(2)} ms, ${mb.toFixed(2)} MB)`);
}
