// Differential run of the program fuzzer: for each seed, `test262 --generate SEED` makes a program,
// `test262 --script` runs it in Zolt and this node (run it as `node --jitless`) runs it as a
// classic script of its own main context; the two traces must be equal line for line.
//
//   node --jitless progfuzz_diff.js --test262 PATH [--seeds FIRST-LAST] [--seconds N] [--jobs N]
//                                   [--out DIR] [--blocks N]
//
// With --seconds the run goes on from FIRST until the time is up. Each difference is saved in
// DIR (default: a fresh folder under the system's temporary folder) as seed-N.js with the two
// traces beside it; the exit status is 1 when any program differed.
'use strict';
const cp = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const args = process.argv.slice(2);
function opt(name, dflt) {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : dflt;
}
const test262 = opt('--test262');
if (!test262) {
  console.error('usage: progfuzz_diff.js --test262 PATH [--seeds A-B] [--seconds N] [--jobs N] [--out DIR]');
  process.exit(2);
}
const [first, last] = opt('--seeds', '1-100').split('-').map(Number);
const seconds = Number(opt('--seconds', '0'));
const jobs = Number(opt('--jobs', '4'));
const blocks = opt('--blocks', '8');
const madeOut = !opt('--out', '');
const outDir = opt('--out', '') || fs.mkdtempSync(path.join(os.tmpdir(), 'progfuzz-'));
fs.mkdirSync(outDir, { recursive: true });
const deadline = seconds > 0 ? Date.now() + seconds * 1000 : Infinity;

// Runs one program in this node: a child process, so that each program has fresh globals.
const nodeRunner = `
const src = require('fs').readFileSync(process.argv[1], 'utf8');
try { require('vm').runInThisContext(src, { filename: 'prog.js' }); }
catch (e) { console.log('uncaught ' + (e && e.constructor ? e.constructor.name : typeof e)); }
`;

function run(file, argv) {
  return new Promise((resolve) => {
    cp.execFile(file, argv, { timeout: 30000, maxBuffer: 64 << 20 }, (err, stdout, stderr) => {
      resolve({ code: err ? (err.killed ? 'timeout' : err.code) : 0, stdout, stderr });
    });
  });
}

// Zolt's trace, with an uncaught exception written the way the node runner writes it.
function zoltTrace(r) {
  if (r.code === 0) return r.stdout;
  if (r.code === 1 || r.code === 2) {
    const name = /^(?:\S+:\d+:\d+: )?(\w+)/.exec(r.stderr);
    return r.stdout + 'uncaught ' + (name ? name[1] : '?') + '\n';
  }
  return r.stdout + 'exit ' + r.code + '\n' + r.stderr;
}

let next = first;
let ran = 0;
let differed = 0;
let crashed = 0;

async function one(seed) {
  const gen = await run(test262, ['--generate', String(seed), blocks]);
  const file = path.join(outDir, `seed-${seed}.js`);
  fs.writeFileSync(file, gen.stdout);
  const [z, n] = await Promise.all([
    run(test262, ['--script', file]),
    run(process.execPath, [...process.execArgv, '-e', nodeRunner, file]),
  ]);
  ran++;
  const zt = zoltTrace(z);
  if (zt === n.stdout) {
    fs.unlinkSync(file);
    return;
  }
  differed++;
  if (z.code !== 0 && z.code !== 1) crashed++;
  fs.writeFileSync(path.join(outDir, `seed-${seed}.zolt.txt`), zt);
  fs.writeFileSync(path.join(outDir, `seed-${seed}.node.txt`), n.stdout);
  const zl = zt.split('\n');
  const nl = n.stdout.split('\n');
  let i = 0;
  while (i < zl.length && zl[i] === nl[i]) i++;
  console.log(`seed ${seed}: differs at line ${i + 1}\n  zolt: ${zl[i]}\n  node: ${nl[i]}`);
}

async function worker() {
  for (;;) {
    if (Date.now() >= deadline) return;
    if (seconds <= 0 && next > last) return;
    await one(next++);
  }
}

(async () => {
  await Promise.all(Array.from({ length: jobs }, worker));
  if (differed === 0 && madeOut) fs.rmSync(outDir, { recursive: true, force: true });
  console.log(`${ran} programs, ${differed} differed (${crashed} abnormal exits)` +
              (differed > 0 ? `; programs in ${outDir}` : ''));
  process.exit(differed === 0 ? 0 : 1);
})();
