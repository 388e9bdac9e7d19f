// Generates testdata/callee_cases.txt: call shapes whose outermost call fails, with the callee
// text this runtime names in its "is not a function" / "is not a constructor" message.
// Run: node callee_cases.mjs > testdata/callee_cases.txt
// Each line: source TAB description.
import vm from "node:vm";

const callees = ["o.run", "o?.run", "o[key]", "o['run']", "o[0]", "o.m.n", "f()",
  "new Foo().run", "(a + b + c)", "(a - b + c)", "(a * b)", "(a < b)", "(a && b || c)",
  "(1 + 2)", "(-0)", "(1e21)", "(0.5)", "('x')", "(!0)", "(null)", "(cond ? a : b)", "(a, b)",
  "(typeof a)", "(-a)", "(void a)", "(a++)", "(++a)", "[a, b]", "[a, , b]", "({a: 1, b})",
  "`${a}x${b}`", "/x/gi", "(a = 1)", "this.nope", "o[a + b]", "o.m?.n",
  "(a ?? b)", "(a in o)", "(a | b)", "(2 ** 3)", "(-1)", "(~1)", "(1 / 0)"];
const shapes = [];
for (const c of callees) shapes.push(c + "()");
for (const c of ["x.Y", "Foo().z", "o.m", "a", "(a + b)"]) shapes.push("new " + c + "()");
const out = [];
for (const src of shapes) {
  const ctx = vm.createContext({
    o: { run: 1, m: { n: 2 }, 0: 3, k: 4, 3: 5 }, key: "k", f: () => 1, a: 1, b: 2, c: 3,
    cond: true, x: { Y: 1 }, Foo: function () { return { run: 1, z: 2 }; },
  });
  try {
    vm.runInContext(src, ctx);
    throw new Error("no failure: " + src);
  } catch (e) {
    const m = /^(.*) is not a (function|constructor)/s.exec(e.message);
    if (!m) throw new Error(src + ": " + e.message);
    out.push(src + "\t" + m[1]);
  }
}
console.log(out.join("\n"));
