// Makes docs/fleet-page.png: the page of a small sample fleet (sample_fleet.mjs, without the
// hostile dump and the two computers of every EDID), as a browser shows it. Run by hand after a
// change to the page's look:
//   EDID_REPORT=build/host/report/edid-report node tests/browser/screenshot.mjs
import { spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { openBrowser } from './browser.mjs';
import { writeSampleFleet } from './sample_fleet.mjs';

const work = mkdtempSync(join(tmpdir(), 'edid-page-shot-'));
const dumps = join(work, 'dumps');
mkdirSync(dumps);
writeSampleFleet(dumps, { everyEdid: false });
const page = spawnSync(resolve(process.env.EDID_REPORT), ['--html', 'dumps'], { cwd: work, encoding: 'utf8' }).stdout;
writeFileSync(join(work, 'fleet.html'), page);
const browser = await openBrowser({ viewport: { width: 1000, height: 1400 }, deviceScaleFactor: 1 });
const tab = await browser.context.newPage();
await tab.goto(pathToFileURL(join(work, 'fleet.html')).href);
const out = new URL('../../docs/fleet-page.png', import.meta.url).pathname;
await tab.screenshot({ path: out, fullPage: false });
await browser.close();
rmSync(work, { recursive: true, force: true });
console.log(out);
