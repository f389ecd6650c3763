// Stand-in clips, masks and sounds for the page tests, made with ffmpeg at a fifteenth of the
// real size: the names, frame counts, rates and durations of the real ones, tiny pictures. They
// live in a temporary folder, shared by the test processes of one run and made once.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const FRAMES = {
  golden: { intro: 243, sleep: 76, exit: 103, stare_in: 122, stare_out: 122, guard_bark: 122, flip: 122, run_in: 70, run: 64, pounce: 122 },
  tabby: { intro: 243, sleep: 121, exit: 120, stare_in: 122, stare_out: 121, guard_bark: 122, flip: 122, run_in: 54, run: 44, pounce: 122 },
  pelican: { intro: 243, sleep: 240, exit: 101, stare_in: 122, stare_out: 121, guard_bark: 122, flip: 122, run_in: 84, run: 76, pounce: 122 },
};
const TALL = {
  golden: { guard_bark: 1170, flip: 1170, pounce: 1050 },
  tabby: { flip: 1092, pounce: 1162 },
  pelican: { flip: 956, pounce: 1158 },
};
const SOUNDS = { bark: 0.348, meow: 0.65, pelican: 0.836, jumping: 0.255, landing: 0.116 };
const VERSION = 3;

const W = 96;
const H = 54;
const GRID = (W * H) / 8;

/** A one-bit grid with the cells of `cells(x, y)` set, repeated for `frames` frames. */
export function maskOf(frames, cells) {
  const grid = new Uint8Array(GRID);
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      if (cells(x, y)) {
        const p = y * W + x;
        grid[p >> 3] |= 0x80 >> (p & 7);
      }
    }
  }
  const out = Buffer.alloc(frames * GRID);
  for (let f = 0; f < frames; f++) out.set(grid, f * GRID);
  return out;
}

// The stand-in body: lying low while asleep (and in the other lying clips), standing otherwise;
// its head top is the top row of the block.
export const BODY = {
  lying: { x0: 30, x1: 70, y0: 30, y1: 53 },
  standing: { x0: 40, x1: 60, y0: 12, y1: 53 },
};
const LYING = new Set(['intro', 'sleep', 'exit']);

function wav(seconds) {
  const rate = 44100;
  const frames = Math.round(seconds * rate);
  const data = frames * 4;
  const b = Buffer.alloc(44 + data);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + data, 4);
  b.write('WAVE', 8);
  b.write('fmt ', 12);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(2, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 4, 28);
  b.writeUInt16LE(4, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36);
  b.writeUInt32LE(data, 40);
  for (let i = 0; i < frames; i++) {
    const v = Math.round(Math.sin((i / rate) * 2 * Math.PI * 440) * 2000);
    b.writeInt16LE(v, 44 + i * 4);
    b.writeInt16LE(v, 46 + i * 4);
  }
  return b;
}

function even(n) {
  const r = Math.round(n);
  return r % 2 === 0 ? r : r + 1;
}

const run = promisify(execFile);

async function makeAll(dir) {
  fs.mkdirSync(path.join(dir, 'clips'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'masks'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'sfx'), { recursive: true });
  const colours = ['0xd9a05b', '0x8a6e55', '0xf0f0f0'];
  const jobs = [];
  Object.entries(FRAMES).forEach(([prefix, clips], i) => {
    for (const [name, frames] of Object.entries(clips)) {
      const h = even(((TALL[prefix] || {})[name] || 720) / 15);
      const out = path.join(dir, 'clips', `${prefix}_${name}.webm`);
      jobs.push(['ffmpeg', [
        '-v', 'error', '-y', '-f', 'lavfi',
        '-i', `color=c=${colours[i]}@0.8:s=86x${h}:r=24,format=yuva420p`,
        '-frames:v', String(frames), '-c:v', 'libvpx-vp9', '-pix_fmt', 'yuva420p',
        '-b:v', '0', '-crf', '45', '-deadline', 'realtime', '-cpu-used', '8', '-g', '6', '-threads', '1', out,
      ]]);
      const b = LYING.has(name) ? BODY.lying : BODY.standing;
      fs.writeFileSync(path.join(dir, 'masks', `alpha_${prefix}_${name}.bin`),
        maskOf(frames, (x, y) => x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1));
    }
  });
  for (const [name, secs] of Object.entries(SOUNDS)) fs.writeFileSync(path.join(dir, 'sfx', `${name}.wav`), wav(secs));
  const workers = Array.from({ length: Math.max(1, Math.min(4, os.availableParallelism())) }, async () => {
    for (let job = jobs.shift(); job; job = jobs.shift()) await run(job[0], job[1]);
  });
  await Promise.all(workers);
}

/** The folder of stand-in assets (clips/, masks/, sfx/), made on first use. */
export async function fixtureDir() {
  const dir = path.join(os.tmpdir(), `wimbler-page-fixtures-v${VERSION}`);
  const lock = `${dir}.lock`;
  const deadline = Date.now() + 180000;
  for (;;) {
    if (fs.existsSync(path.join(dir, 'done'))) return dir;
    try {
      fs.mkdirSync(lock);
      break;
    } catch {
      // another test process is making them: wait for it (or take over a stale lock)
      if (Date.now() > deadline) throw new Error(`stand-in assets not made in time (${lock})`);
      try {
        if (Date.now() - fs.statSync(lock).mtimeMs > 120000) fs.rmSync(lock, { recursive: true, force: true });
      } catch {
        // gone meanwhile
      }
      await new Promise((r) => setTimeout(r, 200));
    }
  }
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'wimbler-page-fixtures-'));
  try {
    await makeAll(tmp);
  } catch (err) {
    fs.rmSync(lock, { recursive: true, force: true });
    fs.rmSync(tmp, { recursive: true, force: true });
    throw err;
  }
  fs.writeFileSync(path.join(tmp, 'done'), '');
  try {
    fs.renameSync(tmp, dir);
  } catch {
    // another test process made it first
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  fs.rmSync(lock, { recursive: true, force: true });
  return dir;
}
