// One-bit alpha masks: a 96 × 54 grid per clip frame, rows from the top, the most significant bit
// first, 648 bytes a frame, no header.

export const MASK_W = 96;
export const MASK_H = 54;
export const GRID_BYTES = (MASK_W * MASK_H) / 8;

export function maskFrames(mask) {
  return mask ? Math.floor(mask.length / GRID_BYTES) : 0;
}

function clamp(n, lo, hi) {
  return n < lo ? lo : n > hi ? hi : n;
}

function cell(mask, base, x, y) {
  const p = y * MASK_W + x;
  return (mask[base + (p >> 3)] & (0x80 >> (p & 7))) !== 0;
}

function frameBase(mask, frame) {
  const n = maskFrames(mask);
  if (n === 0) return -1;
  const f = clamp(Math.floor(Number.isFinite(frame) ? frame : 0), 0, n - 1);
  return f * GRID_BYTES;
}

/** Whether the pet is opaque at (u, v) of the given frame; false without a mask. */
export function maskHit(mask, frame, u, v) {
  const base = frameBase(mask, frame);
  if (base < 0 || !Number.isFinite(u) || !Number.isFinite(v)) return false;
  const x = clamp(Math.floor(u * MASK_W), 0, MASK_W - 1);
  const y = clamp(Math.floor(v * MASK_H), 0, MASK_H - 1);
  return cell(mask, base, x, y);
}

/** Opaque runs of one row as [start, end] pairs (inclusive). */
function runsOf(mask, base, y) {
  const runs = [];
  let start = -1;
  for (let x = 0; x < MASK_W; x++) {
    if (cell(mask, base, x, y)) {
      if (start < 0) start = x;
    } else if (start >= 0) {
      runs.push([start, x - 1]);
      start = -1;
    }
  }
  if (start >= 0) runs.push([start, MASK_W - 1]);
  return runs;
}

const MIN_RUN = 5;

function thickUnder(rows, y, a, b) {
  const below = rows[y];
  return below.some(([s, e]) => e - s + 1 >= MIN_RUN && s <= b + 2 && e >= a - 2);
}

/**
 * The top of the head in a frame: {u, v}, or null for an empty grid. The head is the first run of
 * at least 5 cells, from the top, with runs of at least 5 cells overlapping it (widened by 2 cells
 * on each side) in both rows below; a thin tail, ear, beak tip or paw fails that test. Without such
 * a run, the middle of the first opaque row is taken.
 */
export function maskHeadTop(mask, frame) {
  const base = frameBase(mask, frame);
  if (base < 0) return null;
  const last = MASK_H - 3; // the bottom two rows are never a head
  const rows = [];
  for (let y = 0; y < MASK_H; y++) rows.push(null);
  const get = (y) => (rows[y] ??= runsOf(mask, base, y));
  let fallback = null;
  for (let y = 0; y <= last; y++) {
    const runs = get(y);
    if (runs.length === 0) continue;
    if (!fallback) {
      const mid = (runs[0][0] + runs[runs.length - 1][1]) / 2;
      fallback = { u: (mid + 0.5) / MASK_W, v: y / MASK_H };
    }
    for (const [a, b] of runs) {
      if (b - a + 1 < MIN_RUN) continue;
      get(y + 1);
      get(y + 2);
      if (thickUnder(rows, y + 1, a, b) && thickUnder(rows, y + 2, a, b)) {
        return { u: ((a + b) / 2 + 0.5) / MASK_W, v: y / MASK_H };
      }
    }
  }
  return fallback;
}
