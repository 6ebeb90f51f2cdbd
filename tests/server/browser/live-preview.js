// Drives headless Chromium through live preview against Glimmora's real servers. The test
// program that starts it hosts the servers and answers each step the script asks for
// (tests/support/hosted-browser-run.js). Usage: node live-preview.js HTTP_PORT
'use strict';
const fs = require('fs');
const path = require('path');
const { HostedBrowserRun, pickElement, sheetsReloaded } = require('../../support/hosted-browser-run.js');

const resourcePort = Number(process.argv[2]);
const run = new HostedBrowserRun('live-preview', 25);
const host = (command) => run.host(command);
const check = (name, ok, detail) => run.check(name, ok, detail);
const until = (page, fn, arg) => run.until(page, fn, arg);

// A top-level rule and its namesake in a media block for phone widths.
const productsCss = (top, narrow) => `.products { display: grid; grid-template-columns: ${top}; }\n` +
    `@media (max-width:600px) { .products { grid-template-columns: ${narrow}; gap: 1px; } }`;
const columns = () => getComputedStyle(document.querySelector('.products')).gridTemplateColumns.split(' ').length;
const columnsAre = (n) => getComputedStyle(document.querySelector('.products')).gridTemplateColumns.split(' ').length === n;
const phone = { width: 375, height: 700 };
const wide = { width: 1000, height: 700 };

// ---- the test site -----------------------------------------------------------------------
const mainCss = 'h1 { color: rgb(10, 20, 30); }\np { margin-left: 3px; }\n' +
    '@media screen { .note { color: rgb(0, 0, 1); } }\n' + productsCss('1fr 1fr', '1fr') +
    '\n.hidden { color: rgb(0, 0, 2); }\n';
function writeSite(dir) {
    fs.mkdirSync(path.join(dir, 'css'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'css', 'main.css'), mainCss);
    fs.writeFileSync(path.join(dir, 'css', 'extra.css'), '.note { font-size: 12px; }\n');
    fs.writeFileSync(path.join(dir, 'index.html'), `<!doctype html>
<html><head><meta charset="utf-8"><title>site</title>
<link rel="stylesheet" href="css/main.css">
<script type="text/javascript" src="http://localhost:${resourcePort}/glimmora.js"></script>
</head><body>
<h1 id="title" class="big red">Title</h1><p>Text</p><p class="note">Note</p>
<div class="products"><span>1</span><span>2</span><span>3</span><span>4</span><span>5</span></div>
<p class="hidden" id="own" style="display:none">own</p>
<div style="height:2000px"></div>
</body></html>`);
    fs.writeFileSync(path.join(dir, 'two.html'), `<!doctype html>
<html><head><meta charset="utf-8"><title>two</title>
<link rel="stylesheet" href="css/main.css">
<link rel="stylesheet" href="css/extra.css">
<script type="text/javascript" src="http://localhost:${resourcePort}/glimmora.js"></script>
</head><body><h1>Two</h1><p class="note">Note</p></body></html>`);
    fs.writeFileSync(path.join(dir, 'plain.html'), '<!doctype html><html><head><title>plain</title></head><body>plain</body></html>');
}

const colorOf = (selector) => getComputedStyle(document.querySelector(selector)).color;
// The computed values of [selector, property] pairs.
const probes = [['.note', 'color'], ['h1', 'color'], ['p', 'margin-left'], ['.products', 'grid-template-columns'],
                ['.hidden', 'color']];
const stylesOf = (pairs) => pairs.map(([s, p]) => getComputedStyle(document.querySelector(s)).getPropertyValue(p));
// The media block's rules in the page's copy of main.css.
const screenRules = () => [...[...document.styleSheets].find((s) => s.href && s.href.includes('main.css')).cssRules]
    .filter((r) => r.media && r.media.mediaText === 'screen').map((r) => [...r.cssRules].map((i) => i.style.color));

// ---- the scenarios -----------------------------------------------------------------------
async function main() {
    const siteDir = path.join(run.root, 'site');
    writeSite(siteDir);
    const base = await run.serveSite(siteDir);
    const page = await run.launch();
    const frames = [];
    page.on('websocket', (ws) => ws.on('framesent', (f) => frames.push(String(f.payload))));

    // Join: the page loads the script by its tag, connects and joins its session.
    await page.goto(`http://${base}/index.html`, { timeout: 15000 });
    await until(page, () => window.glimmora && window.glimmora.status() === 'connected');
    let joined = await host({ cmd: 'waitJoin' });
    check('joined', joined.ok && joined.base === base && joined.protocol === 'http', joined);
    check('files reported', JSON.stringify(joined.files) === JSON.stringify(['css/main.css']), joined.files);
    const connect = JSON.parse(frames.find((f) => f.includes('"connect"')));
    check('connect message', connect.context.base === base && connect.context.protocol === 'http:' &&
          JSON.stringify(connect.context.css) === JSON.stringify({ '/css/': ['main.css'] }), connect);
    await until(page, sheetsReloaded);

    // A preview changes the computed style; removing the property restores the file's value.
    check('file colour', (await page.evaluate(colorOf, 'h1')) === 'rgb(10, 20, 30)');
    await host({ cmd: 'preview', file: 'css/main.css', css: 'h1 { color: rgb(1, 2, 3); margin-top: 7px; }',
                 rule: 'h1', property: 'color' });
    await until(page, (s) => getComputedStyle(document.querySelector(s)).color === 'rgb(1, 2, 3)', 'h1');
    check('preview applied', (await page.evaluate(() => getComputedStyle(document.querySelector('h1')).marginTop)) === '7px');
    await host({ cmd: 'cssRemove', file: 'css/main.css', css: 'h1 { color: rgb(1, 2, 3); margin-top: 7px; }',
                 rule: 'h1', property: 'color' });
    await until(page, (s) => getComputedStyle(document.querySelector(s)).color === 'rgb(10, 20, 30)', 'h1');
    check('removal restored colour', true);
    // A rule inside a media rule: both selector texts travel, the media rule's first.
    await host({ cmd: 'preview', file: 'css/main.css', css: '@media screen { .note { color: rgb(7, 8, 9); } }',
                 rule: '.note', property: 'color' });
    await until(page, () => getComputedStyle(document.querySelector('.note')).color === 'rgb(7, 8, 9)');
    check('nested preview applied', true);
    // A preview of a property the file does not have, withdrawn when the user discards.
    await host({ cmd: 'preview', file: 'css/main.css', css: 'p { margin-left: 9px; padding-left: 5px; }',
                 rule: 'p', property: 'padding-left' });
    await until(page, () => getComputedStyle(document.querySelector('p')).paddingLeft === '5px');
    await host({ cmd: 'previewRemove', file: 'css/main.css' });
    await until(page, () => getComputedStyle(document.querySelector('p')).paddingLeft === '0px' &&
                            getComputedStyle(document.querySelector('.note')).color === 'rgb(0, 0, 1)' &&
                            getComputedStyle(document.querySelector('p')).marginLeft === '3px' &&
                            getComputedStyle(document.querySelector('h1')).marginTop !== '7px');
    check('discard restored every preview of the file', true);

    // A preview keeps the cascade: at a phone width the media rule still beats the edited
    // top-level rule, a rule of the media block changes only inside it (the sheet writes
    // "(max-width:600px)", the browser "(max-width: 600px)"), and only a value's own
    // "!important" makes it important.
    await host({ cmd: 'preview', file: 'css/main.css', css: productsCss('repeat(4, 1fr)', '1fr'),
                 rule: '.products', property: 'display' });
    await page.setViewportSize(wide);
    await until(page, columnsAre, 4);
    await page.setViewportSize(phone);
    check('media rule still wins at a phone width', (await page.evaluate(columns)) === 1);
    await host({ cmd: 'preview', file: 'css/main.css', css: productsCss('repeat(4, 1fr)', '1fr 1fr 1fr'),
                 rule: '.products', property: 'gap' });
    await until(page, columnsAre, 3);
    await page.setViewportSize(wide);
    check('media rule previewed inside its block only', (await page.evaluate(columns)) === 4);
    await host({ cmd: 'preview', file: 'css/main.css', css: '.products { display: grid; grid-template-columns: repeat(5, 1fr) !important; }',
                 rule: '.products', property: 'grid-template-columns' });
    await page.setViewportSize(phone);
    await until(page, columnsAre, 5);
    check('a value\'s own !important is its priority', true);

    // The page's own inline style beats a preview and survives its removal.
    await host({ cmd: 'preview', file: 'css/main.css', css: '.hidden { color: rgb(0, 0, 3); display: block; }',
                 rule: '.hidden', property: 'display' });
    await until(page, () => getComputedStyle(document.querySelector('#own')).color === 'rgb(0, 0, 3)');
    const own = () => ({ display: getComputedStyle(document.querySelector('#own')).display,
                         inline: document.querySelector('#own').getAttribute('style'),
                         color: getComputedStyle(document.querySelector('#own')).color });
    check('inline style beats a preview', (await page.evaluate(own)).display === 'none', await page.evaluate(own));
    await host({ cmd: 'cssRemove', file: 'css/main.css', css: '.hidden { color: rgb(0, 0, 3); display: block; }',
                 rule: '.hidden', property: 'display' });
    await host({ cmd: 'preview', file: 'css/main.css', css: '.hidden { color: rgb(0, 0, 4); }', rule: '.hidden', property: 'color' });
    await until(page, () => getComputedStyle(document.querySelector('#own')).color === 'rgb(0, 0, 4)');
    const after = await page.evaluate(own);
    check('removal keeps the page\'s inline style', after.display === 'none' && after.inline === 'display:none', after);
    await host({ cmd: 'previewRemove', file: 'css/main.css' });
    await until(page, () => getComputedStyle(document.querySelector('#own')).color === 'rgb(0, 0, 2)');
    check('discard brings the media rule back', (await page.evaluate(columns)) === 1);
    await page.setViewportSize(wide);
    check('discard brings the top-level rule back', (await page.evaluate(columns)) === 2);

    // A new rule takes its place in the order of the document, and a moved rule moves in the
    // page's copy: the page shows what the saved sheet, loaded fresh, shows.
    const fresh = await run.context.newPage();
    await fresh.setViewportSize(wide);
    let freshLoads = 0;
    const freshStyles = async (css) => {
        fs.writeFileSync(path.join(siteDir, 'css', 'fresh.css'), css);
        fs.writeFileSync(path.join(siteDir, 'fresh.html'), `<!doctype html><html><head>
<link rel="stylesheet" href="css/fresh.css?${++freshLoads}"></head><body><h1>T</h1><p>T</p><p class="note">N</p>
<div class="products"><span>1</span><span>2</span></div><p class="hidden">H</p></body></html>`);
        await fresh.goto(`http://${base}/fresh.html?${freshLoads}`, { timeout: 15000 });
        return fresh.evaluate(stylesOf, probes);
    };
    const note = '.note { color: rgb(5, 5, 5); }\n';
    const hasNote = () => [...document.styleSheets].some((s) => s.href && s.href.includes('main.css') &&
        [...s.cssRules].some((r) => r.selectorText === '.note' && r.style.color === 'rgb(5, 5, 5)'));
    await host({ cmd: 'previewRule', file: 'css/main.css', css: note + mainCss, path: [0] });
    await until(page, hasNote);
    check('a new rule first in the sheet loses to the later one', (await page.evaluate(colorOf, '.note')) === 'rgb(0, 0, 1)',
          await page.evaluate(colorOf, '.note'));
    await host({ cmd: 'move', file: 'css/main.css', css: note + mainCss, from: [0], to: [], at: 6 });
    await until(page, (c) => getComputedStyle(document.querySelector('.note')).color === c, 'rgb(5, 5, 5)');
    let shown = await page.evaluate(stylesOf, probes);
    let saved = await freshStyles(mainCss + note);
    check('a rule moved to the end shows as the saved sheet', JSON.stringify(shown) === JSON.stringify(saved), { shown, saved });
    const intoBlock = 'h1 { color: rgb(10, 20, 30); }\np { margin-left: 3px; }\n' +
        '@media screen { .note { color: rgb(5, 5, 5); } .note { color: rgb(0, 0, 1); } }\n' + productsCss('1fr 1fr', '1fr') +
        '\n.hidden { color: rgb(0, 0, 2); }\n';
    await host({ cmd: 'move', file: 'css/main.css', css: mainCss + note, from: [6], to: [2], at: 0 });
    await until(page, (c) => getComputedStyle(document.querySelector('.note')).color === c, 'rgb(0, 0, 1)');
    shown = await page.evaluate(stylesOf, probes);
    saved = await freshStyles(intoBlock);
    check('a rule moved into a block before its namesake shows as the saved sheet',
          JSON.stringify(shown) === JSON.stringify(saved) &&
          JSON.stringify(await page.evaluate(screenRules)) === JSON.stringify([['rgb(5, 5, 5)', 'rgb(0, 0, 1)']]),
          { shown, saved, rules: await page.evaluate(screenRules) });
    await fresh.close();
    await host({ cmd: 'previewRemove', file: 'css/main.css' });
    // The colour of .note is the same before and after: wait for the sheet itself.
    const putBack = () => {
        const sheet = [...document.styleSheets].find((s) => s.href && s.href.includes('main.css'));
        const screen = [...sheet.cssRules].filter((r) => r.media && r.media.mediaText === 'screen')
            .map((r) => [...r.cssRules].map((i) => i.style.color));
        const moved = [...sheet.cssRules].some((r) => r.selectorText === '.note' && r.style.color === 'rgb(5, 5, 5)');
        return JSON.stringify(screen) === JSON.stringify([['rgb(0, 0, 1)']]) && !moved;
    };
    await until(page, putBack).catch(() => {});
    check('discard takes the moved rule out and puts the sheet back', await page.evaluate(putBack),
          await page.evaluate(screenRules));

    // A change of the file on disk makes the page reload the sheet: one linked sheet, so the
    // link element is replaced and carries one nocache parameter.
    fs.writeFileSync(path.join(siteDir, 'css', 'main.css'), 'h1 { color: rgb(40, 50, 60); }\n');
    const modified = await host({ cmd: 'fileModified' });
    check('file modified noticed', modified.ok && modified.path === '/css/main.css', modified);
    await until(page, (s) => getComputedStyle(document.querySelector(s)).color === 'rgb(40, 50, 60)', 'h1');
    const links = await page.evaluate(() => [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')));
    check('sheet reloaded once', links.length === 1 && /glimmora_nocache=\d+$/.test(links[0]) &&
          (links[0].match(/nocache/g) || []).length === 1, links);

    // The element picker: hover and click the heading, choose its crumbs, create a rule.
    await host({ cmd: 'targeting', enabled: true });
    await pickElement(run, page, 'h1');
    const crumbs = await page.evaluate(() => [...document.querySelectorAll('.glimmora_breadcrumb_bar_crumbs .glimmora_crumb')]
        .map((c) => [...c.querySelectorAll('.glimmora_crumb_btn')].map((b) => b.textContent)));
    check('breadcrumbs', JSON.stringify(crumbs) === JSON.stringify([['BODY'], ['H1', '#title', '.big', '.red']]), crumbs);
    for (const text of ['H1', '#title', '.big'])
        await page.click(`.glimmora_crumb_btn:text-is("${text}")`);
    await page.click('.glimmora_crumb_btn:text-is("Create Rule")');
    const created = await host({ cmd: 'waitCreateRule' });
    check('create rule', created.rule === 'H1#title.big', created);
    await page.click('.glimmora_crumb_btn:text-is("Filter")');
    const filtered = await host({ cmd: 'waitFilter' });
    check('filter', filtered.filter === 'H1#title.big', filtered);
    await host({ cmd: 'targeting', enabled: false });
    await until(page, () => !document.querySelector('.glimmora_overlay'));

    // Code 3: the page reconnects at once and joins again.
    const before = frames.filter((f) => f.includes('"connect"')).length;
    await host({ cmd: 'code', code: 3 });
    joined = await host({ cmd: 'waitJoin' });
    const connects = () => frames.filter((f) => f.includes('"connect"')).length;
    for (let i = 0; i < 200 && connects() < before + 1; ++i)
        await page.waitForTimeout(25);
    check('code 3 rejoined', joined.ok && connects() === before + 1, joined);
    await until(page, () => window.glimmora.status() === 'connected');

    // A close the page did not ask for: it tries again every reconnectTimeout until it is back.
    await host({ cmd: 'restart' });
    joined = await host({ cmd: 'waitJoin' });
    check('unrequested close reconnects', joined.ok, joined);
    await until(page, () => window.glimmora.status() === 'connected');

    // Code 4: the page disconnects and stays disconnected, also across a restart.
    await host({ cmd: 'code', code: 4 });
    await until(page, () => window.glimmora.status() === 'disconnected');
    await host({ cmd: 'restart' });
    // A page timer set now runs after every timer the page set before it with an earlier end:
    // a reconnect scheduled at the close (every reconnectTimeout, 2000 ms by default) would have
    // tried twice by then.
    await page.evaluate((ms) => new Promise((done) => window.setTimeout(done, ms)), 2 * 2000 + 100);
    check('code 4 stays disconnected', (await page.evaluate(() => window.glimmora.status())) === 'disconnected' &&
          connects() === before + 2);

    // Two linked sheets: a reload changes the address in place and replaces its parameter.
    await page.goto(`http://${base}/two.html`, { timeout: 15000 });
    await until(page, () => window.glimmora && window.glimmora.status() === 'connected');
    joined = await host({ cmd: 'waitJoin' });
    check('two sheets joined', JSON.stringify(joined.files) === JSON.stringify(['css/extra.css', 'css/main.css']), joined.files);
    for (let i = 0; i < 2; ++i) {
        const size = 13 + i;
        fs.writeFileSync(path.join(siteDir, 'css', 'extra.css'), `.note { font-size: ${size}px; }\n`);
        const notice = await host({ cmd: 'fileModified' });
        check('extra.css modified', notice.ok && notice.path === '/css/extra.css', notice);
        await until(page, (px) => getComputedStyle(document.querySelector('.note')).fontSize === px, size + 'px');
    }
    const extra = await page.evaluate(() => document.querySelectorAll('link')[1].getAttribute('href'));
    check('parameter replaced', (extra.match(/nocache/g) || []).length === 1, extra);

    // A page opened from a file: previews become style elements, which a reload removes.
    await page.goto('file://' + path.join(siteDir, 'index.html'), { timeout: 15000 });
    await until(page, () => window.glimmora && window.glimmora.status() === 'connected');
    joined = await host({ cmd: 'waitJoin' });
    check('file page joined', joined.ok && joined.protocol === 'file' &&
          joined.base === ('file://' + siteDir).toLowerCase(), joined);
    await until(page, sheetsReloaded);
    await host({ cmd: 'preview', file: 'css/main.css', css: 'h1 { color: rgb(3, 3, 3); }', rule: 'h1', property: 'color' });
    await until(page, () => getComputedStyle(document.querySelector('h1')).color === 'rgb(3, 3, 3)');
    // The file page shows the edited sheet in the linked sheet's place, cascade and all.
    await page.setViewportSize(phone);
    await host({ cmd: 'preview', file: 'css/main.css', css: 'h1 { color: rgb(3, 3, 3); }\n' + productsCss('repeat(4, 1fr)', '1fr') +
                 '\n.note { background-image: url(bg.png); }', rule: '.products', property: 'display' });
    await until(page, () => getComputedStyle(document.querySelector('.products')).display === 'grid');
    check('file page keeps the media rule', (await page.evaluate(columns)) === 1);
    const background = await page.evaluate(() => getComputedStyle(document.querySelector('.note')).backgroundImage);
    check('file page resolves addresses against the sheet', background.endsWith('/css/bg.png")'), background);
    await page.setViewportSize(wide);
    check('file page takes the edit when wide', (await page.evaluate(columns)) === 4);
    // The next edit of a sheet with the same rules comes as the rule alone, patched into the copy.
    const fileSheet = productsCss('repeat(3, 1fr)', '1fr') + '\n.note { background-image: url(bg.png); }';
    await host({ cmd: 'preview', file: 'css/main.css', css: 'h1 { color: rgb(3, 3, 3); }\n' + fileSheet,
                 rule: '.products', property: 'display' });
    await until(page, columnsAre, 3);
    const styles = await page.evaluate(() => Array.from(document.querySelectorAll('style'), (style) => style.textContent));
    check('file page patches its copy', styles.length === 1 && styles[0].indexOf('repeat(4') >= 0, styles);
    await page.setViewportSize(phone);
    check('file page patch keeps the media rule', (await page.evaluate(columns)) === 1);
    await page.setViewportSize(wide);
    await host({ cmd: 'cssRemove', file: 'css/main.css', css: 'h1 { color: rgb(3, 3, 3); }\n' + fileSheet,
                 rule: '.products', property: 'grid-template-columns' });
    await until(page, columnsAre, 4);
    check('file page removal restores its copy', true);
    fs.writeFileSync(path.join(siteDir, 'css', 'main.css'), 'h1 { color: rgb(70, 80, 90); }\n');
    const fileNotice = await host({ cmd: 'fileModified' });
    check('file page file modified', fileNotice.ok, fileNotice);
    await until(page, () => getComputedStyle(document.querySelector('h1')).color === 'rgb(70, 80, 90)' &&
                            document.querySelectorAll('style').length === 0);
    check('file page preview and reload', true);

    // The bookmarklet page loads with its style sheet and font; its link connects a plain page.
    const bookmarklet = await run.context.newPage();
    await bookmarklet.goto(`http://localhost:${resourcePort}/bookmarklet`, { timeout: 15000 });
    const look = await bookmarklet.evaluate(async () => {
        await document.fonts.ready;
        const h1 = document.querySelector('h1');
        return { title: h1.textContent, color: getComputedStyle(h1).color,
                 font: document.fonts.check('100 12px Raleway'),
                 href: document.querySelector('a.patch').getAttribute('href') };
    });
    check('bookmarklet page', look.title === 'Glimmora - Browser Bookmarklet' && look.color === 'rgb(244, 139, 0)' &&
          look.font && look.href.startsWith('javascript:/*Glimmora Bookmarklet*/'), look);
    const plain = await run.context.newPage();
    await plain.goto(`http://${base}/plain.html`, { timeout: 15000 });
    await plain.evaluate((code) => (0, eval)(decodeURIComponent(code)), look.href.substring('javascript:'.length));
    await until(plain, () => window.glimmora && window.glimmora.status() === 'connected');
    joined = await host({ cmd: 'waitJoin' });
    check('bookmarklet connects', joined.ok && joined.base === base, joined);
    return { ok: true, ...run.result };
}

run.run(main);
