// module: async function shapes, await, async generators with yield and yield*, for await with closes, top-level await
async function f(a = g()) {
  const x = await a;
  if (x) return x;
}
async function* ag(it) {
  yield 1;
  const y = yield* it;
  return await y;
}
async function loop(it) {
  for await (const v of it) {
    if (v) break;
    use(v);
  }
}
const h = async () => 1;
await f();
