// Measures the page of a fleet of 10,000 monitors in Debian's chromium: its weight, the time to
// open it (navigation start to the first frame after the load event), to sort it by a numeric and
// a text column (click to the next frame) and to filter it (typing to the next frame). Not a
// test: the README's benchmark section keeps its figures. Run by hand:
//   EDID_REPORT=build/host/report/edid-report node tests/browser/page_benchmark.mjs [RUNS]
// The fleet: 5,000 computers with two monitors each, the 2,500 real EDIDs of
// tests/data/edid-corpus.tsv four times over (so 2,500 models at most), as edid-dump writes them.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { openBrowser } from './browser.mjs';

const runs = Number(process.argv[2] ?? 5);
const corpus = readFileSync(new URL('../data/edid-corpus.tsv', import.meta.url), 'utf8')
  .split('\n').filter((line) => line && !line.startsWith('#')).map((line) => line.split('\t')[2]);
const hexLines = (hex) => hex.toUpperCase().match(/.{1,32}/g).map((l) => l.match(/../g).join(' ')).join('\r\n') + '\r\n';

const work = mkdtempSync(join(tmpdir(), 'edid-page-bench-'));
const dumps = join(work, 'dumps');
mkdirSync(dumps);
for (let pc = 0; pc < 5000; ++pc) {
  const records = [0, 1].map((i) => {
    const edid = corpus[(pc * 2 + i) % corpus.length];
    return `DISPLAY\\MON${i}\\5&${pc.toString(16)}&0&UID${4352 + i}:\r\n${hexLines(edid)}`;
  });
  writeFileSync(join(dumps, `PC-${String(pc).padStart(5, '0')}.txt`), records.join(''));
}
const pagePath = join(work, 'fleet.html');
const started = process.hrtime.bigint();
const made = spawnSync(process.env.EDID_REPORT, ['--html', dumps], { maxBuffer: 1 << 30 });
const makeMs = Number(process.hrtime.bigint() - started) / 1e6;
writeFileSync(pagePath, made.stdout);
const weight = statSync(pagePath).size;

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const times = { open: [], sortNumber: [], sortNumberAgain: [], sortText: [], filter: [], filterClear: [] };
for (let run = 0; run < runs; ++run) {
  const browser = await openBrowser({ viewport: { width: 1280, height: 800 } });
  const page = await browser.context.newPage();
  await page.goto(pathToFileURL(pagePath).href);
  times.open.push(await page.evaluate(async (frame) => {
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    return performance.now();
  }));
  const timed = (action) => page.evaluate(async (source) => {
    const t0 = performance.now();
    new Function(source)();
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    return performance.now() - t0;
  }, action);
  times.sortNumber.push(await timed('document.querySelector(\'#monitors th[data-field="diagonalInches"] button\').click()'));
  times.sortNumberAgain.push(await timed('document.querySelector(\'#monitors th[data-field="diagonalInches"] button\').click()'));
  times.sortText.push(await timed('document.querySelector(\'#monitors th[data-field="name"] button\').click()'));
  times.filter.push(await timed('const f = document.getElementById("filter"); f.value = "dell"; f.dispatchEvent(new Event("input"))'));
  times.filterClear.push(await timed('const f = document.getElementById("filter"); f.value = ""; f.dispatchEvent(new Event("input"))'));
  await browser.close();
}
rmSync(work, { recursive: true, force: true });
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`page: ${(weight / 1e6).toFixed(1)} MB for 10,000 monitors; edid-report --html took ${makeMs.toFixed(0)} ms`);
for (const [name, values] of Object.entries(times)) {
  console.log(`${name}: median ${median(values).toFixed(0)} ms (${values.map((v) => v.toFixed(0)).join(', ')})`);
}
