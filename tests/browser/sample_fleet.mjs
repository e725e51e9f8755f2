// Dump files of a small fleet made from the real EDIDs of tests/data (their hex renderings), as
// edid-dump writes them (CR LF): several computers, models shared between them, monitors with no
// EDID, a message dump, a malformed dump, and optionally a hostile dump whose file name,
// instance IDs and descriptor texts carry markup and script.
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const dataDir = new URL('../data/', import.meta.url).pathname;
export const hexNames = readdirSync(join(dataDir, 'hex')).filter((n) => n.endsWith('.hex')).sort();

export function edidHex(name) {
  return readFileSync(join(dataDir, 'hex', `${name}.hex`), 'latin1');
}

function hexLines(bytes) {
  const lines = [];
  for (let i = 0; i < bytes.length; i += 16) {
    lines.push(Array.from(bytes.subarray(i, i + 16), (b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' '));
  }
  return lines.join('\n') + '\n';
}

// One record: its instance ID and its EDID as hex lines ('' for none).
export function record(id, hex) {
  return `${id}:\n${hex === '' ? '\n' : hex}`;
}

export function dumpText(records) {
  return records.join('').replace(/\n/g, '\r\n');
}

// A real EDID (DELL P2719H) whose name and serial descriptors hold markup, checksum mended.
export function hostileEdid() {
  const bytes = Uint8Array.from(readFileSync(join(dataDir, 'edids', '0128-25a65a325132.bin')));
  const put = (tag, text) => {
    for (let at = 54; at < 126; at += 18) {
      if (bytes[at] === 0 && bytes[at + 1] === 0 && bytes[at + 3] === tag) {
        const field = (text + '\n').padEnd(13, ' ').slice(0, 13);
        for (let i = 0; i < 13; ++i) bytes[at + 5 + i] = field.charCodeAt(i);
        return;
      }
    }
    throw new Error(`no descriptor ${tag}`);
  };
  put(0xfc, '</script><b>&');
  put(0xff, `"'&amp;<!--`);
  let sum = 0;
  for (let i = 0; i < 127; ++i) sum += bytes[i];
  bytes[127] = (256 - (sum % 256)) % 256;
  return bytes;
}

export const hostileFile = `=<i>"&amp;'.txt`;
export const hostileIds = [
  `DISPLAY\\<img src=x onerror=window.pwned=1>\\</script><script>window.pwned=2</script>`,
  `DISPLAY\\"><svg onload=window.pwned=3>\\&amp;&lt;`,
];

// Writes the fleet into `dir`; returns the file names written. `everyEdid` adds two computers
// that hold every EDID of tests/data between them.
export function writeSampleFleet(dir, { hostile = false, everyEdid = true } = {}) {
  const files = {};
  // Each computer gets a few of the real EDIDs; several models recur across computers.
  const plan = [
    ['PC-0101', ['0128-25a65a325132', '0256-a1dd6637ff89', '']],
    ['PC-0102', ['0128-25a65a325132', '0768-6551b7671718']],
    ['PC-0103', ['0512-12f774a02387', '0512-2e550b273fd0', '0384-9de75b9218a1']],
    ['PC-0104', ['0256-6dcc1501b4ae', '0128-a6f914336e87', '']],
    ['PC-0105', ['0512-f306b0f1b7aa', '0384-d6a9845a61f0', '0640-f3a0bcf2f7bb']],
    ['PC-0106', ['0256-d455dd55f5d2', '0128-178794cfc9d5', '0640-94d1f1b844df']],
    ['PC-0107', hexNames.map((n) => n.replace(/\.hex$/, '')).slice(0, 12)],
    ['pc-0108', hexNames.map((n) => n.replace(/\.hex$/, '')).slice(12)],
  ];
  for (const [computer, edids] of everyEdid ? plan : plan.slice(0, 6)) {
    files[`${computer}.txt`] = dumpText(edids.map((name, i) => {
      const id = name === '' ? `DISPLAY\\DEFAULT_MONITOR\\${i}&0000` : `DISPLAY\\MON${i}\\5&2a1b${i}&0&UID${4352 + i}`;
      return record(id, name === '' ? '' : edidHex(name));
    }));
  }
  files['pc-0106.txt'] = 'No displays found.\r\n';  // the same computer as PC-0106: names ignore case
  // Malformed on its third record's second hex line: the two before it are kept.
  files['PC-0110.txt'] = dumpText([
    record('DISPLAY\\GSM5A3A\\4&1', edidHex('0256-20c8b09a8305')),
    record('DISPLAY\\DEFAULT_MONITOR\\0', ''),
    record('DISPLAY\\ACR0716\\4&2', '00 FF FF FF FF FF FF 00 04 72 16 07 91 D5 60 01\n0G 1D 01 03\n'),
  ]);
  if (hostile) {
    files[hostileFile] = dumpText([
      record(hostileIds[0], hexLines(hostileEdid())),
      record(hostileIds[1], edidHex('0256-cb64907cad7f')),
    ]);
  }
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text, 'latin1');
  return Object.keys(files).sort();
}
