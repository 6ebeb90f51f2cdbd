// Measures broadcasts to N clients on loopback for the server at ws://127.0.0.1:PORT and for
// node's ws server (started here in a process of its own), and prints the table with the ratio.
//   node bench/ws-broadcast.js PORT
'use strict';
const path = require('path');
const { fork } = require('child_process');
const WebSocket = require('ws');

const ourPort = Number(process.argv[2]);
const counts = [1, 10, 100];
const warmup = 20;
const rounds = 200;

function percentile(sorted, p) {
    return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function openClients(port, n) {
    const clients = [];
    for (let i = 0; i < n; i++) {
        const ws = new WebSocket(`ws://127.0.0.1:${port}/`, { perMessageDeflate: false });
        await new Promise((resolve, reject) => {
            ws.once('open', resolve);
            ws.once('error', reject);
        });
        clients.push(ws);
    }
    return clients;
}

async function measure(port, n) {
    const clients = await openClients(port, n);
    const times = [];
    for (let round = 0; round < warmup + rounds; round++) {
        const latency = await new Promise((resolve) => {
            let pending = n;
            let last = 0n;
            let sent = 0n;
            const handlers = clients.map((ws) => {
                const handler = (data) => {
                    const text = data.toString();
                    if (text.length < 2048) return;  // our server's empty answer to "go"
                    const now = process.hrtime.bigint();
                    sent = BigInt(text.slice(0, text.indexOf(' ')));
                    if (now > last) last = now;
                    if (--pending === 0) {
                        clients.forEach((c, i) => c.off('message', handlers[i]));
                        resolve(Number(last - sent) / 1000);
                    }
                };
                ws.on('message', handler);
                return handler;
            });
            clients[0].send('go');
        });
        if (round >= warmup) times.push(latency);
        // Let any straggling empty answer arrive before the next round.
        await new Promise((resolve) => setImmediate(resolve));
    }
    for (const ws of clients) ws.terminate();
    times.sort((a, b) => a - b);
    return { median: percentile(times, 50), p99: percentile(times, 99) };
}

async function main() {
    const child = fork(path.join(__dirname, 'ws-broadcast-server.js'));
    const wsPort = await new Promise((resolve) => child.once('message', (m) => resolve(m.port)));
    console.log('Broadcast of a 2 KB text message on loopback, first send to last receipt (microseconds)');
    console.log('clients  ours: median    p99   ws: median    p99   ratio ours/ws (median, p99)');
    for (const n of counts) {
        const ours = await measure(ourPort, n);
        const theirs = await measure(wsPort, n);
        console.log(
            `${String(n).padStart(7)}  ${ours.median.toFixed(0).padStart(12)} ${ours.p99.toFixed(0).padStart(6)}` +
                `  ${theirs.median.toFixed(0).padStart(10)} ${theirs.p99.toFixed(0).padStart(6)}` +
                `   ${(ours.median / theirs.median).toFixed(2)}, ${(ours.p99 / theirs.p99).toFixed(2)}`);
    }
    child.disconnect();
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
