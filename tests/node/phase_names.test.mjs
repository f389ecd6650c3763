import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { NEXT, MASK_FILE } from '../../ui/dog/pets.js';

// The names the native side knows, read from its list.
function nativeNames() {
  const header = readFileSync(new URL('../../src/state/phase.hpp', import.meta.url), 'utf8');
  const list = header.match(/kPhaseNames\{([^}]*)\}/);
  assert.ok(list, 'kPhaseNames not found in src/state/phase.hpp');
  return [...list[1].matchAll(/"([^"]*)"/g)].map((m) => m[1]);
}

test('the page and the native side know the same phases', () => {
  const page = Object.keys(NEXT);
  assert.deepEqual([...page].sort(), [...nativeNames()].sort());
  for (const [from, to] of Object.entries(NEXT)) {
    for (const phase of to) assert.ok(page.includes(phase), `${from} leads to ${phase}, which is no phase`);
  }
  for (const phase of Object.keys(MASK_FILE)) assert.ok(page.includes(phase), `the clip of ${phase} has no phase`);
  // Every phase the machine enters by name.
  const machine = readFileSync(new URL('../../ui/dog/machine.js', import.meta.url), 'utf8');
  const entered = [...machine.matchAll(/\b(?:show|setPhase)\('([A-Za-z]+)'/g)].map((m) => m[1]);
  assert.ok(entered.length >= 10);
  for (const phase of entered) assert.ok(page.includes(phase), `the machine enters ${phase}, which is no phase`);
});
