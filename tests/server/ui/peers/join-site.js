// A page of a site joining the session server: connects with the site's origin, sends "connect"
// and prints the server's first reply on one line. Exits 0 once it has one.
'use strict';
const WebSocket = require('ws');

const [port, base] = [Number(process.argv[2]), process.argv[3]];
const limit = setTimeout(() => {
    console.log('timed out');
    process.exit(1);
}, 120000);
const ws = new WebSocket(`ws://127.0.0.1:${port}/`, { origin: `http://${base}` });
ws.on('error', (error) => {
    console.log(`error: ${error.message}`);
    process.exit(1);
});
ws.on('open', () => {
    ws.send(JSON.stringify({ event: 'connect', context: { base, protocol: 'http', css: {} } }));
});
ws.on('message', (data) => {
    clearTimeout(limit);
    console.log(data.toString().trim());
    ws.close();
    process.exit(0);
});
