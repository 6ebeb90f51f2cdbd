// Dumps a style sheet as postcss reads it: one [depth, kind, text] row per rule, '@' rule and
// declaration, in document order (comments left out), as JSON on standard output.
import fs from "node:fs";
import postcss from "postcss";

let css = fs.readFileSync(process.argv[2], "latin1");
if (css.startsWith("\xEF\xBB\xBF")) css = css.slice(3);
const rows = [];
function walk(node, depth) {
    for (const child of node.nodes || []) {
        if (child.type === "rule") {
            rows.push([depth, "R", child.selector]);
        } else if (child.type === "atrule") {
            rows.push([depth, "R", "@" + child.name + (child.params ? " " + child.params : "")]);
        } else if (child.type === "decl") {
            let value = child.raws.value ? child.raws.value.raw : child.value;
            if (child.important) value += " " + (child.raws.important || "!important").trim();
            rows.push([depth, "D", child.prop + ":" + value]);
        }
        if (child.nodes) walk(child, depth + 1);
    }
}
walk(postcss.parse(css, { from: undefined }), 0);
process.stdout.write(Buffer.from(JSON.stringify(rows), "latin1"));
