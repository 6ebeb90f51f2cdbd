// A site's folder served over HTTP as files, for browser tests on loopback: a path that climbs
// out of the folder stays inside it, a missing file is 404, and nothing is cached.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const types = { '.html': 'text/html; charset=utf-8', '.css': 'text/css' };

// An HTTP server (not yet listening) that serves the files of dir.
function createSiteServer(dir) {
    return http.createServer((req, res) => {
        const name = decodeURIComponent(req.url.split('?')[0]);
        const file = path.join(dir, path.normalize(name).replace(/^(\.\.[\/\\])+/, ''));
        fs.readFile(file, (error, data) => {
            if (error) {
                res.writeHead(404);
                res.end();
                return;
            }
            res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                                 'Cache-Control': 'no-store' });
            res.end(data);
        });
    });
}

module.exports = { createSiteServer };
