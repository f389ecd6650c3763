import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { PETS } from '../../ui/dog/pets.js';

// The native side keeps its own copy of each pet's sleep box for the window's input shape while the
// program draws the loop: it must be the page's.
test('the native sleep boxes are the page\'s', () => {
  const source = readFileSync(new URL('../../src/pet/sleep_box.cpp', import.meta.url), 'utf8');
  const body = source.match(/sleep_box_of\([^)]*\) \{([^}]*\}[^}]*\}[^}]*\}[^}]*)\}/);
  assert.ok(body, 'sleep_box_of not found in src/pet/sleep_box.cpp');
  const native = {};
  for (const m of body[1].matchAll(/(?:if \(pet == "(\w+)"\) )?return \{([^}]*)\};/g)) {
    const [x0, x1, y0, y1] = m[2].split(',').map(Number);
    native[m[1] ?? 'dog'] = { x0, x1, y0, y1 };
  }
  assert.deepEqual(Object.keys(native).sort(), Object.keys(PETS).sort());
  for (const [name, pet] of Object.entries(PETS)) assert.deepEqual(native[name], pet.sleepBox, name);
});
