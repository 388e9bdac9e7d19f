// script: literals hoisted ahead of loops: weights by nesting, immediates, index keys, returns and nested functions left alone
function a(s) { for (let i = 0; i < 1000; i++) s += "x"; return s; }
function b(c, x, o) {
  while (c) { x = x + 1; }
  while (c) { x = x + 1000; a[0]++; o["k"] = 1; o["01"] = 2; }
}
function d(c, e, x) {
  while (c) { while (e) { g(x * 3, 7); } h(x * 3); }
  while (c) { if (x) return 99; throw 98; }
  while (c) { () => x * 5; }
}
function many(c, x) {
  do {
    x = x * 11 + x * 12 + x * 13 + x * 14 + x * 15 + x * 16 + x * 17 + x * 18 + x * 19;
    for (;;) x *= 19;
  } while (c === "s");
}
function big(o) { for (const k in o) o[k] = 10n * o[k] - 1.5; }
