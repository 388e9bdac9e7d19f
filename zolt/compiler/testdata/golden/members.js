// script: named and element reads, length, chains, optional chains, fused ++i index
function f(o, a, i, k) {
  var r = [o["0"], o["10"], o["4294967294"], o["00"], o["-1"], o["4294967295"], o[`t`],
           a.b.c, a?.b.c, o.length, o[++i], o[i++], o[k]];
  return r;
}
