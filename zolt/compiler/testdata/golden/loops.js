// script: loop rotation, CopyEnv, labels, break and continue through environments
function f(n, fns, x, c) {
  var i = 0;
  while (i < n) i++;
  while (i !== n) i++;
  while (x) x--;
  do { } while (false);
  for (let j = 0; j < n; j++) { fns.push(() => j); }
  for (let j = 0; j < n; j++) { c(j); }
  a: b: while (x) { continue a; }
  lbl: { break lbl; }
  for (;;) {
    let p = 1;
    { let q = 2; fns.push(() => p + q); if (x) break; }
  }
}
