// Prepares the TypeScript corpus test: strips every corpus file with ts-blank-space and asks
// the typescript compiler (erasableSyntaxOnly) which files use syntax that is not erasable.
// Writes <out>/manifest.tsv, one line per file:
//   verdict  ts-path  stripped-js-path|-  first-refusal line:col|-
// verdict: "erasable" (the compiler reports nothing non-erasable and ts-blank-space stripped
// it), "refused" (the compiler reports non-erasable syntax; the stripped file is still written
// when ts-blank-space could strip it), "skip" (the compiler finds a syntax error, or
// ts-blank-space refuses a file the compiler accepts).
// Run: node ts_corpus.mjs OUT_DIR
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '../../tools/npm/tscorpus');
const require = createRequire(join(root, 'package.json'));
const ts = require('typescript');
const { default: tsBlankSpace } = await import(require.resolve('ts-blank-space'));

const out = process.argv[2];
if (!out) {
  console.error('usage: node ts_corpus.mjs OUT_DIR');
  process.exit(2);
}
mkdirSync(out, { recursive: true });

function walk(dir, files) {
  for (const name of readdirSync(dir).sort()) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) {
      walk(p, files);
    } else if (/\.[cm]?ts$/.test(name) && !/\.d\.[cm]?ts$/.test(name)) {
      files.push(p);
    }
  }
  return files;
}

function corpusFiles() {
  const files = walk(join(here, 'testdata/ts'), []);
  for (const pkg of ['rxjs/src', 'zod/src']) walk(join(root, 'node_modules', pkg), files);
  return files;
}

const files = corpusFiles();
const options = {
  erasableSyntaxOnly: true,
  noResolve: true,
  noLib: true,
  types: [],
  target: ts.ScriptTarget.ESNext,
  module: ts.ModuleKind.ESNext,
  skipLibCheck: true,
};
const program = ts.createProgram(files, options);
const notErasable = 1294;  // "This syntax is not allowed when 'erasableSyntaxOnly' is enabled."

const lines = [];
files.forEach((file, i) => {
  const sf = program.getSourceFile(file);
  const syntax = program.getSyntacticDiagnostics(sf);
  if (syntax.length > 0) {
    lines.push(['skip', file, '-', '-'].join('\t'));
    return;
  }
  const refusals = program.getSemanticDiagnostics(sf).filter((d) => d.code === notErasable);
  const src = readFileSync(file, 'utf8');
  let blankError = false;
  const js = tsBlankSpace(src, () => { blankError = true; });
  let jsPath = '-';
  if (!blankError) {
    jsPath = join(out, `${String(i).padStart(4, '0')}.js`);
    writeFileSync(jsPath, js);
  }
  if (refusals.length > 0) {
    const first = refusals.reduce((x, y) => (y.start < x.start ? y : x));
    const { line, character } = sf.getLineAndCharacterOfPosition(first.start);
    lines.push(['refused', file, jsPath, `${line + 1}:${character + 1}`].join('\t'));
    return;
  }
  lines.push([blankError ? 'skip' : 'erasable', file, jsPath, '-'].join('\t'));
});
writeFileSync(join(out, 'manifest.tsv'), lines.join('\n') + '\n');
const count = (v) => lines.filter((l) => l.startsWith(v + '\t')).length;
console.log(`${files.length} files: ${count('erasable')} erasable, ${count('refused')} refused, ` +
            `${count('skip')} skipped (${relative(process.cwd(), out)})`);
