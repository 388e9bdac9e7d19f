// script: block environments only for captured bindings, depths 0/1/2/3, TDZ checks
function outer(p) {
  let a = 1;
  { let plain = 2; plain++; }
  {
    let cap = p;
    return function one() {
      return function two() {
        return function three() {
          return a + cap + p;
        };
      };
    };
  }
}
function tdz() {
  x = 1;
  const x = 0;
  let y;
  return () => y;
}
