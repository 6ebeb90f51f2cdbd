// A page of a site in the session server: connects with the site's origin, sends "connect" with
// its style sheets (a JSON object of folder -> names), prints the server's replies one a line,
// and stays until its input ends.
'use strict';
const WebSocket = require('ws');

const [port, base, css] = [Number(process.argv[2]), process.argv[3], JSON.parse(process.argv[4] || '{}')];
const ws = new WebSocket(`ws://127.0.0.1:${port}/`, { origin: `http://${base}` });
ws.on('error', (error) => {
    console.log(`error: ${error.message}`);
    process.exit(1);
});
ws.on('open', () => {
    ws.send(JSON.stringify({ event: 'connect', context: { base, protocol: 'http', css } }));
});
ws.on('message', (data) => console.log(data.toString().trim()));
ws.on('close', () => {
    console.log('closed');
    process.exit(0);
});
process.stdin.on('end', () => ws.close());
process.stdin.resume();
