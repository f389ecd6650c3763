// A static file server on loopback for the page tests: byte ranges (206), MIME types, and files
// looked up in order in `overrides` (path → Buffer, or null for a 404), then each root folder.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.webm': 'video/webm',
  '.wav': 'audio/wav',
  '.bin': 'application/octet-stream',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

function parseRange(header, size) {
  const m = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!m || (m[1] === '' && m[2] === '')) return null;
  let start;
  let end;
  if (m[1] === '') {
    start = Math.max(0, size - Number(m[2]));
    end = size - 1;
  } else {
    start = Number(m[1]);
    end = m[2] === '' ? size - 1 : Math.min(Number(m[2]), size - 1);
  }
  if (start > end || start >= size) return null;
  return { start, end };
}

export async function startServer({ roots, overrides = new Map(), host = '127.0.0.1' }) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    const rel = decodeURIComponent(url.pathname).replace(/^\/+/, '');
    requests.push(rel);
    let body = null;
    if (overrides.has(rel)) {
      body = overrides.get(rel);
    } else {
      for (const root of roots) {
        const file = path.resolve(root, rel);
        if (!file.startsWith(path.resolve(root) + path.sep)) continue;
        try {
          if (fs.statSync(file).isFile()) {
            body = fs.readFileSync(file);
            break;
          }
        } catch {
          // not in this root
        }
      }
    }
    if (body === null || body === undefined) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found');
      return;
    }
    const type = TYPES[path.extname(rel)] || 'application/octet-stream';
    const headers = { 'content-type': type, 'accept-ranges': 'bytes', 'cache-control': 'no-store' };
    const range = req.headers.range;
    if (range) {
      const r = parseRange(range, body.length);
      if (!r) {
        res.writeHead(416, { ...headers, 'content-range': `bytes */${body.length}` });
        res.end();
        return;
      }
      res.writeHead(206, {
        ...headers,
        'content-range': `bytes ${r.start}-${r.end}/${body.length}`,
        'content-length': r.end - r.start + 1,
      });
      res.end(req.method === 'HEAD' ? undefined : body.subarray(r.start, r.end + 1));
      return;
    }
    res.writeHead(200, { ...headers, 'content-length': body.length });
    res.end(req.method === 'HEAD' ? undefined : body);
  });
  await new Promise((resolve) => server.listen(0, host, resolve));
  const { port } = server.address();
  return {
    origin: `http://${host}:${port}`,
    port,
    requests,
    overrides,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
