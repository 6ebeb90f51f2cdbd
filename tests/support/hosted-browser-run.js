// The frame of a browser script whose test program hosts the servers (testutil::RunHostedScript
// on the C++ side): the script asks the host for each step by writing one JSON command a line to
// stdout and reads one JSON answer a line from stdin; the last line it writes is
// {"result": {...}}. It serves a folder of its own as the site on 127.0.0.1 and drives headless
// Chromium (chromium-launch.js). Nothing leaves the machine: the profile, HOME, the caches and
// the site live in a temporary folder that is removed at the end.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const { launchChromium } = require('./chromium-launch.js');
const { createSiteServer } = require('./static-site.js');

class HostedBrowserRun {
    // The folder is named glimmora-NAME-HEX, lower case throughout: pages opened from files
    // report their folder in lower case. polling is how often until() looks (ms or 'raf').
    constructor(name, polling) {
        this.root = path.join(os.tmpdir(), `glimmora-${name}-` + crypto.randomBytes(6).toString('hex'));
        fs.mkdirSync(this.root, { mode: 0o700 });
        this.polling = polling;
        this.result = { steps: [] };
        this.context = null;
        this.site = null;
        this.answers = [];
        this.waiting = null;
        readline.createInterface({ input: process.stdin }).on('line', (line) => {
            const answer = JSON.parse(line);
            if (this.waiting) {
                const resolve = this.waiting;
                this.waiting = null;
                resolve(answer);
            } else {
                this.answers.push(answer);
            }
        });
    }

    // Sends command to the host; resolves with its answer.
    host(command) {
        process.stdout.write(JSON.stringify(command) + '\n');
        return new Promise((resolve) => (this.answers.length ? resolve(this.answers.shift()) : (this.waiting = resolve)));
    }

    // Records a step of the result; a failed one ends the run.
    check(name, ok, detail) {
        this.result.steps.push({ name, ok: !!ok, detail });
        if (!ok) throw new Error(`step failed: ${name} ${detail === undefined ? '' : JSON.stringify(detail)}`);
    }

    // Polls fn in the page until it returns a truthy value, at most limitMs.
    async until(page, fn, arg, limitMs = 30000) {
        const handle = await page.waitForFunction(fn, arg, { timeout: limitMs, polling: this.polling });
        return handle.jsonValue();
    }

    // Serves dir (a folder under root) on a free port of 127.0.0.1 and tells the host of it
    // ({"cmd": "site", "base", "folder"}); resolves with the site's base, "127.0.0.1:PORT".
    async serveSite(dir) {
        const server = createSiteServer(dir);
        this.site = await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
        const base = `127.0.0.1:${this.site.address().port}`;
        await this.host({ cmd: 'site', base, folder: dir });
        return base;
    }

    // Launches Chromium; resolves with its first page.
    async launch() {
        this.context = await launchChromium(this.root);
        return this.context.pages()[0] || (await this.context.newPage());
    }

    // Runs scenario (resolving with the result), then closes Chromium and the site, removes the
    // folder, writes the result line and exits: 0 when the scenario ended, 1 when it threw.
    run(scenario) {
        scenario()
            .then((r) => ({ r, code: 0 }), (error) => ({ r: { ok: false, error: String(error), ...this.result }, code: 1 }))
            .then(async ({ r, code }) => {
                if (this.context) await this.context.close().catch(() => {});
                if (this.site) this.site.close();
                fs.rmSync(this.root, { recursive: true, force: true });
                process.stdout.write(JSON.stringify({ result: r }) + '\n');
                process.exit(code);
            });
    }
}

// With the page's element picker on (the host has asked for it): hovers selector until the
// highlight lies on it, clicks it and waits for the picker's breadcrumbs.
async function pickElement(run, page, selector) {
    // The message may reach the page after the host has queued it: move until the picker answers.
    const overlay = () => page.evaluate(() => !!document.querySelector('.glimmora_overlay'));
    for (let i = 0; i < 600 && !(await overlay()); ++i) {
        await page.mouse.move(5 + (i % 2), 5);
        await page.waitForTimeout(50);
    }
    await run.until(page, () => !!document.querySelector('.glimmora_overlay'));
    const box = await page.evaluate((s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        return { x: r.left + 10, y: r.top + r.height / 2 };
    }, selector);
    await page.mouse.move(box.x, box.y, { steps: 3 });
    await run.until(page, (s) => {
        const h = document.querySelector('.glimmora_highlight');
        const r = document.querySelector(s).getBoundingClientRect();
        return h && h.style.display === 'block' && Math.abs(parseFloat(h.style.top) - r.top) < 1 &&
               Math.abs(parseFloat(h.style.height) - r.height) < 1;
    }, selector);
    await page.mouse.click(box.x, box.y);
    await run.until(page, () => document.querySelectorAll('.glimmora_crumb_btn').length > 0);
}

// On connecting the script reloads its sheets; a preview that reaches a sheet before its reload
// has loaded is gone with it. For until(): true once every link shows a loaded, reloaded sheet.
const sheetsReloaded = () => {
    const links = [...document.querySelectorAll('link[rel~="stylesheet"]')];
    return links.length > 0 && links.every((l) => !!l.sheet && /glimmora_nocache=/.test(l.sheet.href || ''));
};

module.exports = { HostedBrowserRun, pickElement, sheetsReloaded };
