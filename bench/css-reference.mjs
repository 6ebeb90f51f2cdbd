// Measures a reference CSS tool on one file: node css-reference.mjs TOOL MODE FILE
//   TOOL postcss | lightningcss, MODE throughput | write | parsewrite | peak. Prints one JSON object.
//   write: postcss stringifies a parsed tree; parsewrite: it parses and stringifies. Lightning CSS
//   has no separate printer in its JavaScript API, so its figure is the same transform (parse and
//   print, no minify).
import fs from "node:fs";
import postcss from "postcss";
import { transform } from "lightningcss";

const [tool, mode, file] = process.argv.slice(2);
const bytes = fs.readFileSync(file);
const text = bytes.toString("latin1");

const run = {
    postcss:
        mode === "parsewrite"
            ? () => postcss.parse(text, { from: undefined }).toString()
            : () => postcss.parse(text, { from: undefined }),
    lightningcss: () => transform({ filename: file, code: bytes, minify: false, errorRecovery: true }),
}[tool];

if (mode === "write" && tool === "postcss") {
    const tree = postcss.parse(text, { from: undefined });
    const measure = () => tree.toString();
    for (let i = 0; i < 3; ++i) measure();
    let rounds = 0;
    const start = process.hrtime.bigint();
    let elapsed = 0;
    while (elapsed < 1.0 || rounds < 3) {
        measure();
        ++rounds;
        elapsed = Number(process.hrtime.bigint() - start) / 1e9;
    }
    console.log(JSON.stringify({ mbps: (bytes.length * rounds) / elapsed / 1e6 }));
} else if (mode === "peak") {
    const before = process.memoryUsage().rss;
    const keep = run();
    const peakKB = process.resourceUsage().maxRSS - Math.round(before / 1024);
    console.log(JSON.stringify({ peakKB, keep: keep ? 1 : 0 }));
} else {
    for (let i = 0; i < 3; ++i) run();  // warm up
    let rounds = 0;
    const start = process.hrtime.bigint();
    let elapsed = 0;
    while (elapsed < 1.0 || rounds < 3) {
        run();
        ++rounds;
        elapsed = Number(process.hrtime.bigint() - start) / 1e9;
    }
    console.log(JSON.stringify({ mbps: (bytes.length * rounds) / elapsed / 1e6 }));
}
