// Generates testdata/fold_cases.txt: random constant expressions with the value this runtime
// gives them, for the folding differential test. Run: node fold_cases.mjs > testdata/fold_cases.txt
// Each line: expression TAB kind TAB value, where a number is its 64-bit pattern in hex (or
// "nan"), a string its UTF-16 units in hex joined by ".", a boolean "true"/"false".
let seed = 12345;
function rnd(n) {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed % n;
}
const leaves = ["0", "1", "2", "3.7", "0.5", "5", "31", "32", "255", "1e21", "2147483648",
  "4294967296", "9007199254740993", "NaN", "Infinity", "undefined", "null", "true", "false",
  "\"a\"", "\"\"", "\"1\"", "\"\\ud83d\"", "\"\\ude00\"", "`t`", "1e-7", "0x7fffffff"];
const binary = ["+", "-", "*", "/", "%", "**", "<<", ">>", ">>>", "&", "|", "^", "<", ">", "<=",
  ">=", "==", "!=", "===", "!==", "&&", "||", "??"];
const unary = ["-", "+", "!", "~", "typeof ", "void "];
function gen(d) {
  if (d === 0 || rnd(4) === 0) return leaves[rnd(leaves.length)];
  switch (rnd(5)) {
    case 0: return "(" + unary[rnd(unary.length)] + gen(d - 1) + ")";
    case 1: return "(" + gen(d - 1) + " ? " + gen(d - 1) + " : " + gen(d - 1) + ")";
    default: {
      const op = binary[rnd(binary.length)];
      let l = gen(d - 1);
      if (op === "**" && l.startsWith("(") && /^\((-|\+|!|~|typeof |void )/.test(l)) l = "(" + l + ")";
      if (op === "??" ) return "((" + l + ") ?? " + gen(d - 1) + ")";
      return "(" + l + " " + op + " " + gen(d - 1) + ")";
    }
  }
}
const view = new DataView(new ArrayBuffer(8));
const out = [];
for (let i = 0; out.length < 3000 && i < 100000; i++) {
  const e = gen(4);
  let v;
  try { v = (0, eval)(e); } catch { continue; }
  let kind, text;
  switch (typeof v) {
    case "number":
      kind = "number";
      if (Number.isNaN(v)) { text = "nan"; break; }
      view.setFloat64(0, v);
      text = view.getBigUint64(0).toString(16);
      break;
    case "string":
      kind = "string";
      text = Array.from({length: v.length}, (_, j) => v.charCodeAt(j).toString(16)).join(".");
      break;
    case "boolean": kind = "boolean"; text = String(v); break;
    case "undefined": kind = "undefined"; text = "-"; break;
    case "object": kind = "null"; text = "-"; break;
    default: continue;
  }
  out.push(e + "\t" + kind + "\t" + text);
}
console.log(out.join("\n"));
