// Writes the Oklab coordinates of a grid of sRGB colours, as the colour-space library computes
// them, one "R G B L a b" line per colour. Used by the scene's Oklab test.
//   node vantu/internal/scene/oklab_oracle.mjs OUT
import { createRequire } from "node:module";
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const require = createRequire(path.join(root, "tools/npm/colorjs/package.json"));
const Color = require("colorjs.io").default;

const lines = [];
for (let r = 0; r < 256; r += 17) {
  for (let g = 0; g < 256; g += 17) {
    for (let b = 0; b < 256; b += 17) {
      const c = new Color("srgb", [r / 255, g / 255, b / 255]).to("oklab");
      lines.push(`${r} ${g} ${b} ${c.coords.map((v) => v ?? 0).join(" ")}`);
    }
  }
}
writeFileSync(process.argv[2], lines.join("\n") + "\n");
