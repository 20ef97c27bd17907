// The apps panel: add an app, launch it (a launch appears in the journal),
// refusals in words, remove it.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from '../lib/receiver.mjs';
import { pairedPhone, screenshot, token } from '../lib/browser.mjs';
import { PENDING } from '../lib/pending.mjs';

describe('apps', { skip: PENDING.apps }, () => {
  let receiver;
  let phone;
  let page;
  let program;

  const launches = () => receiver.journal().filter((l) => l.call === 'create_process');
  const catalogue = async () => (await receiver.api('GET', '/api/apps', { token: await token(page) })).json.apps;

  before(async () => {
    phone = await pairedPhone({ panel: 'apps' });
    ({ receiver, page } = phone);
    program = join(receiver.root, 'programs', 'editor.exe');
    mkdirSync(join(receiver.root, 'programs'));
    writeFileSync(program, '');
  });
  after(() => phone?.close());

  test('an app added with name, program and icon appears in the catalogue', async () => {
    await page.locator('.add-app summary').tap();
    await page.locator('#app-name').fill('Editor');
    await page.locator('#app-path').fill(program);
    await page.locator('#app-icon').fill('📝');
    await page.locator('#app-form button[type="submit"]').tap();
    await page.locator('.app-tile', { hasText: 'Editor' }).waitFor();
    assert.deepEqual((await catalogue()).map((a) => [a.name, a.icon]).filter(([n]) => n === 'Editor'), [['Editor', '📝']]);
    await screenshot(page, 'apps');
  });

  test('tapping an app launches its program on the PC', async () => {
    const before = launches().length;
    await page.locator('.app-tile', { hasText: 'Editor' }).locator('.app-launch').tap();
    const [launch] = await waitFor(() => {
      const l = launches().slice(before);
      return l.length ? l : null;
    }, { what: 'the launch' });
    assert.equal(launch.application_name, program);
    assert.deepEqual(launch.argv, [program]);
    await page.waitForFunction(() => /Opening Editor/.test(document.getElementById('toast').textContent));
  });

  test('an app whose program is gone is refused in words', async () => {
    await page.locator('.add-app summary').evaluate((el) => { el.parentElement.open = true; });
    await page.locator('#app-name').fill('Ghost');
    await page.locator('#app-path').fill(join(receiver.root, 'programs', 'missing.exe'));
    await page.locator('#app-form button[type="submit"]').tap();
    const tile = page.locator('.app-tile', { hasText: 'Ghost' });
    await tile.waitFor();
    await tile.locator('.app-launch').tap();
    await page.waitForFunction(() => /could not be started/.test(document.getElementById('toast').textContent));
  });

  test('an empty form is not sent', async () => {
    await page.locator('#app-name').fill('');
    await page.locator('#app-path').fill('');
    const count = (await catalogue()).length;
    await page.locator('#app-form').evaluate((form) => form.requestSubmit());
    assert.match(await page.locator('#app-form .form-message').textContent(), /name and the program/);
    assert.equal((await catalogue()).length, count);
  });

  test('Edit, then remove twice, takes an app out of the catalogue', async () => {
    await page.locator('#apps-edit').tap();
    const remove = page.locator('.app-tile', { hasText: 'Ghost' }).locator('.app-remove');
    await remove.tap();
    assert.equal(await remove.textContent(), 'Remove?');
    await remove.tap();
    await page.locator('.app-tile', { hasText: 'Ghost' }).waitFor({ state: 'detached' });
    assert.ok(!(await catalogue()).some((a) => a.name === 'Ghost'));
    await page.locator('#apps-edit').tap();
  });
});
