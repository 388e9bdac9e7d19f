// Test oracle: file URLs of Windows paths (npm file-url, without resolving against the current
// folder) and Windows paths of file URLs (npm file-uri-to-path with Windows path rules).
// Usage: node fileurl_oracle.cjs ROOT INPUT OUTPUT. Each input line is "P<TAB>path" or
// "U<TAB>url"; each output line is the answer for that input line.
'use strict';
const fs = require('fs');
const path = require('path');
const Module = require('module');

const [root, input, output] = process.argv.slice(2);
const modules = path.join(root, 'tools/npm/fileurl/node_modules');

// file-uri-to-path reads the separator of the path module: give it the Windows one.
const load = Module._load;
Module._load = function (request, parent, isMain) {
  if (request === 'path') return path.win32;
  return load.call(this, request, parent, isMain);
};
const fileUriToPath = require(path.join(modules, 'file-uri-to-path'));
Module._load = load;

(async () => {
  const {default: fileUrl} = await import(path.join(modules, 'file-url/index.js'));
  const lines = fs.readFileSync(input, 'utf8').split('\n').filter((l) => l.length > 0);
  const out = lines.map((line) => {
    const tab = line.indexOf('\t');
    const kind = line.slice(0, tab);
    const value = line.slice(tab + 1);
    return kind === 'P' ? fileUrl(value, {resolve: false}) : fileUriToPath(value);
  });
  fs.writeFileSync(output, out.join('\n') + '\n');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
