// Where the overlay cards go, and the arithmetic between clip fractions and window positions.
// All positions are logical pixels of the window, origin at its top-left.

export const DEFAULT_GEO = { width: 512, dog_height: 286, headroom: 210, sky: 0, factor: 0.5 };

/** A usable geometry record, or null. */
export function readGeometry(g) {
  if (!g || typeof g !== 'object') return null;
  const keys = ['width', 'dog_height', 'headroom', 'sky', 'factor'];
  if (!keys.every((k) => typeof g[k] === 'number' && Number.isFinite(g[k]))) return null;
  if (g.width <= 0 || g.dog_height <= 0) return null;
  const out = {};
  for (const k of keys) out[k] = g[k];
  return out;
}

/** u in the window's frame of reference: mirrored about the axis while the pet faces left. */
export function mirroredU(u, facingLeft, axis) {
  return facingLeft ? 2 * axis - u : u;
}

/** Screen x of the clip fraction u on a clip box (the box as drawn, mirrored or not). */
export function boxX(box, u, mirrored) {
  return mirrored ? box.right - u * box.width : box.left + u * box.width;
}

/** Clip fraction u under the screen x on a clip box (the inverse of boxX). */
export function boxU(box, x, mirrored) {
  return mirrored ? (box.right - x) / box.width : (x - box.left) / box.width;
}

/** Top-left of a card of size {w, h} standing `gap` above the head point. */
export function originAboveHead(size, head, gap, winW) {
  const w = size.w || 100;
  const h = size.h || 100;
  return {
    x: Math.min(Math.max(4, head.x - w / 2), winW - w - 4),
    y: Math.max(4, head.y - gap - h),
  };
}

/** Top-left of a card of size {w, h} centred on cx with its bottom at `bottom`. */
export function placeCard(size, cx, bottom, winW) {
  const w = size.w || 300;
  const h = size.h || 80;
  return {
    x: Math.min(Math.max(8, cx - w / 2), winW - w - 8),
    y: Math.max(6, bottom - h),
  };
}

export const STANDING = new Set(['stareIn', 'guardBark', 'flip', 'stareOut', 'runIn', 'run', 'pounce']);

/** The point cards stand above when no head is known. */
export function fallbackHead(geo, winH) {
  return { x: 0.5 * geo.width, y: winH - geo.dog_height + 0.1 * geo.dog_height };
}

/** Size of the TV card and its frame for a window of the given geometry. */
export function tvSize(geo) {
  const w = Math.min(400, Math.max(240, 0.8 * geo.width));
  const fw = Math.round(w - 12);
  return { w, frameW: fw, frameH: Math.round(((w - 12) * 362) / 400) };
}

/** Centre x and bottom y of the cards placed by placeCard, by card and posture. */
export function cardAnchor(card, geo, winW, winH, standing) {
  const petTop = winH - geo.dog_height;
  const dh = geo.dog_height;
  switch (card) {
    case 'bubble':
      return { cx: 0.52 * winW, bottom: standing ? petTop - 6 : petTop + 0.49 * dh - 12 };
    case 'tv':
      return standing ? { cx: 0.5 * winW, bottom: petTop - 4 } : { cx: 0.52 * winW, bottom: petTop + 0.54 * dh };
    case 'tvhint':
      return { cx: 0.52 * winW, bottom: petTop + 0.54 * dh };
    default:
      throw new Error(`no anchor for ${card}`);
  }
}

/**
 * One step of a card gliding after the head: 40 % of the remaining way. Returns the new position,
 * or null when the step would move the card by 0.2 px or less on both axes.
 */
export function glide(cur, target) {
  const x = cur.x + (target.x - cur.x) * 0.4;
  const y = cur.y + (target.y - cur.y) * 0.4;
  if (Math.abs(x - cur.x) <= 0.2 && Math.abs(y - cur.y) <= 0.2) return null;
  return { x, y };
}

/** Whether (x, y) lies in the box, edges included. */
export function inBox(box, x, y) {
  return x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
}
