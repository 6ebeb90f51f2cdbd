// A page of a local site in headless Chromium that joins the running Glimmora. Usage:
//   node join-page.js RESOURCE_PORT SITE_PORT SITE_DIR
// It serves SITE_DIR on 127.0.0.1:SITE_PORT, opens its index.html (which loads Glimmora's page
// script) and writes "joined" once the page is connected. Then it reads commands from stdin:
//   "closes"  writes "closed CODE REASON" once the page's socket was closed by the server
//   "reload"  loads the page again and writes "joined" once it is connected
//   "quit"    ends
// Nothing leaves the machine: names resolve only for loopback; the browser's files live in a
// temporary folder that is removed at the end.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const { launchChromium } = require('../../support/chromium-launch.js');
const { createSiteServer } = require('../../support/static-site.js');

const [resourcePort, sitePort, siteDir] = [Number(process.argv[2]), Number(process.argv[3]), process.argv[4]];
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'glimmora-join-page-'));

fs.mkdirSync(path.join(siteDir, 'css'), { recursive: true });
fs.writeFileSync(path.join(siteDir, 'css', 'main.css'), 'h1 { color: rgb(10, 20, 30); }\n');
fs.writeFileSync(path.join(siteDir, 'index.html'), `<!doctype html>
<html><head><meta charset="utf-8"><title>site</title>
<link rel="stylesheet" href="css/main.css">
<script type="text/javascript" src="http://localhost:${resourcePort}/glimmora.js"></script>
</head><body><h1>Title</h1></body></html>`);

const site = createSiteServer(siteDir);

async function connected(page) {
    await page.waitForFunction(() => window.glimmora && window.glimmora.status() === 'connected', null,
                               { timeout: 30000, polling: 25 });
}

async function main() {
    await new Promise((resolve) => site.listen(sitePort, '127.0.0.1', resolve));
    const context = await launchChromium(root);
    const page = context.pages()[0] || (await context.newPage());
    // Every socket the page opens records how it was closed.
    await page.addInitScript(() => {
        window.__closes = [];
        const Native = window.WebSocket;
        window.WebSocket = function (...args) {
            const socket = new Native(...args);
            socket.addEventListener('close', (e) => window.__closes.push({ code: e.code, reason: e.reason }));
            return socket;
        };
        window.WebSocket.prototype = Native.prototype;
        Object.assign(window.WebSocket, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
    });
    await page.goto(`http://127.0.0.1:${sitePort}/index.html`, { timeout: 15000 });
    await connected(page);
    process.stdout.write('joined\n');

    const lines = readline.createInterface({ input: process.stdin });
    for await (const line of lines) {
        if (line === 'closes') {
            const close = await page.waitForFunction(() => window.__closes.length > 0 && window.__closes[0], null,
                                                     { timeout: 30000, polling: 25 });
            const value = await close.jsonValue();
            process.stdout.write(`closed ${value.code} ${value.reason}\n`);
        } else if (line === 'reload') {
            await page.reload({ timeout: 15000 });
            await connected(page);
            process.stdout.write('joined\n');
        } else if (line === 'quit') {
            break;
        }
    }
    await context.close();
}

main()
    .catch((error) => process.stdout.write(`error ${String(error && error.stack || error).replace(/\n/g, ' ')}\n`))
    .finally(() => {
        site.close();
        fs.rmSync(root, { recursive: true, force: true });
        process.exit(0);
    });
