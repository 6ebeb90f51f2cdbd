// node's ws server doing what the benchmark asks of ours: on "go", one 2 KB message to every
// client, stamped with the monotonic clock at the first send. Prints its port, then serves
// until its parent ends it.
'use strict';
const { WebSocketServer } = require('ws');

const server = new WebSocketServer({ host: '127.0.0.1', port: 0, perMessageDeflate: false });
server.on('listening', () => process.send({ port: server.address().port }));
server.on('connection', (socket) => {
    socket.on('message', (data) => {
        if (data.toString() !== 'go') return;
        const message = (process.hrtime.bigint().toString() + ' ').padEnd(2048, 'm');
        for (const client of server.clients) client.send(message);
    });
});
process.on('disconnect', () => process.exit(0));
