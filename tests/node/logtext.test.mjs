import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cleanLogText, rateLimiter } from '../../ui/dog/logtext.js';
import { NO_CAMERA_PAGE, readTvOrigin, tvMessageHandler, tvUrl } from '../../ui/dog/tv.js';

const TV_ORIGIN = 'https://cams.example.org';

test('a stranger text loses its control characters and is cut to 200 characters', () => {
  assert.equal(cleanLogText('cam:a\nb\r\u0000c\u001b[31m\u007f\u0085d\u2028e'), 'cam:abc[31mde');
  const long = 'x'.repeat(150) + '🐶'.repeat(100);
  const cut = cleanLogText(long);
  assert.equal(Array.from(cut).length, 200);
  assert.ok(cut.endsWith('🐶'), 'a character is never split');
  assert.equal(cleanLogText('fine · text'), 'fine · text');
});

test('the rate limiter lets one event through per interval', () => {
  let t = 0;
  const allow = rateLimiter(1000, () => t);
  const seen = [];
  for (t of [0, 10, 999, 1000, 1500, 2001, 2002]) seen.push(allow());
  assert.deepEqual(seen, [true, false, false, true, false, true, false]);
});

test('TV messages: only the service origin with a text field counts', () => {
  let t = 0;
  const got = [];
  let origin = TV_ORIGIN;
  const handle = tvMessageHandler({
    origin: () => origin,
    close: () => got.push('close'),
    openBrowser: (id) => got.push(`open ${id}`),
    log: (line) => got.push(line),
    now: () => t,
  });
  const from = (origin, data) => handle({ origin, data });
  from('http://127.0.0.1:9', { wimbler: 'close' });
  from(`${TV_ORIGIN}.evil`, { wimbler: 'close' });
  from(TV_ORIGIN, 'close');
  from(TV_ORIGIN, { wimbler: 7 });
  from(TV_ORIGIN, { other: 'close' });
  from(TV_ORIGIN, { wimbler: 'dance' });
  assert.deepEqual(got, []);
  from(TV_ORIGIN, { wimbler: 'open:abc_DEF-123' });
  from(TV_ORIGIN, { wimbler: 'cam:playing\nshelter 4' });
  from(TV_ORIGIN, { wimbler: 'cam:second line within the second' });
  t = 1000;
  from(TV_ORIGIN, { wimbler: `cam:${'y'.repeat(300)}` });
  from(TV_ORIGIN, { wimbler: 'close' });
  assert.deepEqual(got, ['open abc_DEF-123', 'tv: cam:playingshelter 4', `tv: cam:${'y'.repeat(196)}`, 'close']);
  // Without a service nothing counts, not even a sandboxed frame's "null" origin.
  origin = null;
  for (const o of ['null', TV_ORIGIN, undefined]) from(o, { wimbler: 'close' });
  assert.equal(got.length, 4);
});

test('the service origin from dog_ready: a bare https origin, anything else is none', () => {
  for (const [value, want] of [
    ['https://cams.example.org', 'https://cams.example.org'],
    ['https://Cams.Example.org:8443/', 'https://cams.example.org:8443'],
    ['http://cams.example.org', null],
    ['https://cams.example.org/a/', null],
    ['https://cams.example.org?x=1', null],
    ['https://user@cams.example.org', null],
    ['javascript:alert(1)', null],
    ['', null],
    [null, null],
    [42, null],
  ]) assert.equal(readTvOrigin(value), want, String(value));
});

test('the TV page is chosen by the pet, with the dog for an unknown one', () => {
  assert.match(tvUrl(TV_ORIGIN, 'tabby'), new RegExp(`^${TV_ORIGIN.replace(/\./g, '\\.')}/a/[0-9a-f]{32}\\?tv=1$`));
  assert.equal(tvUrl(TV_ORIGIN, 'nobody'), tvUrl(TV_ORIGIN, 'golden'));
  assert.notEqual(tvUrl(TV_ORIGIN, 'pelican'), tvUrl(TV_ORIGIN, 'golden'));
  assert.equal(tvUrl(null, 'tabby'), NO_CAMERA_PAGE, 'no service: our own page, whatever the pet');
});
