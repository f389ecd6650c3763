import { test } from 'node:test';
import assert from 'node:assert/strict';
import { GRID_BYTES, MASK_H, MASK_W, maskFrames, maskHeadTop, maskHit } from '../../ui/dog/mask.js';

/** A mask of `frames` grids; `draw(frame, set)` sets cells with set(x, y). */
function makeMask(frames, draw, extraBytes = 0) {
  const m = new Uint8Array(frames * GRID_BYTES + extraBytes);
  for (let f = 0; f < frames; f++) {
    draw(f, (x, y) => {
      const p = y * MASK_W + x;
      m[f * GRID_BYTES + (p >> 3)] |= 0x80 >> (p & 7);
    });
  }
  return m;
}
const rect = (set, x0, x1, y0, y1) => {
  for (let y = y0; y <= y1; y++) for (let x = x0; x <= x1; x++) set(x, y);
};

test('frame count is the length over 648, rounded down', () => {
  assert.equal(maskFrames(makeMask(3, () => {}, 647)), 3);
  assert.equal(maskFrames(new Uint8Array(0)), 0);
  assert.equal(maskFrames(null), 0);
});

test('maskHit reads bit y*96+x, most significant bit first, per frame', () => {
  // frame 0: cell (9, 0) is bit 1 of byte 1; frame 1: the last cell of the grid
  const m = makeMask(2, (f, set) => (f === 0 ? set(9, 0) : set(95, 53)));
  assert.equal(m[1], 0x40);
  assert.equal(m[2 * GRID_BYTES - 1], 0x01);
  const cases = [
    // frame, u, v, hit
    [0, 9.5 / 96, 0.1 / 54, true],
    [0, 8.99 / 96, 0.1 / 54, false],
    [0, 10 / 96, 0.1 / 54, false],
    [1, 0.999, 0.999, true],
    [1, 1.5, 7, true], // cells clamp into the grid
    [0, 9.5 / 96, -3, true],
    [5, 0.999, 0.999, true], // frames clamp to the last
    [-2, 9.5 / 96, 0, true], // and to the first
    [0.9, 9.5 / 96, 0, true], // a fractional frame is rounded down
  ];
  for (const [frame, u, v, want] of cases) assert.equal(maskHit(m, frame, u, v), want, `frame ${frame} u ${u} v ${v}`);
});

test('no mask or no frames: no hit and no head', () => {
  assert.equal(maskHit(undefined, 0, 0.5, 0.5), false);
  assert.equal(maskHit(new Uint8Array(10), 0, 0.5, 0.5), false);
  assert.equal(maskHeadTop(undefined, 0), null);
  assert.equal(maskHeadTop(makeMask(1, () => {}), 0), null);
});

test('head top skips a thin raised tail and finds the thick head below it', () => {
  const m = makeMask(1, (_f, set) => {
    rect(set, 80, 81, 5, 30); // a tail two cells wide, higher than the head
    rect(set, 20, 34, 12, 40); // the head and body
    rect(set, 10, 70, 30, 50);
  });
  const head = maskHeadTop(m, 0);
  assert.deepEqual(head, { u: ((20 + 34) / 2 + 0.5) / 96, v: 12 / 54 });
});

test('a wide run needs thick runs overlapping it in both rows below', () => {
  const m = makeMask(1, (_f, set) => {
    rect(set, 40, 50, 3, 3); // wide but alone: a whisker line
    rect(set, 40, 50, 6, 7); // two rows only: the row below its second row is empty
    rect(set, 60, 64, 10, 20); // exactly 5 wide and tall
  });
  assert.deepEqual(maskHeadTop(m, 0), { u: (62 + 0.5) / 96, v: 10 / 54 });
  // overlap with a 2-cell margin counts: runs below start 2 cells past the end of the top run
  const near = makeMask(1, (_f, set) => {
    rect(set, 10, 14, 4, 4);
    rect(set, 16, 22, 5, 6);
  });
  assert.deepEqual(maskHeadTop(near, 0), { u: (12 + 0.5) / 96, v: 4 / 54 });
  const far = makeMask(1, (_f, set) => {
    rect(set, 10, 14, 4, 4);
    rect(set, 17, 23, 5, 6);
  });
  // no thick run: the fallback is the middle of the first opaque row, from its first to last run
  assert.deepEqual(maskHeadTop(far, 0), { u: ((10 + 14) / 2 + 0.5) / 96, v: 4 / 54 });
});

test('fallback spans every run of the first row; the bottom two rows are never a head', () => {
  const thin = makeMask(1, (_f, set) => {
    set(4, 8);
    set(90, 8);
    rect(set, 30, 31, 9, 40);
  });
  assert.deepEqual(maskHeadTop(thin, 0), { u: ((4 + 90) / 2 + 0.5) / 96, v: 8 / 54 });
  const floor = makeMask(1, (_f, set) => rect(set, 0, 95, MASK_H - 2, MASK_H - 1));
  assert.equal(maskHeadTop(floor, 0), null);
});
