import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSuite, openAux } from './lib/aux.mjs';

let suite;
before(async () => { suite = await startSuite(); });
after(async () => { await suite.close(); });

const SIZE = { width: 380, height: 230 };

test('the page at start: title, texts, an empty focused field', async () => {
  const p = await openAux(suite, 'quit.html', { size: SIZE });
  try {
    assert.equal(await p.page.title(), 'Quit Lumo Kest');
    assert.equal(await p.page.locator('h1').innerText(), 'Quit password');
    assert.equal(await p.page.locator('p.muted').innerText(), 'Enter the password to quit Lumo Kest.');
    assert.equal(await p.page.evaluate(() => document.activeElement.id), 'pw');
    assert.equal(await p.page.getAttribute('#pw', 'autocomplete'), 'current-password');
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('one call at a time; a rejection is shown with the field selected; spaces are sent', async () => {
  const p = await openAux(suite, 'quit.html', { size: SIZE, replies: { quitlock_quit: 'defer' } });
  const { page } = p;
  try {
    await page.fill('#pw', '  two words ');
    await page.press('#pw', 'Enter');
    await page.press('#pw', 'Enter');
    await page.click('#ok');
    assert.deepEqual(await p.calls('quitlock_quit'), [{ pw: '  two words ' }], 'busy: nothing more is sent');
    assert.equal(await p.waiting(), 1);
    await p.settle({ reject: 'Wrong password.' });
    await page.waitForFunction(() => document.getElementById('err').textContent === 'Wrong password.');
    const selection = await page.$eval('#pw', (el) => [el.selectionStart, el.selectionEnd, el.value.length]);
    assert.deepEqual(selection, [0, 12, 12]);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pw');
    // Typing replaces the selected attempt; the next attempt clears the error first.
    await page.keyboard.type('right one');
    assert.equal(await page.inputValue('#pw'), 'right one');
    await page.click('#ok');
    await p.waitCalls('quitlock_quit', 2);
    assert.equal(await page.locator('#err').innerText(), '');
    await p.settle({ value: null });
    await page.press('#pw', 'Enter');
    assert.equal((await p.waitCalls('quitlock_quit', 3)).length, 3, 'not busy once the call has ended');
    assert.equal(await p.closed(), 0);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('quit-ask empties the form; Escape and Cancel close the window', async () => {
  const p = await openAux(suite, 'quit.html', { size: SIZE, replies: { quitlock_quit: { reject: 'Wrong password.' } } });
  const { page } = p;
  try {
    await page.fill('#pw', 'guess');
    await page.press('#pw', 'Enter');
    await page.waitForFunction(() => document.getElementById('err').textContent !== '');
    await page.press('#pw', 'Escape');
    assert.equal(await p.closed(), 1);
    await page.evaluate(() => document.body.focus());
    await p.emit('quit-ask', null);
    assert.equal(await page.inputValue('#pw'), '');
    assert.equal(await page.locator('#err').innerText(), '');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pw');
    await page.click('#cancel');
    assert.equal(await p.closed(), 2);
    assert.equal((await p.calls('quitlock_quit')).length, 1);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});
