// Opens a page in headless Chromium that talks to a WebSocket server on loopback: non-ASCII
// text, a 1 MiB message, a reply that must arrive as valid UTF-8, and a close started by the
// server. Prints one JSON line with what the page saw; exits 0 when the page finished.
// Nothing leaves the machine: names resolve only for loopback, and the profile, HOME and
// caches live in a temporary folder that is removed at the end.
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { launchChromium } = require('../../../support/chromium-launch.js');

const wsPort = Number(process.argv[2]);
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'glimmora-chromium-'));
let context = null;
let server = null;

const page = `<!doctype html><meta charset="utf-8"><title>peer</title><script>
window.done = new Promise((resolve) => {
    const out = { steps: [] };
    const big = 'x'.repeat(1 << 20) + 'é';
    const script = [['héllo ✓ 日本 🎉', 'echo:héllo ✓ 日本 🎉'], [big, 'echo:' + big], ['bad-bytes', 'été']];
    let i = 0;
    const ws = new WebSocket('ws://127.0.0.1:${wsPort}/');
    ws.onopen = () => ws.send(script[0][0]);
    ws.onmessage = (e) => {
        out.steps.push(e.data === script[i][1]);
        i += 1;
        ws.send(i < script.length ? script[i][0] : 'close-me');
    };
    ws.onerror = () => { out.error = true; };
    ws.onclose = (e) => {
        out.code = e.code;
        out.reason = e.reason;
        out.wasClean = e.wasClean;
        resolve(out);
    };
});
</script>`;

async function main() {
    server = http.createServer((req, res) => {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end(page);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const httpPort = server.address().port;

    context = await launchChromium(root);
    const tab = context.pages()[0] || (await context.newPage());
    await tab.goto(`http://127.0.0.1:${httpPort}/`, { timeout: 15000 });
    const seen = await Promise.race([
        tab.evaluate(() => window.done),
        new Promise((_, reject) => setTimeout(() => reject(new Error('page timed out')), 30000)),
    ]);
    return { ok: true, ...seen, userAgent: await tab.evaluate(() => navigator.userAgent) };
}

main()
    .then((result) => ({ result, code: 0 }), (error) => ({ result: { ok: false, error: String(error) }, code: 1 }))
    .then(async ({ result, code }) => {
        if (context) await context.close().catch(() => {});
        if (server) server.close();
        fs.rmSync(root, { recursive: true, force: true });
        console.log(JSON.stringify(result));
        process.exit(code);
    });
