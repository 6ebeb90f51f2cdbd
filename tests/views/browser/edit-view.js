// Drives headless Chromium showing a local site while the Editor page edits its style sheet. The
// test program that starts it hosts the page and the servers and answers each step the script
// asks for (tests/support/hosted-browser-run.js).
// Usage: node edit-view.js HTTP_PORT steps|bench [EDITS]
//   steps: the scenarios of the page; bench: EDITS values typed, each timed to the computed style.
'use strict';
const fs = require('fs');
const path = require('path');
const { HostedBrowserRun, pickElement, sheetsReloaded } = require('../../support/hosted-browser-run.js');

const resourcePort = Number(process.argv[2]);
const mode = process.argv[3] || 'steps';
const edits = Number(process.argv[4] || 50);
const run = new HostedBrowserRun('edit-view', 'raf');
const host = (command) => run.host(command);
const check = (name, ok, detail) => run.check(name, ok, detail);
const until = (page, fn, arg) => run.until(page, fn, arg);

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

const style = ([selector, property]) => getComputedStyle(document.querySelector(selector))[property];

async function open() {
    const siteDir = path.join(run.root, 'site');
    writeSite(siteDir);
    const base = await run.serveSite(siteDir);
    const page = await run.launch();
    await page.goto(`http://${base}/index.html`, { timeout: 15000 });
    await until(page, () => window.glimmora && window.glimmora.status() === 'connected');
    const opened = await host({ cmd: 'waitOpen', file: 'css/main.css' });
    check('page joined, sheets listed', opened.ok && opened.session === base &&
          JSON.stringify(opened.files) === JSON.stringify(['css/extra.css', 'css/main.css']), opened);
    await until(page, sheetsReloaded);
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
    await pickElement(run, page, 'h1');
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

    // A CR LF sheet that begins with @charset, @import and @layer statements: a rule picked at
    // its first row goes after them, and the saved sheet keeps its line ends and its import.
    const extraCss = path.join(siteDir, 'css', 'extra.css');
    const head = '@charset "utf-8";\r\n@import url("tokens.css");\r\n@layer base, parts;\r\n';
    fs.writeFileSync(path.join(siteDir, 'css', 'tokens.css'), '.note { letter-spacing: 2px; }\n');
    fs.writeFileSync(extraCss, head + '.note { font-size: 12px; }\r\n');
    await until(page, () => getComputedStyle(document.querySelector('.note')).letterSpacing === '2px');
    check('statements in the grid', (await host({ cmd: 'waitRule', selector: '@import url("tokens.css")' })).ok);
    check('picked at the first row', (await host({ cmd: 'pickAtFirstRow', selector: 'h1.picked' })).ok);
    const linksNow = await page.evaluate(() => [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.href));
    const savedCrLf = await host({ cmd: 'save', flags: 0x01 });
    check('statements first, CR LF kept', savedCrLf.ok && savedCrLf.text.startsWith(head) &&
          savedCrLf.text.includes('h1.picked {\r\n}\r\n') &&
          savedCrLf.text.indexOf('h1.picked') > savedCrLf.text.indexOf('@layer'), savedCrLf);
    await until(page, (before) => {
        const now = [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.href);
        return now.some((href, i) => href !== before[i] && /extra\.css.*glimmora_nocache=/.test(href));
    }, linksNow);
    // The new link loads (its import with it) after it stands in the page.
    const imported = await until(page, () => {
        const note = getComputedStyle(document.querySelector('.note'));
        return note.letterSpacing === '2px' && note.fontSize === '12px';
    }).then(() => true, () => false);
    check('the saved sheet imports', imported);
    return { ok: true, ...run.result };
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

run.run(mode === 'bench' ? bench : steps);
