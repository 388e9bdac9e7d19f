// Helpers shared by the generators: C++ literals for strings, byte arrays and integer lists.
'use strict';

// A C++ string literal split over lines; bytes outside printable ASCII become octal escapes.
exports.cString = (text) => exports.cBytes(Buffer.from(text, 'utf8'));

// Integers separated by commas, wrapped to lines of about 100 columns.
exports.wrapInts = function (values) {
  const lines = [];
  let line = '';
  for (const v of values) {
    const piece = String(v) + ',';
    if (line.length + piece.length + 1 > 96) {
      lines.push('    ' + line.trimEnd());
      line = '';
    }
    line += piece + ' ';
  }
  if (line.length) lines.push('    ' + line.trimEnd());
  return '\n' + lines.join('\n') + '\n';
};

exports.byteCmp = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

// A C++ string literal holding arbitrary bytes (octal escapes outside printable ASCII).
exports.cBytes = function (buf) {
  const lines = [];
  let line = '';
  let lastOctal = false;
  for (const b of buf) {
    let piece;
    if (b === 0x22) piece = '\\"';
    else if (b === 0x5c) piece = '\\\\';
    else if (b >= 0x20 && b < 0x7f && b !== 0x3f && !(lastOctal && b >= 0x30 && b <= 0x37)) {
      piece = String.fromCharCode(b);
    } else piece = '\\' + b.toString(8).padStart(3, '0');
    lastOctal = piece.length === 4 && piece[0] === '\\';
    line += piece;
    if (line.length >= 96) {
      lines.push('    "' + line + '"');
      line = '';
      lastOctal = false;
    }
  }
  if (line.length > 0 || lines.length === 0) lines.push('    "' + line + '"');
  return lines.join('\n');
};
