// Generates the CSS assets from published data:
//   assets/css-properties.xml  the property catalogue, from mdn-data's standard properties
//   assets/css-colors.dat      the CSS named colours, from color-name
// Usage: node scripts/generate-css-assets.mjs [OUTPUT_FOLDER]   (default: assets/ of the repository)
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import colorNames from "color-name";

const require = createRequire(import.meta.url);
const properties = require("mdn-data/css/properties.json");
const syntaxes = require("mdn-data/css/syntaxes.json");
const mdnVersion = require("mdn-data/package.json").version;
const colorVersion = require("color-name/package.json").version;

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const out = path.resolve(process.argv[2] || path.join(root, "assets"));

// ---- Value definition syntax: tokens and tree ----

function tokenize(text) {
    const tokens = [];
    let i = 0;
    while (i < text.length) {
        const c = text[i];
        if (/\s/.test(c)) {
            ++i;
        } else if (/^\[\s*[-+]?[0-9.]+\s*,\s*([-+]?[0-9.]+|∞)\s*\]/.test(text.slice(i))) {
            i = text.indexOf("]", i) + 1;  // a numeric range written after its type's '>'
        } else if (text.startsWith("||", i) || text.startsWith("&&", i)) {
            tokens.push({ t: text.slice(i, i + 2) });
            i += 2;
        } else if ("[]|?*+#!)".includes(c)) {
            tokens.push({ t: c });
            ++i;
        } else if (c === "," || c === "/") {
            tokens.push({ t: "lit", v: c });  // separators, never parameters of their own
            ++i;
        } else if (c === "{") {
            const end = text.indexOf("}", i);
            const [min, max] = text.slice(i + 1, end).split(",");
            tokens.push({ t: "range", min: +min, max: max === undefined ? +min : max === "" ? Infinity : +max });
            i = end + 1;
        } else if (c === "<") {
            const end = text.indexOf(">", i);
            let inner = text.slice(i + 1, end).trim();
            if (inner.startsWith("'")) {
                tokens.push({ t: "prop", v: inner.replace(/'/g, "") });
            } else {
                inner = inner.replace(/\s*\[.*$/, "").trim();  // numeric ranges such as [0,∞]
                tokens.push({ t: "type", v: inner });
            }
            i = end + 1;
        } else if (c === "'") {
            const end = text.indexOf("'", i + 1);
            tokens.push({ t: "lit", v: text.slice(i + 1, end) });
            i = end + 1;
        } else {
            const m = /^[A-Za-z0-9_\-]+/.exec(text.slice(i));
            if (!m) {
                tokens.push({ t: "lit", v: c });
                ++i;
            } else if (text[i + m[0].length] === "(") {
                tokens.push({ t: "func", v: m[0] });
                i += m[0].length + 1;
            } else {
                tokens.push({ t: "kw", v: m[0] });
                i += m[0].length;
            }
        }
    }
    return tokens;
}

function parseSyntax(text) {
    const tokens = tokenize(text);
    let pos = 0;
    const peek = () => tokens[pos];
    const combinator = (sep, next, kind) => () => {
        const items = [next()];
        while (peek() && peek().t === sep) {
            ++pos;
            items.push(next());
        }
        return items.length === 1 ? items[0] : { t: kind, items };
    };
    const stop = (tok) => !tok || ["|", "||", "&&", "]", ")"].includes(tok.t);
    const multipliers = (node) => {
        while (peek() && ["?", "*", "+", "#", "!", "range"].includes(peek().t)) {
            const m = tokens[pos++];
            node = { ...node, mult: [...(node.mult || []), m] };
        }
        return node;
    };
    const primary = () => {
        const tok = tokens[pos++];
        if (tok.t === "[") {
            const inner = expression();
            if (peek() && peek().t === "]") ++pos;
            return multipliers({ t: "group", items: [inner] });
        }
        if (tok.t === "func") {
            let depth = 1;
            while (pos < tokens.length && depth > 0) {
                const t = tokens[pos++].t;
                if (t === "func") ++depth;
                if (t === ")") --depth;
            }
            return multipliers({ t: "func", v: tok.v });
        }
        return multipliers({ ...tok });
    };
    const sequence = () => {
        const items = [];
        while (!stop(peek())) items.push(primary());
        return items.length === 1 ? items[0] : { t: "seq", items };
    };
    const expression = combinator("|", combinator("||", combinator("&&", sequence, "and"), "or"), "alt");
    const tree = expression();
    return tree;
}

// ---- From syntax to value patterns ----

const units = {
    length: "px,em,rem,ex,ch,vw,vh,vmin,vmax,cm,mm,in,pt,pc",
    angle: "deg,rad,grad,turn",
    time: "s,ms",
    flex: "fr",
    resolution: "dpi,dpcm,dppx,x",
    frequency: "Hz,kHz",
};
// Types that become one placeholder word, with the hint the value editor shows.
const placeholders = {
    "length": [`{unit:${units.length}}`, "length"],
    "length-percentage": [`{unit:${units.length},%}`, "length or percentage"],
    "percentage": ["{unit:%}", "percentage"],
    "number": ["{unit}", "number"],
    "integer": ["{unit}", "integer"],
    "alpha-value": ["{unit:%}", "opacity"],
    "dimension": ["{unit}", "dimension"],
    "angle": [`{unit:${units.angle}}`, "angle"],
    "angle-percentage": [`{unit:${units.angle},%}`, "angle or percentage"],
    "time": [`{unit:${units.time}}`, "time"],
    "time-percentage": [`{unit:${units.time},%}`, "time or percentage"],
    "flex": [`{unit:${units.flex}}`, "flex"],
    "resolution": [`{unit:${units.resolution}}`, "resolution"],
    "frequency": [`{unit:${units.frequency}}`, "frequency"],
    "color": ["{color}", "color"],
    "url": ["{url}", "url"],
};

// A functional notation is offered as its name and "(", as the value editor completes it.
const functionPattern = (name) => ({ words: [name + "("] });

// A pattern: { words: [...], hint }. Patterns of a node, flattened; seen guards recursion.
function patternsOf(node, seen = new Set(), depth = 0) {
    switch (node.t) {
        case "kw":
            return [{ words: [node.v.toLowerCase() === "auto" ? "auto" : node.v] }].concat(
                node.v.toLowerCase() === "auto" ? [{ words: ["{auto}"] }] : []);
        case "type": {
            if (placeholders[node.v]) return [{ words: [placeholders[node.v][0]], hint: placeholders[node.v][1] }];
            if (node.v.endsWith("()")) return [functionPattern(node.v.slice(0, -2))];
            const def = syntaxes[node.v];
            if (!def || seen.has(node.v) || depth > 8) return [];
            return patternsOf(parseSyntax(def.syntax), new Set([...seen, node.v]), depth + 1);
        }
        case "prop": {
            const def = properties[node.v];
            const key = "'" + node.v;
            if (!def || seen.has(key) || depth > 8) return [];
            return patternsOf(parseSyntax(def.syntax), new Set([...seen, key]), depth + 1);
        }
        case "func":
            return [functionPattern(node.v)];
        case "lit":
            // A list of line names opens with "["; other literal characters are no pattern.
            return node.v === "[" ? [{ words: ["["] }] : [];
        case "seq": {
            // A sequence of parts with one pattern each is one pattern of several words; an optional
            // part gives the pattern with it and without it. A "/" between the parts stays.
            const parts = node.items
                .filter((n) => n.t !== "lit" || n.v === "/")
                .map((n) => {
                    const optional = (n.mult || []).length === 1 && n.mult[0].t === "?";
                    if (n.mult && !optional) return null;
                    const p = n.t === "lit" ? [{ words: [n.v] }] : patternsOf(n, seen, depth);
                    return p.length === 1 ? { ...p[0], optional } : null;
                });
            if (parts.length > 1 && parts.every(Boolean) && parts.filter((p) => p.optional).length <= 2) {
                let combined = [[]];
                for (const part of parts) {
                    const withPart = combined.map((c) => [...c, part]);
                    combined = part.optional ? [...combined, ...withPart] : withPart;
                }
                return combined
                    .filter((c) => c.some((p) => p.words.some((w) => w !== "/")))
                    .map((c) => ({ words: c.flatMap((p) => p.words), hint: c.map((p) => p.hint).filter(Boolean).join(", ") || undefined }));
            }
            return node.items.flatMap((n) => patternsOf(n, seen, depth));
        }
        case "alt":
        case "or":
        case "and":
        case "group":
            return node.items.flatMap((n) => patternsOf(n, seen, depth));
        default:
            return [];
    }
}

function uniquePatterns(patterns) {
    const seen = new Set();
    const result = [];
    for (const p of patterns) {
        const key = p.words.join(" ");
        if (p.words.some((w) => /[\s:]/.test(w) && !w.startsWith("{"))) continue;
        if (seen.has(key)) continue;
        seen.add(key);
        result.push(p);
    }
    if (!seen.has("{inherit}")) result.push({ words: ["{inherit}"] });
    return result;
}

// ---- Options (parameters) and forms ----

const options = new Map();  // name -> { patterns, text }

const patternText = (node) => JSON.stringify(uniquePatterns(patternsOf(node)));

// Enters the node's patterns under the first of the names that is free or already holds the same
// patterns. A property's name is kept for the patterns of that property's own syntax.
function defineOption(names, node) {
    const patterns = uniquePatterns(patternsOf(node));
    const text = JSON.stringify(patterns);
    for (const name of names) {
        const held = options.get(name);
        const free = !properties[name] || patternText({ t: "prop", v: name }) === text;
        if (held ? held.text === text : free) {
            if (!held) options.set(name, { patterns, text });
            return name;
        }
    }
    throw new Error(`no free option name for ${names[0]}`);
}

// A parameter of a form: named after its property, type or keyword, or else after its position;
// when that name is taken, after the property and it, or after a later position.
function optionFor(item, property, index) {
    const positions = [];
    for (let k = index + 1; k <= index + 100; ++k) positions.push(`${property}-${k}`);
    if (item.t === "prop" && properties[item.v]) return defineOption([item.v, ...positions], item);
    if (item.t === "type") return defineOption([item.v, `${property}-${item.v}`, ...positions], item);
    if (item.t === "kw") return defineOption([item.v, `${property}-${item.v}`, `${item.v}-keyword`, ...positions], item);
    return defineOption(positions, item);
}

function formsOf(property, syntax) {
    const tree = parseSyntax(syntax);
    const main = () => defineOption([property], { t: "prop", v: property });
    const components = (node) => node.items.filter((n) => n.t !== "lit");
    const isSimple = (n) => ["kw", "type", "prop", "func"].includes(n.t) && !(n.mult || []).some((m) => m.t === "range");
    const single = (node) => {
        const range = (node.mult || []).find((m) => m.t === "range");
        if (range && range.max <= 4 && range.max > 1 && !(node.mult || []).some((m) => m.t === "#")) {
            const opt = optionFor({ ...node, mult: undefined }, property, 0);
            const forms = [];
            for (let k = Math.max(1, range.min); k <= range.max; ++k) forms.push(Array(k).fill(opt));
            return forms;
        }
        return null;
    };
    const multi = (node) => {
        const inner = node.t === "group" && !node.mult ? node.items[0] : node;
        if (!["or", "and", "seq"].includes(inner.t)) return single(inner);
        const params = components(inner);
        if (params.length < 2 || params.length > 8) return null;
        return [params.map((n, i) => optionFor(n, property, i))];
    };
    if (tree.t === "alt") {
        const forms = [];
        let simple = false;
        for (const item of tree.items) {
            const f = isSimple(item) ? null : multi(item);
            if (f) forms.push(...f);
            else simple = true;
        }
        return simple || forms.length === 0 ? [[main()], ...forms] : forms;
    }
    return multi(tree) || [[main()]];
}

// ---- Output ----

const xml = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

function catalogue() {
    const names = Object.keys(properties)
        .filter((n) => properties[n].status === "standard" && !n.startsWith("-") && !n.includes("*"))
        .sort();
    const groups = new Map();  // forms key -> property names
    for (const name of names) {
        const forms = formsOf(name, properties[name].syntax);
        const key = JSON.stringify(forms);
        if (!groups.has(key)) groups.set(key, []);
        groups.get(key).push(name);
    }
    const lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        `<!-- Generated by scripts/generate-css-assets.mjs from mdn-data ${mdnVersion} (CC0-1.0); do not edit. -->`,
        "<css>",
        "  <options>",
    ];
    for (const name of [...options.keys()].sort()) {
        const { patterns } = options.get(name);
        if (patterns.every((p) => p.words.length === 1 && !p.hint)) {
            lines.push(`    <option name="${xml(name)}">${xml(patterns.map((p) => p.words[0]).join(" "))}</option>`);
        } else {
            lines.push(`    <option name="${xml(name)}">`);
            for (const p of patterns)
                lines.push(`      <value${p.hint ? ` hint="${xml(p.hint)}"` : ""}>${xml(p.words.join(" "))}</value>`);
            lines.push("    </option>");
        }
    }
    lines.push("  </options>", "  <properties>");
    const entries = [...groups.entries()].sort((a, b) => (a[1][0] < b[1][0] ? -1 : 1));
    for (const [key, propertyNames] of entries) {
        const forms = JSON.parse(key);
        lines.push(`    <property name="${propertyNames.join(" ")}">` +
                   forms.map((f) => `<options>${xml(f.join(" "))}</options>`).join("") + "</property>");
    }
    lines.push("  </properties>", "</css>", "");
    return { text: lines.join("\n"), count: names.length };
}

function colours() {
    const lines = Object.keys(colorNames)
        .sort()
        .map((name) => "#" + colorNames[name].map((v) => v.toString(16).padStart(2, "0").toUpperCase()).join("") + " " + name);
    return lines.join("\n") + "\n";
}

fs.mkdirSync(out, { recursive: true });
const { text, count } = catalogue();
fs.writeFileSync(path.join(out, "css-properties.xml"), text);
fs.writeFileSync(path.join(out, "css-colors.dat"), colours());
console.log(`${count} properties, ${options.size} options (mdn-data ${mdnVersion}); ` +
            `${Object.keys(colorNames).length} colours (color-name ${colorVersion}) -> ${out}`);
