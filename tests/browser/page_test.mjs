// edid-report --html in a real browser (Debian's chromium through playwright-core): a page made
// from dumps of real EDIDs (tests/data) is loaded from a file and checked against the CSV and the
// .bin files the same program writes for the same dumps. Usage: node --test page_test.mjs, with
// EDID_REPORT naming the host build's edid-report.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { openBrowser } from './browser.mjs';
import { dumpText, edidHex, hostileFile, hostileIds, record, writeSampleFleet } from './sample_fleet.mjs';

const edidReport = process.env.EDID_REPORT;
assert.ok(edidReport, 'set EDID_REPORT to the edid-report to test');

const work = mkdtempSync(join(tmpdir(), 'edid-page-test-'));
const dumps = join(work, 'dumps');
mkdirSync(dumps);
writeSampleFleet(dumps, { hostile: true });
// A malformed dump and a name that reads nothing: the run's exit code is 1.
const inputs = [dumps, join(work, 'gone.txt')];

function run(...args) {
  const result = spawnSync(edidReport, [...args, ...inputs], { encoding: 'utf8' });
  assert.equal(result.status, 1, `edid-report ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
}

// RFC 4180, read independently of the program.
function parseCsv(text) {
  const rows = [[]];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; ++i; }
      else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { rows.at(-1).push(field); field = ''; }
    else if (c === '\r' && text[i + 1] === '\n') { rows.at(-1).push(field); field = ''; rows.push([]); ++i; }
    else field += c;
  }
  rows.pop();  // after the last CR LF
  return rows;
}

const csv = parseCsv(run('--csv').replace(/^\uFEFF/, ''));
const header = csv[0];
// The CSV's rows as objects, the spreadsheet guard (a leading ' before = + - @ tab CR) taken off.
const csvRows = csv.slice(1).map((cells) => Object.fromEntries(cells.map((value, i) =>
  [header[i], /^'[=+\-@\t\r]/.test(value) ? value.slice(1) : value])));
const pagePath = join(work, 'fleet.html');
assert.equal(run('--html', '-o', pagePath), '');
const pageUrl = pathToFileURL(pagePath).href;
// The .bin files --bin writes, by name: the page must save the same bytes under the same names.
const binDir = join(work, 'bin');
const binFiles = new Map();
for (const line of run('--bin', binDir).split('\n')) {
  const written = line.match(/^(.*) <- /);
  if (written) binFiles.set(written[1].slice(binDir.length + 1), readFileSync(written[1]));
}

let browser;
let page;
const requests = [];
const consoleErrors = [];
const dialogs = [];

before(async () => {
  browser = await openBrowser();
  browser.context.on('request', (request) => requests.push(request.url()));
  page = await browser.context.newPage();
  page.setDefaultTimeout(10000);
  page.on('console', (message) => {
    if (message.type() === 'error') consoleErrors.push(message.text());
  });
  page.on('pageerror', (error) => consoleErrors.push(String(error)));
  page.on('dialog', (dialog) => { dialogs.push(dialog.message()); dialog.dismiss(); });
  await page.goto(pageUrl);
});

after(async () => {
  await browser?.close();
  rmSync(work, { recursive: true, force: true });
});

const fieldsOf = (field) => page.$$eval(`#monitors tbody tr td[data-field="${field}"]`,
  (cells) => cells.map((td) => td.textContent));

test('every row holds the CSV\'s fields, cell by cell, in the CSV\'s order', async () => {
  const headings = await page.$$eval('#monitors thead th[data-field]', (ths) => ths.map((th) => th.dataset.field));
  assert.deepEqual(headings, header);
  const rows = await page.$$eval('#monitors tbody tr', (trs) => trs.map((tr) => Object.fromEntries(
    Array.from(tr.querySelectorAll('td[data-field]'), (td) => [td.dataset.field, td.textContent]))));
  assert.equal(rows.length, csvRows.length);
  rows.forEach((row, i) => assert.deepEqual(row, csvRows[i], `row ${i + 1}`));
  assert.equal(await page.locator('#monitors tbody').count(), 1);
});

test('the summary counts computers (ignoring case), monitors, models, makers and problems', async () => {
  const monitors = csvRows.filter((r) => r.instanceId !== '');
  const identified = monitors.filter((r) => r.manufacturer !== '');
  const expected = {
    computers: new Set(csvRows.map((r) => r.computer.toLowerCase())).size,
    monitors: monitors.length,
    models: new Set(identified.map((r) => [r.manufacturer, r.productCode, r.name, r.widthCm, r.heightCm].join('\0'))).size,
    makers: new Set(identified.map((r) => r.manufacturerName || r.manufacturer)).size,
    problems: new Set(csvRows.filter((r) => r.status !== 'ok').map((r) => r.file)).size,
  };
  const shown = await page.$$eval('#summary dd[data-count]', (dds) =>
    Object.fromEntries(dds.map((dd) => [dd.dataset.count, Number(dd.textContent)])));
  assert.deepEqual(shown, expected);
  assert.ok(expected.computers < new Set(csvRows.map((r) => r.computer)).size, 'the fixture has a name in two cases');
});

test('each model is drawn at one scale for the page, in its own proportions', async () => {
  const models = new Map();
  for (const r of csvRows.filter((row) => row.manufacturer !== '')) {
    const key = [r.pnpId, r.name || r.pnpId, r.widthCm, r.heightCm].join('|');
    models.set(key, { count: (models.get(key)?.count ?? 0) + 1, widthCm: r.widthCm, heightCm: r.heightCm });
  }
  const figures = await page.$$eval('#models figure.model', (all) => all.map((figure) => {
    const rect = figure.querySelector('rect.screen');
    return {
      key: [figure.dataset.pnpId, figure.querySelector('.name').textContent].join('|'),
      count: Number(figure.dataset.count),
      caption: figure.querySelector('figcaption').textContent,
      rect: rect && { width: Number(rect.getAttribute('width')), height: Number(rect.getAttribute('height')) },
    };
  }));
  const scale = Number(await page.getAttribute('#models', 'data-px-per-cm'));
  assert.ok(scale > 0);
  assert.equal(figures.length, models.size);
  let sized = 0;
  for (const figure of figures) {
    const [key, model] = [...models].find(([k, m]) => k.startsWith(figure.key + '|') &&
      (figure.rect === null) === (m.widthCm === '') && m.count === figure.count) ?? [];
    assert.ok(model, `figure ${figure.key} (${figure.count}) is a model of the CSV`);
    models.delete(key);
    assert.match(figure.caption, new RegExp(`${figure.count} monitors?$`));
    if (model.widthCm === '') continue;
    ++sized;
    // Sizes with two decimals at most: exact to floating point.
    assert.ok(Math.abs(figure.rect.width / figure.rect.height - model.widthCm / model.heightCm) < 1e-9, figure.key);
    assert.ok(Math.abs(figure.rect.width - model.widthCm * scale) < 1e-9, `${figure.key}: one scale`);
  }
  assert.ok(sized > 10 && sized < figures.length, 'models with and without an image size');
});

test('the problems section lists each dump that is not ok, with its file and error', async () => {
  const expected = new Map();
  for (const r of csvRows.filter((row) => row.status !== 'ok')) expected.set(r.file, [r.file, r.status, r.error]);
  const shown = await page.$$eval('#problems tbody tr', (trs) => trs.map((tr) =>
    ['file', 'status', 'error'].map((f) => tr.querySelector(`td[data-field="${f}"]`).textContent)));
  assert.deepEqual(shown, [...expected.values()]);
  assert.equal(shown.length, 3);  // the message dump, the malformed one, the missing file
});

const numeric = (text) => Number(text);
const textOrder = (a, b) => a.localeCompare(b, undefined, { sensitivity: 'base' });

for (const [field, compare] of [['productCode', (a, b) => numeric(a) - numeric(b)],
  ['refreshHz', (a, b) => numeric(a) - numeric(b)], ['name', textOrder], ['serialText', textOrder]]) {
  test(`clicking ${field}'s heading sorts by it, again reverses, empty cells last both ways`, async () => {
    const before = await fieldsOf(field);
    if (compare !== textOrder) {
      const values = before.filter((v) => v !== '');
      assert.notDeepEqual([...values].sort(), [...values].sort(compare), 'text and number orders differ here');
    }
    for (const direction of [1, -1]) {
      await page.click(`#monitors th[data-field="${field}"]`);
      const after = await fieldsOf(field);
      assert.deepEqual([...after].sort(), [...before].sort(), 'the same rows');
      const filled = after.filter((v) => v !== '');
      assert.deepEqual(after.slice(filled.length), before.filter((v) => v === ''), 'empty cells last');
      assert.ok(filled.length > 0 && filled.length < after.length, 'the column has empty cells');
      for (let i = 1; i < filled.length; ++i) {
        assert.ok(direction * compare(filled[i - 1], filled[i]) <= 0,
          `${direction > 0 ? 'ascending' : 'descending'}: ${filled[i - 1]} before ${filled[i]}`);
      }
      assert.equal(await page.getAttribute(`#monitors th[data-field="${field}"]`, 'aria-sort'),
        direction > 0 ? 'ascending' : 'descending');
    }
  });
}

test('the filter keeps the rows whose fields contain the text, ignoring case', async () => {
  const visibleKeys = () => page.$$eval('#monitors tbody tr', (trs) => trs.filter((tr) => !tr.hidden)
    .map((tr) => `${tr.querySelector('[data-field=file]').textContent}|${tr.querySelector('[data-field=instanceId]').textContent}`));
  const keyOf = (r) => `${r.file}|${r.instanceId}`;
  for (const typed of ['dell', 'pc-0107', '60.000', 'no displays', '</SCRIPT>', 'nothing has this']) {
    await page.fill('#filter', typed);
    const expected = csvRows.filter((r) => Object.values(r).some((v) => v.toLowerCase().includes(typed.toLowerCase())));
    assert.deepEqual((await visibleKeys()).sort(), expected.map(keyOf).sort(), `filter "${typed}"`);
  }
  await page.fill('#filter', '');
  assert.equal((await visibleKeys()).length, csvRows.length);
});

test('a row shows its EDID hex and saves it as the .bin file --bin writes', async () => {
  const row = page.locator('#monitors tbody tr', { has: page.locator('td[data-field=instanceId]', { hasText: 'DISPLAY\\MON1\\' }) })
    .filter({ has: page.locator('td[data-field=file]', { hasText: 'PC-0102.txt' }) });
  await row.locator('button.show-edid').click();
  assert.equal(await row.locator('pre').textContent(), edidHex('0768-6551b7671718').trimEnd());
  const [download] = await Promise.all([page.waitForEvent('download'), row.locator('td.edid a').click()]);
  const name = download.suggestedFilename();
  assert.equal(name, 'PC-0102_DISPLAY_MON1_5&2a1b1&0&UID4353.bin');
  assert.deepEqual(readFileSync(await download.path()), binFiles.get(name));
  // Every row with an EDID offers the name --bin gives it, and holds its bytes.
  await page.$$eval('#monitors button.show-edid:not([aria-expanded=true])', (buttons) => buttons.forEach((b) => b.click()));
  const offered = await page.$$eval('#monitors td.edid', (cells) => cells.map((td) => {
    const pre = td.querySelector('pre');
    return pre && [td.querySelector('a').download, pre.textContent.replace(/\s+/g, '')];
  }).filter(Boolean));
  // Compared by digest, so that a failure prints names, not pages of hex.
  const digest = (bytes) => createHash('sha256').update(bytes).digest('hex').slice(0, 16);
  assert.deepEqual(offered.map(([n, h]) => `${n} ${digest(Buffer.from(h, 'hex'))}`).sort(),
    [...binFiles].map(([n, b]) => `${n} ${digest(b)}`).sort());
  await page.$$eval('#monitors button.show-edid', (buttons) => buttons.forEach((b) => b.click()));
  assert.equal(await page.locator('#monitors td.edid pre').count(), 0, 'a second click hides it');
});

test('a hostile dump shows its markup as text and runs nothing', async () => {
  const ids = await fieldsOf('instanceId');
  for (const id of hostileIds) assert.ok(ids.includes(id), id);
  assert.ok((await fieldsOf('name')).includes('</script><b>&'));
  assert.ok((await fieldsOf('file')).some((f) => f.endsWith(hostileFile)));
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  assert.deepEqual(dialogs, []);
  assert.equal(await page.locator('script').count(), 2, 'the page\'s script and its data, no more');
  assert.equal(await page.locator('img, b:not(.maker), i, [onerror], [onload]').count(), 0);
});

test('readable on a phone, printable', async () => {
  await page.setViewportSize({ width: 390, height: 844 });
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
    'no page-wide sideways scrolling: the wide table scrolls in its box');
  await page.emulateMedia({ media: 'print' });
  assert.equal(await page.isVisible('#filter'), false, 'the filter is not printed');
  assert.ok(await page.isVisible('#monitors tbody tr'), 'the rows are');
  await page.emulateMedia({ media: 'screen' });
  await page.setViewportSize({ width: 1280, height: 720 });
});

// Last, after every click above.
test('a row whose serial is shared has the class shared-serial, and only such a row', async () => {
  // By file and instance ID: the sorting checks above have reordered the rows.
  const keyOf = (file, id) => `${file}|${id}`;
  const marked = await page.$$eval('#monitors tbody tr', (trs) => trs.map((tr) => [
    tr.querySelector('[data-field=file]').textContent, tr.querySelector('[data-field=instanceId]').textContent,
    tr.classList.contains('shared-serial')]));
  const expected = new Map(csvRows.map((r) => [keyOf(r.file, r.instanceId), r.serialShared === 'true']));
  assert.deepEqual(new Map(marked.map(([file, id, shared]) => [keyOf(file, id), shared])), expected);
  const flags = [...expected.values()];
  assert.ok(flags.includes(true) && flags.includes(false), 'the fleet has shared and unique serials');
});

let sinceUrl;
test('with --since, the changes and shared serials tables hold JSON\'s fields', async () => {
  // A docked laptop's S2421HS moved to DESK2; PC3 has two monitors with the serial of DESK2's
  // P2719H (shared by the three, so PC3's appeared without a key and DESK2's stayed by its
  // instance ID).
  const s2421 = edidHex('0256-a1dd6637ff89');
  const p2719 = edidHex('0128-25a65a325132');
  const files = {
    'before/LAPTOP1.txt': [record('DISPLAY\\DEL41F4\\5&2a&0&UID4352', s2421)],
    'before/DESK2.txt': [record('DISPLAY\\DEL4184\\5&3b&0&UID4353', p2719)],
    'now/LAPTOP1.txt': [],
    'now/DESK2.txt': [record('DISPLAY\\DEL4184\\5&3b&0&UID4353', p2719),
      record('DISPLAY\\DEL41F4\\5&3b&0&UID4354', s2421)],
    'now/PC3.txt': [record('DISPLAY\\DEL4184\\1', p2719), record('DISPLAY\\DEL4184\\2', p2719)],
  };
  const fleet = join(work, 'since');
  for (const [name, records] of Object.entries(files)) {
    mkdirSync(join(fleet, name, '..'), { recursive: true });
    writeFileSync(join(fleet, name), records.length ? dumpText(records) : 'No displays found.\r\n');
  }
  const since = (...args) => {
    const result = spawnSync(edidReport, [...args, '--since', join(fleet, 'before'), join(fleet, 'now')], { encoding: 'utf8' });
    assert.equal(result.status, 0, result.stderr);
    return result.stdout;
  };
  const json = JSON.parse(since('--json'));
  const sincePath = join(work, 'since.html');
  sinceUrl = pathToFileURL(sincePath).href;
  since('--html', '-o', sincePath);
  const text = (value) => (value === null || value === undefined ? '' : String(value));
  const sincePage = await browser.context.newPage();
  sincePage.on('pageerror', (error) => consoleErrors.push(String(error)));
  try {
    await sincePage.goto(sinceUrl);
    const tableOf = (selector) => sincePage.$$eval(`${selector} tbody tr`, (trs) => trs.map((tr) => Object.fromEntries(
      Array.from(tr.querySelectorAll('td[data-field]'), (td) => [td.dataset.field, td.textContent]))));
    const changeFields = ['change', 'computer', 'previousComputer', 'instanceId', 'previousInstanceId',
      'manufacturer', 'manufacturerName', 'productCode', 'serialNumber', 'serialText', 'name'];
    assert.deepEqual(await sincePage.$$eval('#changes thead th', (ths) => ths.map((th) => th.dataset.field)), changeFields);
    assert.deepEqual(await tableOf('#changes'),
      json.changes.map((c) => Object.fromEntries(changeFields.map((f) => [f, text(c[f])]))));
    assert.deepEqual(json.changes.map((c) => c.change), ['moved', 'appeared', 'appeared']);
    const sharedFields = ['snapshot', 'manufacturer', 'productCode', 'serialNumber', 'serialText', 'computers', 'records'];
    assert.deepEqual(await tableOf('#shared-serials table'), json.sharedSerials.map((s) => Object.fromEntries(
      sharedFields.map((f) => [f, f === 'computers' ? s[f].join(', ') : text(s[f])]))));
    assert.deepEqual(json.sharedSerials.map((s) => [s.snapshot, s.records]), [['now', 3]]);
    assert.deepEqual(await sincePage.$$eval('#monitors tbody tr.shared-serial td[data-field="instanceId"]',
      (tds) => tds.map((td) => td.textContent)),
    ['DISPLAY\\DEL4184\\5&3b&0&UID4353', 'DISPLAY\\DEL4184\\1', 'DISPLAY\\DEL4184\\2']);
    // The changes sort as the monitors do.
    await sincePage.click('#changes th[data-field="change"]');
    assert.deepEqual(await sincePage.$$eval('#changes td[data-field="change"]', (tds) => tds.map((td) => td.textContent)),
      ['appeared', 'appeared', 'moved']);
  } finally {
    await sincePage.close();
  }
});

test('no request left the file, and no console error', () => {
  assert.ok(requests.includes(pageUrl), 'requests are seen');
  assert.deepEqual(requests.filter((url) => url !== pageUrl && url !== sinceUrl && !url.startsWith('blob:file://')), []);
  assert.deepEqual(consoleErrors, []);
});
