// Drives a WebSocket server with the ws client library: masked text with non-ASCII, a message
// in three fragments with a ping between them, binary data, a 200 KB text, a quiet pause that
// the server fills with pings, a reply that must arrive as valid UTF-8 and the closing
// handshake. Prints one JSON line; exits 0 when every step got the expected answer.
'use strict';
const WebSocket = require('ws');

const port = Number(process.argv[2]);
const limit = setTimeout(() => finish('timed out'), 30000);
const result = { ok: false, steps: [] };

function finish(error) {
    clearTimeout(limit);
    if (error) result.error = String(error);
    console.log(JSON.stringify(result));
    process.exit(error ? 1 : 0);
}

const ws = new WebSocket(`ws://127.0.0.1:${port}/chat`, { origin: 'http://127.0.0.1:9' });
const inbox = [];
let waiting = null;
ws.on('message', (data, isBinary) => {
    const message = { data: Buffer.from(data), isBinary };
    if (waiting) {
        const resolve = waiting;
        waiting = null;
        resolve(message);
    } else {
        inbox.push(message);
    }
});
const next = () => new Promise((resolve) => (inbox.length ? resolve(inbox.shift()) : (waiting = resolve)));
const pong = () => new Promise((resolve) => ws.once('pong', (data) => resolve(data.toString())));

function expect(name, ok) {
    result.steps.push({ name, ok });
    if (!ok) throw new Error(`step failed: ${name}`);
}

ws.on('error', (error) => finish(error.message));
ws.on('open', async () => {
    try {
        const text = 'héllo ✓ 日本 🎉';
        ws.send(text);
        let m = await next();
        expect('text', !m.isBinary && m.data.toString() === 'echo:' + text);

        const ponged = pong();
        ws.send('one,', { fin: false });
        ws.ping('between');
        ws.send('two,', { fin: false });
        ws.send('three', { fin: true });
        expect('pong', (await ponged) === 'between');
        m = await next();
        expect('fragments', m.data.toString() === 'echo:one,two,three');

        ws.send(Buffer.from([0, 1, 2, 255]), { binary: true });
        m = await next();
        expect('binary', m.isBinary && m.data.equals(Buffer.from([255, 2, 1, 0])));

        const big = 'z'.repeat(200000) + 'ü';
        ws.send(big);
        m = await next();
        expect('big', m.data.toString() === 'echo:' + big);

        // Quiet for a while: the server's pings are answered by the library and the
        // connection stays open.
        await new Promise((resolve) => setTimeout(resolve, 1500));
        ws.send('after a pause');
        m = await next();
        expect('idle', m.data.toString() === 'echo:after a pause');

        ws.send('bad-bytes');
        m = await next();
        expect('utf8', m.data.toString() === 'été');

        ws.once('close', (code) => {
            result.closeCode = code;
            result.ok = code === 1000;
            finish(result.ok ? null : 'unexpected close code');
        });
        ws.close(1000, 'bye');
    } catch (error) {
        finish(error.message);
    }
});
