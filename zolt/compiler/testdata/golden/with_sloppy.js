// script: with statements probe object scopes, delete of names, call targets
function f(o, x) {
  with (o) {
    x = 1;
    g();
    let y = 1;
    y;
    typeof zz;
    delete x;
  }
  delete undeclaredName;
  delete x;
}
function t() { f() = 1; }
function nested(o) {
  var v = 1;
  with (o) {
    return function inner() { return v + w; };
  }
}
