// Writes CSS gamut mapping of a grid of Oklch colours into sRGB and Display P3, as the colour-space
// library computes it: one "L C h r g b r3 g3 b3" line per colour, channels in linear light.
//   node vantu/internal/gamut/gamut_oracle.mjs OUT
import { createRequire } from "node:module";
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const require = createRequire(path.join(root, "tools/npm/colorjs/package.json"));
const Color = require("colorjs.io").default;

const lines = [];
for (let L = 0.05; L < 1; L += 0.1) {
  for (let C = 0; C <= 0.4; C += 0.05) {
    for (let h = 0; h < 360; h += 15) {
      // A fresh colour for each mapping: the library may map a colour in place.
      const s = new Color("oklch", [L, C, h]).toGamut({ space: "srgb", method: "css" });
      const p = new Color("oklch", [L, C, h]).toGamut({ space: "p3", method: "css" });
      const sl = s.to("srgb-linear").coords, pl = p.to("p3-linear").coords;
      lines.push([L, C, h, ...sl, ...pl].map((v) => v ?? 0).join(" "));
    }
  }
}
writeFileSync(process.argv[2], lines.join("\n") + "\n");
