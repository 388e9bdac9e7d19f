// module: private references in conditions, chains and patterns; super targets in patterns; exported classes
export default class {
  #p;
  static #s = 1;
  m(o, a) {
    if (#p in o) return o?.#p;
    [this.#p, super.x] = a;
    ({ y: super[a] } = o);
    return this.#p?.();
  }
  static t() { return this.#s ^= 2; }
}
export class E extends (0, Object) {
  constructor() {
    var f = () => super();
    f();
    return this;
  }
}
function local() {
  class L { static me = L; }
  return L;
}
