// module: exports sorted by name, import slots and links, default export naming, TDZ holes
import def, { x as y } from "./a.js";
import * as ns from "./b.js";
export { z } from "./c.js";
export * from "./d.js";
export let zeta = y;
export const alpha = 1;
export function beta() { return def + ns.q; }
export default () => 1;
