// A page of a site that joins a live-preview session and prints every message it gets, one
// JSON text a line, after a first line "joined". Ends when its stdin closes, or after 60 s.
// Arguments: the server's port, the site's base and, optionally, the page's sheets as the page
// script lists them (JSON, e.g. '{"/css/":["site.css"]}').
'use strict';
const WebSocket = require('ws');

const port = Number(process.argv[2]);
const base = process.argv[3];
const css = process.argv[4] ? JSON.parse(process.argv[4]) : {};
const limit = setTimeout(() => process.exit(2), 60000);
const ws = new WebSocket(`ws://127.0.0.1:${port}/`, { origin: `http://${base}` });

ws.on('open', () => {
    ws.send(JSON.stringify({ event: 'connect', context: { base, protocol: 'http:', css } }));
});
ws.on('message', (data) => {
    const text = data.toString().trim();
    if (text === '{"connected":true}') console.log('joined');
    else console.log(text);
});
ws.on('error', (error) => {
    console.log(JSON.stringify({ error: error.message }));
    process.exit(1);
});
ws.on('close', () => process.exit(0));
process.stdin.on('end', () => {
    clearTimeout(limit);
    ws.close();
});
process.stdin.resume();
