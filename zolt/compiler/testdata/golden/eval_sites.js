// script: direct eval sites: shared indexes, parameter position, strict code, arrows in methods, derived constructors with fields
function f(a, b = eval("a")) {
  var v;
  { let t; eval("t"); eval("v"); }
  eval("b");
  () => eval("1");
  function s() { "use strict"; eval("2"); }
  with (a) eval("3");
}
class A { m() { return () => eval("this"); } }
class B extends A { x = 1; constructor() { super(); eval("this.x"); } }
eval("top");
