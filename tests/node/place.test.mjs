import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  boxU, boxX, cardAnchor, glide, mirroredU, originAboveHead, placeCard, readGeometry, tvSize,
} from '../../ui/dog/place.js';
import { hopFor } from '../../ui/dog/hop.js';
import { probeHit } from '../../ui/dog/pointer.js';

test('cards above the head stay 4 px inside the window; unsized cards count as 100 × 100', () => {
  const cases = [
    // size, head, gap, window width, want
    [{ w: 104, h: 100 }, { x: 300, y: 400 }, 2, 800, { x: 248, y: 298 }],
    [{ w: 104, h: 100 }, { x: 10, y: 400 }, 2, 800, { x: 4, y: 298 }],
    [{ w: 104, h: 100 }, { x: 790, y: 50 }, 6, 800, { x: 692, y: 4 }],
    [{ w: 0, h: 0 }, { x: 300, y: 400 }, 6, 800, { x: 250, y: 294 }],
  ];
  for (const [size, head, gap, winW, want] of cases) assert.deepEqual(originAboveHead(size, head, gap, winW), want);
});

test('placed cards stay 8 px from the sides and 6 px from the top; unsized ones count as 300 × 80', () => {
  const cases = [
    [{ w: 320, h: 90 }, 400, 300, 800, { x: 240, y: 210 }],
    [{ w: 320, h: 90 }, 100, 300, 800, { x: 8, y: 210 }],
    [{ w: 320, h: 90 }, 790, 50, 800, { x: 472, y: 6 }],
    [{ w: 0, h: 0 }, 400, 300, 800, { x: 250, y: 220 }],
  ];
  for (const [size, cx, bottom, winW, want] of cases) assert.deepEqual(placeCard(size, cx, bottom, winW), want);
});

test('TV size follows the window width within 240 and 400 px', () => {
  assert.deepEqual(tvSize({ width: 200 }), { w: 240, frameW: 228, frameH: 206 });
  assert.deepEqual(tvSize({ width: 400 }), { w: 320, frameW: 308, frameH: 279 });
  assert.deepEqual(tvSize({ width: 1800 }), { w: 400, frameW: 388, frameH: 351 });
});

test('bubble, TV and hint anchors by posture', () => {
  const geo = { width: 1000, dog_height: 300 };
  // window 1000 × 800: pet top 500
  assert.deepEqual(cardAnchor('bubble', geo, 1000, 800, true), { cx: 520, bottom: 494 });
  assert.deepEqual(cardAnchor('bubble', geo, 1000, 800, false), { cx: 520, bottom: 500 + 147 - 12 });
  assert.deepEqual(cardAnchor('tv', geo, 1000, 800, true), { cx: 500, bottom: 496 });
  assert.deepEqual(cardAnchor('tv', geo, 1000, 800, false), { cx: 520, bottom: 662 });
  assert.deepEqual(cardAnchor('tvhint', geo, 1000, 800, true), { cx: 520, bottom: 662 });
});

test('a glide covers 40 % of the way and stops below 0.2 px', () => {
  assert.deepEqual(glide({ x: 0, y: 0 }, { x: 10, y: -5 }), { x: 4, y: -2 });
  assert.equal(glide({ x: 0, y: 0 }, { x: 0.5, y: 0.5 }), null);
  assert.deepEqual(glide({ x: 0, y: 0 }, { x: 0.6, y: 0 }), { x: 0.24, y: 0 });
});

test('mirrored clip boxes: clip fraction and window x map both ways about the axis', () => {
  const W = 1000;
  const axis = 610 / 1290;
  // the clip element spans the window; mirrored about axis × W it moves (2 axis − 1) × W
  const plain = { left: 0, right: W, width: W };
  const shift = (2 * axis - 1) * W;
  const mirrored = { left: shift, right: W + shift, width: W };
  for (const u of [0, 0.3, axis, 0.9]) {
    assert.equal(boxX(plain, u, false), u * W);
    const x = boxX(mirrored, u, true);
    assert.ok(Math.abs(x - W * mirroredU(u, true, axis)) < 1e-9, 'same as the mirrored fraction of the window');
    assert.ok(Math.abs(boxU(mirrored, x, true) - u) < 1e-12);
  }
  // the standing body's centre line keeps its place when the pet turns
  assert.ok(Math.abs(boxX(mirrored, axis, true) - axis * W) < 1e-9);
  assert.equal(mirroredU(0.3, false, axis), 0.3);
});

test('geometry records: all five numbers or nothing', () => {
  const g = { width: 931, dog_height: 520, headroom: 210, sky: 115, factor: 0.72 };
  assert.deepEqual(readGeometry({ ...g, extra: 1 }), g);
  assert.equal(readGeometry({ ...g, sky: '0' }), null);
  assert.equal(readGeometry({ ...g, width: 0 }), null);
  assert.equal(readGeometry(null), null);
});

test('the hop turns away from the touched side and rises most when touched low in the middle', () => {
  const mid = hopFor(0.5, 1, 300);
  assert.equal(mid.tilt, 1);
  assert.ok(Math.abs(mid.hop - ((5.5 * 0.75) / 100) * 300) < 1e-9);
  assert.equal(mid.origin, '12% 100%');
  const left = hopFor(0, 0, 300);
  assert.ok(Math.abs(left.tilt + 3.8) < 1e-9);
  assert.ok(Math.abs(left.hop - ((2 * 1.25) / 100) * 300) < 1e-9);
  assert.equal(left.origin, '88% 100%');
  const right = hopFor(1, 0.5, 300);
  assert.ok(Math.abs(right.tilt - 3.8) < 1e-9);
  assert.equal(right.duration, 420);
  assert.match(right.keyframes[1].transform, /rotate\(-3\.8\d*deg\) scaleY\(1\.03\)/);
  assert.match(right.keyframes[2].transform, /scaleY\(0\.98\)/);
});

test('a probe hits only inside the window, edges included, and only where something is', () => {
  const anywhere = () => true;
  const cases = [
    [null, false],
    [[0, 0], true],
    [[800, 600], true],
    [[800.5, 10], false],
    [[-1, 10], false],
    [[10, 600.1], false],
    [[null, 10], false],
    [[Number.NaN, 10], false],
    ['10,10', false],
  ];
  for (const [reply, want] of cases) assert.equal(probeHit(reply, 800, 600, anywhere), want, JSON.stringify(reply));
  assert.equal(probeHit([5, 5], 800, 600, () => false), false);
});
