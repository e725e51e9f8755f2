// Measures the page of a fleet of 10,000 monitors in Debian's chromium: its weight, the time to
// open it (navigation start to the second frame after the load event), to sort it by a numeric and
// a text column (click to the second frame after) and to filter it (typing to the second frame
// after), the table
// scrolled into view first (which is when its first rows are laid out). Each step
// gives its wall time and the CPU time of all the browser's processes (from /proc), which a
// machine busy with other work inflates far less. Not a test: the README's benchmark section
// keeps its figures. Run by hand:
//   EDID_REPORT=build/host/report/edid-report node tests/browser/page_benchmark.mjs [RUNS]
// The fleet: 5,000 computers with two monitors each, the 2,500 real EDIDs of
// tests/data/edid-corpus.tsv four times over (so 2,500 models at most), as edid-dump writes them.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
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

// CPU seconds used so far by every process started with `profile` on its command line.
function cpuSeconds(profile) {
  let ticks = 0;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes(profile)) continue;
      const fields = readFileSync(`/proc/${pid}/stat`, 'latin1').split(') ')[1].split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);  // utime, stime
    } catch {
      // the process ended meanwhile
    }
  }
  return ticks / 100;  // USER_HZ
}

const times = { open: [], scrollToTable: [], sortNumber: [], sortNumberAgain: [], sortText: [], filter: [], filterClear: [] };
const cpu = Object.fromEntries(Object.keys(times).map((key) => [key, []]));
for (let run = 0; run < runs; ++run) {
  const browser = await openBrowser({ viewport: { width: 1280, height: 800 } });
  const page = await browser.context.newPage();
  let before = cpuSeconds(browser.profile);
  await page.goto(pathToFileURL(pagePath).href);
  times.open.push(await page.evaluate(async () => {
    for (let frame = 0; frame < 2; ++frame) {
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    }
    return performance.now();
  }));
  cpu.open.push(cpuSeconds(browser.profile) - before);
  const timed = async (step, action) => {
    before = cpuSeconds(browser.profile);
    times[step].push(await page.evaluate(async (source) => {
      const t0 = performance.now();
      new Function(source)();
      // Two frames: content that comes into view is found at one rendering and drawn at the next.
      for (let frame = 0; frame < 2; ++frame) {
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      }
      return performance.now() - t0;
    }, action));
    cpu[step].push(cpuSeconds(browser.profile) - before);
  };
  // The table's box is skipped while out of view: bringing it into view costs its first rows.
  await timed('scrollToTable', 'document.getElementById("every-monitor").scrollIntoView()');
  await timed('sortNumber', 'document.querySelector(\'#monitors th[data-field="diagonalInches"] button\').click()');
  await timed('sortNumberAgain', 'document.querySelector(\'#monitors th[data-field="diagonalInches"] button\').click()');
  await timed('sortText', 'document.querySelector(\'#monitors th[data-field="name"] button\').click()');
  await timed('filter', 'const f = document.getElementById("filter"); f.value = "dell"; f.dispatchEvent(new Event("input"))');
  await timed('filterClear', 'const f = document.getElementById("filter"); f.value = ""; f.dispatchEvent(new Event("input"))');
  await browser.close();
}
rmSync(work, { recursive: true, force: true });
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`load average: ${readFileSync('/proc/loadavg', 'latin1').split(' ').slice(0, 3).join(' ')}`);
console.log(`page: ${(weight / 1e6).toFixed(1)} MB for 10,000 monitors; edid-report --html took ${makeMs.toFixed(0)} ms`);
for (const [name, values] of Object.entries(times)) {
  console.log(`${name}: wall median ${median(values).toFixed(0)} ms (${values.map((v) => v.toFixed(0)).join(', ')}); ` +
    `CPU median ${(median(cpu[name]) * 1000).toFixed(0)} ms (${cpu[name].map((v) => (v * 1000).toFixed(0)).join(', ')})`);
}
