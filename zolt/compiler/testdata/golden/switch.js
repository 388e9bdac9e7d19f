// script: switch tests, JmpCaseK runs, default in the middle, fallthrough, lexical cases
function four(x, f) {
  switch (x) { case "a": case "b": case "c": case "d": f(); }
}
function three(x, f) {
  switch (x) { case "a": case null: case undefined: f(); break; case 1: f(1); }
}
function dflt(x, a, b) {
  switch (x) { default: a(); case 1: b(); }
}
function middle(x, f) {
  switch (x) {
    case f(): f(1);
    default: f(2);
    case "k": f(3); break;
    case "l": case "m": case "n": case "o": f(4);
  }
}
function assigned(x, f) {
  switch (x) { case x = 2: f(); }
}
function lexical(x, f) {
  lbl: switch (x) {
    case 0: let y = 1; f(() => y); break lbl;
    case 1: for (;;) { if (f()) break lbl; else break; }
  }
}
switch (1) { case 1: 5; default: }
