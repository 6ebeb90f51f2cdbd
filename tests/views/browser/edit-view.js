// Drives headless Chromium showing a local site while the Editor page edits its style sheet. The
// test program that starts it hosts the page and the servers: this script asks it for each step
// by writing one JSON command a line to stdout and reads one JSON answer a line from stdin. The
// last line it writes is {"result": {...}}.
// Usage: node edit-view.js HTTP_PORT steps|bench [EDITS]
//   steps: the scenarios of the page; bench: EDITS values typed, each timed to the computed style.
// Nothing leaves the machine: names resolve only for loopback, and the profile, HOME and the
// caches live in a temporary folder that is removed at the end.
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const readline = require('readline');
const { launchChromium } = require('../../support/chromium-launch.js');

const resourcePort = Number(process.argv[2]);
const mode = process.argv[3] || 'steps';
const edits = Number(process.argv[4] || 50);
const root = path.join(os.tmpdir(), 'glimmora-edit-view-' + require('crypto').randomBytes(6).toString('hex'));
fs.mkdirSync(root, { mode: 0o700 });
const result = { steps: [] };
let context = null;
let site = null;

// ---- the host's command channel ----------------------------------------------------------
const answers = [];
let waiting = null;
readline.createInterface({ input: process.stdin }).on('line', (line) => {
    const answer = JSON.parse(line);
    if (waiting) {
        const resolve = waiting;
        waiting = null;
        resolve(answer);
    } else {
        answers.push(answer);
    }
});
function host(command) {
    process.stdout.write(JSON.stringify(command) + '\n');
    return new Promise((resolve) => (answers.length ? resolve(answers.shift()) : (waiting = resolve)));
}

function check(name, ok, detail) {
    result.steps.push({ name, ok: !!ok, detail });
    if (!ok) throw new Error(`step failed: ${name} ${detail === undefined ? '' : JSON.stringify(detail)}`);
}

// Polls fn in the page until it returns a truthy value, at most limitMs.
async function until(page, fn, arg, limitMs = 30000) {
    const handle = await page.waitForFunction(fn, arg, { timeout: limitMs, polling: 'raf' });
    return handle.jsonValue();
}

// ---- the test site -----------------------------------------------------------------------
function writeSite(dir) {
    fs.mkdirSync(path.join(dir, 'css'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'css', 'main.css'), 'h1 { color: rgb(10, 20, 30); }\np { margin-left: 3px; }\n');
    fs.writeFileSync(path.join(dir, 'css', 'extra.css'), '.note { font-size: 12px; }\n');
    fs.writeFileSync(path.join(dir, 'index.html'), `<!doctype html>
<html><head><meta charset="utf-8"><title>site</title>
<link rel="stylesheet" href="css/main.css">
<link rel="stylesheet" href="css/extra.css">
<script type="text/javascript" src="http://localhost:${resourcePort}/glimmora.js"></script>
</head><body>
<h1 id="title" class="big">Title</h1><p>Text</p><p class="note">Note</p>
<div style="height:1500px"></div>
</body></html>`);
}

function serveSite(dir) {
    const types = { '.html': 'text/html; charset=utf-8', '.css': 'text/css' };
    const server = http.createServer((req, res) => {
        const name = decodeURIComponent(req.url.split('?')[0]);
        const file = path.join(dir, path.normalize(name).replace(/^(\.\.[\/\\])+/, ''));
        fs.readFile(file, (error, data) => {
            if (error) {
                res.writeHead(404);
                res.end();
                return;
            }
            res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                                 'Cache-Control': 'no-store' });
            res.end(data);
        });
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const style = ([selector, property]) => getComputedStyle(document.querySelector(selector))[property];

async function open() {
    const siteDir = path.join(root, 'site');
    writeSite(siteDir);
    site = await serveSite(siteDir);
    const base = `127.0.0.1:${site.address().port}`;
    await host({ cmd: 'site', base, folder: siteDir });
    context = await launchChromium(root);
    const page = context.pages()[0] || (await context.newPage());
    await page.goto(`http://${base}/index.html`, { timeout: 15000 });
    await until(page, () => window.glimmora && window.glimmora.status() === 'connected');
    const opened = await host({ cmd: 'waitOpen', file: 'css/main.css' });
    check('page joined, sheets listed', opened.ok && opened.session === base &&
          JSON.stringify(opened.files) === JSON.stringify(['css/extra.css', 'css/main.css']), opened);
    return { page, siteDir };
}

// ---- the scenarios -----------------------------------------------------------------------
async function steps() {
    const { page, siteDir } = await open();
    const mainCss = path.join(siteDir, 'css', 'main.css');

    // A value typed in the grid shows in the page before the edit ends.
    check('file colour', (await page.evaluate(style, ['h1', 'color'])) === 'rgb(10, 20, 30)');
    check('typed', (await host({ cmd: 'type', rule: 'h1', property: 'color', value: 'rgb(1, 2, 3)', commit: false })).ok);
    await until(page, () => getComputedStyle(document.querySelector('h1')).color === 'rgb(1, 2, 3)');
    check('preview while typing', true);
    check('edit ended', (await host({ cmd: 'commit' })).ok);

    // Save writes the sheet in the chosen flags (compressed); the page reloads it, and the
    // page's own save does not rebuild the grid.
    const linksBefore = await page.evaluate(() => [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.href));
    const saved = await host({ cmd: 'save', flags: 0x40 });
    check('saved in the flags', saved.ok && /^h1\{color:rgb\(1, ?2, ?3\)/.test(saved.text) &&
          !fs.readFileSync(mainCss, 'utf8').includes('rgb(10, 20, 30)'), saved);
    await until(page, (before) => {
        const now = [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.href);
        return now.some((href, i) => href !== before[i] && /glimmora_nocache=/.test(href));
    }, linksBefore);
    check('page reloaded the saved sheet', (await page.evaluate(style, ['h1', 'color'])) === 'rgb(1, 2, 3)');
    check('own save not taken for an outside change', (await host({ cmd: 'ownSaveIgnored' })).ok);

    // Another program changes the sheet: the page and the grid both follow.
    fs.writeFileSync(mainCss, 'h1 { color: rgb(40, 50, 60); }\np { margin-left: 3px; }\n');
    await until(page, () => getComputedStyle(document.querySelector('h1')).color === 'rgb(40, 50, 60)');
    check('grid reloaded', (await host({ cmd: 'waitValue', rule: 'h1', property: 'color', value: 'rgb(40, 50, 60)' })).ok);
    check('screenshot', (await host({ cmd: 'shot', name: 'editor-page-chromium-sheet' })).ok);

    // The element picker: a rule for the heading and a filter reach the grid.
    check('targeting on', (await host({ cmd: 'target', enabled: true })).ok);
    const overlay = () => page.evaluate(() => !!document.querySelector('.glimmora_overlay'));
    for (let i = 0; i < 600 && !(await overlay()); ++i) {
        await page.mouse.move(5 + (i % 2), 5);
        await page.waitForTimeout(50);
    }
    await until(page, () => !!document.querySelector('.glimmora_overlay'));
    const box = await page.evaluate(() => {
        const r = document.querySelector('h1').getBoundingClientRect();
        return { x: r.left + 10, y: r.top + r.height / 2 };
    });
    await page.mouse.move(box.x, box.y, { steps: 3 });
    await until(page, () => {
        const h = document.querySelector('.glimmora_highlight');
        const r = document.querySelector('h1').getBoundingClientRect();
        return h && h.style.display === 'block' && Math.abs(parseFloat(h.style.top) - r.top) < 1 &&
               Math.abs(parseFloat(h.style.height) - r.height) < 1;
    });
    await page.mouse.click(box.x, box.y);
    await until(page, () => document.querySelectorAll('.glimmora_crumb_btn').length > 0);
    const crumbs = await page.evaluate(() => [...document.querySelectorAll('.glimmora_crumb_btn')].map((b) => b.textContent));
    check('breadcrumbs of the heading', crumbs.includes('H1') && crumbs.includes('#title'), crumbs);
    for (const text of ['H1', '#title'])
        await page.click(`.glimmora_crumb_btn:text-is("${text}")`);
    await page.click('.glimmora_crumb_btn:text-is("Create Rule")');
    check('created rule in the grid', (await host({ cmd: 'waitRule', selector: 'H1#title' })).ok);
    await page.click('.glimmora_crumb_btn:text-is("Filter")');
    check('filter in the grid', (await host({ cmd: 'waitFilter', filter: 'H1#title' })).ok);
    check('targeting off', (await host({ cmd: 'target', enabled: false })).ok);
    await until(page, () => !document.querySelector('.glimmora_overlay'));

    // Switching file with unsaved edits asks: Cancel keeps them (and their preview), No drops
    // them and the page shows the file again.
    check('typed margin', (await host({ cmd: 'type', rule: 'p', property: 'margin-left', value: '9px', commit: true })).ok);
    await until(page, () => getComputedStyle(document.querySelector('p')).marginLeft === '9px');
    const kept = await host({ cmd: 'switch', file: 'css/extra.css', answer: 'cancel' });
    check('cancel keeps the file', kept.asked === 1 && kept.file === 'css/main.css' && kept.shown === 'css/main.css' &&
          kept.modified === true, kept);
    check('preview kept', (await page.evaluate(style, ['p', 'marginLeft'])) === '9px');
    const dropped = await host({ cmd: 'switch', file: 'css/extra.css', answer: 'no' });
    check('no switches', dropped.asked === 1 && dropped.file === 'css/extra.css' && dropped.modified === false, dropped);
    await until(page, () => getComputedStyle(document.querySelector('p')).marginLeft === '3px');
    check('previews withdrawn', fs.readFileSync(mainCss, 'utf8').includes('margin-left: 3px'));
    return { ok: true, ...result };
}

// Each edit: the value typed in the grid to the page's computed style, in milliseconds.
async function bench() {
    const { page } = await open();
    const times = [];
    for (let i = 0; i < edits; ++i) {
        const value = `rgb(${i % 250}, ${(i * 7) % 250}, 99)`;
        const start = Date.now();
        const typed = await host({ cmd: 'type', rule: 'h1', property: 'color', value, commit: false });
        check('typed', typed.ok, typed);
        await until(page, (v) => getComputedStyle(document.querySelector('h1')).color === v, value);
        times.push(Date.now() - start);
    }
    await host({ cmd: 'commit' });
    return { ok: true, times };
}

(mode === 'bench' ? bench() : steps())
    .then((r) => ({ r, code: 0 }), (error) => ({ r: { ok: false, error: String(error), ...result }, code: 1 }))
    .then(async ({ r, code }) => {
        if (context) await context.close().catch(() => {});
        if (site) site.close();
        fs.rmSync(root, { recursive: true, force: true });
        process.stdout.write(JSON.stringify({ result: r }) + '\n');
        process.exit(code);
    });
