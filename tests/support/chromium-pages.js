// Keeps one headless Chromium (chromium-launch.js) open for a test program and opens and closes
// its pages on the program's commands: one JSON line each on stdin, each answered by one JSON
// line on stdout. {"open": URL, "page": NAME} loads URL in a new page; {"close": NAME} closes
// it. The first line written is {"ready": true} once Chromium runs (or {"ready": false, "error"}).
// When its input ends it closes Chromium, removes its folder and ends.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const { launchChromium } = require('./chromium-launch.js');

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'glimmora-chromium-'));
const pages = new Map();
let context = null;

function write(message) {
    process.stdout.write(JSON.stringify(message) + '\n');
}

async function run(command) {
    if (command.open) {
        const page = await context.newPage();
        pages.set(command.page, page);
        await page.goto(command.open, { timeout: 30000 });
        return { ok: true };
    }
    if (command.close) {
        const page = pages.get(command.close);
        pages.delete(command.close);
        if (!page)
            return { ok: false, error: 'no page ' + command.close };
        await page.close();
        return { ok: true };
    }
    return { ok: false, error: 'unknown command' };
}

async function finish(code) {
    if (context) await context.close().catch(() => {});
    fs.rmSync(root, { recursive: true, force: true });
    process.exit(code);
}

launchChromium(root).then(
    (launched) => {
        context = launched;
        write({ ready: true });
        // One command at a time, in order.
        let queue = Promise.resolve();
        const input = readline.createInterface({ input: process.stdin });
        input.on('line', (line) => {
            queue = queue.then(() => run(JSON.parse(line)))
                .catch((error) => ({ ok: false, error: String(error) }))
                .then(write);
        });
        input.on('close', () => queue.then(() => finish(0)));
    },
    (error) => {
        write({ ready: false, error: String(error) });
        finish(1);
    });
