// A user's browser window over Glimmora's: Chromium showing a window that covers the screen, on
// the display of DISPLAY, with a page of a site. Usage:
//   node question-page.js RESOURCE_PORT SITE_PORT SITE_DIR (http|file)
// "http" serves SITE_DIR on 127.0.0.1:SITE_PORT and opens its index.html from there; "file"
// opens it from the disk. It writes "opened" once the page has loaded; then "join" loads
// Glimmora's page script into the page (which so asks to join) and writes "joining", and "quit"
// (or the end of its input) ends it. Nothing leaves the machine (chromium-launch.js).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const { launchChromium } = require('../../support/chromium-launch.js');
const { createSiteServer } = require('../../support/static-site.js');

const [resourcePort, sitePort, siteDir, mode] =
    [Number(process.argv[2]), Number(process.argv[3]), process.argv[4], process.argv[5]];
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'glimmora-question-page-'));

fs.mkdirSync(path.join(siteDir, 'css'), { recursive: true });
fs.writeFileSync(path.join(siteDir, 'css', 'main.css'), 'h1 { color: rgb(10, 20, 30); }\n');
fs.writeFileSync(path.join(siteDir, 'index.html'), `<!doctype html>
<html><head><meta charset="utf-8"><title>The site in the browser</title>
<link rel="stylesheet" href="css/main.css">
</head><body><h1>The page the user works on</h1></body></html>`);

const site = createSiteServer(siteDir);

async function main() {
    if (mode === 'http')
        await new Promise((resolve) => site.listen(sitePort, '127.0.0.1', resolve));
    const context = await launchChromium(root, { window: [0, 0, 1280, 800] });
    const page = context.pages()[0] || (await context.newPage());
    const url = mode === 'http' ? `http://127.0.0.1:${sitePort}/index.html`
                                : 'file://' + path.join(siteDir, 'index.html');
    await page.goto(url, { timeout: 15000 });
    await page.bringToFront();
    process.stdout.write('opened\n');
    const lines = readline.createInterface({ input: process.stdin });
    for await (const line of lines) {
        if (line === 'join') {
            await page.evaluate((src) => {
                const script = document.createElement('script');
                script.src = src;
                document.head.appendChild(script);
            }, `http://localhost:${resourcePort}/glimmora.js`);
            process.stdout.write('joining\n');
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
