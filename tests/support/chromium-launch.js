// Launches Debian's headless Chromium for the browser tests so that nothing leaves the machine:
// names resolve only for loopback (127.0.0.2 stands in for another device of the local network),
// the DNS probe of error pages is off, and the profile, HOME and caches live under the given
// folder (the caller removes it). With { window: [x, y, width, height] } it shows a window of
// that place and size on the display of DISPLAY instead, as a user's browser.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require('playwright-core');

function launchChromium(root, options = {}) {
    const profile = path.join(root, 'profile');
    const home = path.join(root, 'home');
    fs.mkdirSync(path.join(profile, 'Default'), { recursive: true });
    fs.mkdirSync(home, { recursive: true });
    fs.writeFileSync(path.join(profile, 'Default', 'Preferences'),
                     JSON.stringify({ alternate_error_pages: { enabled: false } }));
    return chromium.launchPersistentContext(profile, {
        executablePath: '/usr/bin/chromium',
        headless: !options.window,
        timeout: 30000,
        env: {
            ...process.env,
            HOME: home,
            XDG_CONFIG_HOME: path.join(home, '.config'),
            XDG_CACHE_HOME: path.join(home, '.cache'),
        },
        args: [
            ...(options.window ? [`--window-position=${options.window[0]},${options.window[1]}`,
                                  `--window-size=${options.window[2]},${options.window[3]}`]
                               : ['--headless']),
            '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
            '--disable-background-networking', '--disable-component-update', '--disable-sync',
            `--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE 127.0.0.2, EXCLUDE localhost, EXCLUDE ${os.hostname()}`,
        ],
    });
}

module.exports = { launchChromium };
