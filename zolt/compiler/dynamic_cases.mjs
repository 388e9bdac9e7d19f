// Generates testdata/dynamic_cases.txt: parameter and body texts given to the four function
// constructors, whether this runtime accepts them and the text of the function it makes.
// Run: node dynamic_cases.mjs > testdata/dynamic_cases.txt
// Each line: kind TAB params TAB body TAB verdict TAB text, where kind is 0 plain, 1 generator,
// 2 async, 3 async generator; texts are their UTF-8 bytes in hex ("-" when empty); verdict is
// "ok" or "error", and text is the function's source text ("-" after an error).
const ctors = [
  Function,
  Object.getPrototypeOf(function* () {}).constructor,
  Object.getPrototypeOf(async function () {}).constructor,
  Object.getPrototypeOf(async function* () {}).constructor,
];
const cases = [
  [0, "a, b", "return a + b"],
  [0, "", ""],
  [0, "a", "return a"],
  [0, "a // comment", "return a"],
  [0, "a /* open", "*/ return 1"],
  [0, "", "return 1 // trailing"],
  [0, "){ (function(", "})"],
  [0, "", "} function g() {"],
  [0, "", "}) ("],
  [0, "", "}); (function() {"],
  [0, "a) { return a; } function b(", ""],
  [0, "a) {", "}"],
  [0, "a", "} {"],
  [0, "", "return anonymous"],
  [0, "a = 1, ...r", "return r"],
  [0, "{x, y}", "return x"],
  [0, "a, a", "return a"],
  [0, "", "'use strict'; return this"],
  [0, "a, a", "'use strict'"],
  [0, "", "yield 1"],
  [0, "", "await 1"],
  [0, "", "}; async function x() {"],
  [0, "", "} function* anonymous() {"],
  [0, "/*", "*/){"],
  [0, "", "/*"],
  [0, "", "`"],
  [0, "a = `", "`"],
  [0, "a = '", "'"],
  [0, "a\u2028", "return a"],
  [0, "", "return 'é'"],
  [0, "", "}\n//"],
  [0, "", "return /}/"],
  [0, "", "super()"],
  [0, "", "return new.target"],
  [0, "", "<!-- html comment\nreturn 1"],
  [0, "", "--> html close"],
  [0, "a", "let a"],
  [1, "", "yield 1"],
  [1, "yield", ""],
  [1, "", "} function* g() {"],
  [1, "", "}; function anonymous() {"],
  [2, "", "await 1"],
  [2, "await", ""],
  [2, "a = await 1", ""],
  [3, "", "yield await 1"],
  [3, "", "} async function* g() {"],
];
const hex = (s) => (s === "" ? "-" : Buffer.from(s, "utf8").toString("hex"));
const lines = [];
for (const [kind, params, body] of cases) {
  let verdict = "ok";
  let text = "";
  try {
    text = ctors[kind](params, body).toString();
  } catch (e) {
    if (!(e instanceof SyntaxError)) throw e;
    verdict = "error";
  }
  lines.push([kind, hex(params), hex(body), verdict, verdict === "ok" ? hex(text) : "-"].join("\t"));
}
console.log(lines.join("\n"));
