// script: class layout, fields, private names, static blocks, super calls and super properties
class A {
  x = 1;
  [k()] = function () {};
  [k()] = 2;
  #p = 3;
  static s = this;
  static { log(this.s); }
  static #q() { return A.#q; }
  get #g() { return this.#p; }
  set #g(v) { this.#p = v; }
  m() { this.#p += 1; this.#p++; return #p in this; }
  static [k()]() {}
  get v() { return 1; }
}
class B extends A {
  y = 2;
  constructor(...a) {
    super(...a);
    super.m();
    super.x = super.v + 1;
    super[k()] ??= 5;
    super.x++;
    () => super.x;
  }
  static n() { delete super.x; return super.n; }
}
class D extends B {}
var o = { [k()]: class {} };
var C = class { static f = class {}; };
