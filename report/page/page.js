'use strict';
// Sorts every table marked data-sortable by a clicked heading; filters the monitors' rows; shows
// a row's EDID and saves it as a .bin file. Nothing is fetched: the EDIDs are the page's own data.
(() => {
  const collator = new Intl.Collator(undefined, { sensitivity: 'base' });

  for (const table of document.querySelectorAll('table[data-sortable]')) {
    const body = table.tBodies[0];
    const rows = Array.from(body.rows);  // reading order, which ties keep
    const keys = new Map();  // column -> each row's key, read once
    let sorted = null;
    table.tHead.addEventListener('click', (event) => {
      const th = event.target.closest('th[data-type]');
      if (!th) return;
      const column = th.cellIndex;
      const descending = sorted === th && th.getAttribute('aria-sort') === 'ascending';
      const numeric = th.dataset.type === 'number';
      if (!keys.has(column)) {
        keys.set(column, rows.map((row) => {
          const text = row.cells[column].textContent;
          return text === '' ? null : numeric ? Number(text) : text;
        }));
      }
      const keyed = keys.get(column).map((key, i) => ({ row: rows[i], key }));
      const sign = descending ? -1 : 1;
      keyed.sort((a, b) => {
        // Empty cells stay last whichever way the column runs.
        if (a.key === null || b.key === null) return (a.key === null) - (b.key === null);
        return sign * (numeric ? a.key - b.key : collator.compare(a.key, b.key));
      });
      const fragment = document.createDocumentFragment();
      for (const { row } of keyed) fragment.append(row);
      body.append(fragment);
      for (const other of table.tHead.rows[0].cells) other.removeAttribute('aria-sort');
      th.setAttribute('aria-sort', descending ? 'descending' : 'ascending');
      sorted = th;
    });
  }

  const monitors = document.getElementById('monitors');
  if (!monitors) return;
  const rows = Array.from(monitors.tBodies[0].rows);

  // Each column as wide as its heading and the longest text of rows sampled over the table (the
  // rows are laid out apart, so that only those in view cost anything); numbers to the right.
  const headings = Array.from(monitors.tHead.rows[0].cells);
  const fieldColumns = headings.filter((th) => th.dataset.field).map((th) => th.cellIndex);
  const step = Math.max(1, Math.floor(rows.length / 400));
  const rules = headings.map((th, column) => {
    if (!th.dataset.field) return '';
    let longest = th.textContent.length * 1.1 + 2;  // bold, and an arrow when sorted
    for (let i = 0; i < rows.length; i += step) {
      longest = Math.max(longest, rows[i].cells[column].textContent.length);
    }
    const cells = `#monitors tr > :nth-child(${column + 1})`;
    // In em, which bold headings share with the cells (a bold ch is wider).
    return `${cells} { flex-basis: calc(${(Math.min(longest, 40) * 0.7).toFixed(2)}em + 1rem); }` +
      (th.dataset.type === 'number' ? `${cells} { text-align: right; }` : '');
  });
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(rules.join('\n'));
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  let edids = null;  // read at the first click: opening the page need not parse them
  const indexOf = new Map(rows.map((row, i) => [row, i]));

  const filter = document.getElementById('filter');
  const shown = document.getElementById('shown');
  let haystacks = null;  // each row's field cells, lower case, made at the first filter
  filter.addEventListener('input', () => {
    const wanted = filter.value.toLowerCase();
    haystacks ??= rows.map((row) =>
      fieldColumns.map((column) => row.cells[column].textContent).join('\n').toLowerCase());
    let count = 0;
    rows.forEach((row, i) => {
      const keep = haystacks[i].includes(wanted);
      row.hidden = !keep;
      count += keep;
    });
    shown.textContent = wanted === '' ? `${rows.length} rows` : `${count} of ${rows.length} rows`;
  });

  monitors.tBodies[0].addEventListener('click', (event) => {
    const button = event.target.closest('button.show-edid');
    if (!button) return;
    const cell = button.parentElement;
    const open = cell.querySelector('pre');
    if (open) {
      URL.revokeObjectURL(cell.querySelector('a').href);
      open.remove();
      cell.querySelector('a').remove();
      button.setAttribute('aria-expanded', 'false');
      return;
    }
    edids ??= JSON.parse(document.getElementById('edid-data').textContent);
    const [name, hex] = edids[indexOf.get(cell.parentElement)];
    const pairs = hex.match(/../g);
    const lines = [];
    for (let i = 0; i < pairs.length; i += 16) lines.push(pairs.slice(i, i + 16).join(' '));
    const pre = document.createElement('pre');
    pre.textContent = lines.join('\n');
    const bytes = Uint8Array.from(pairs, (pair) => parseInt(pair, 16));
    const save = document.createElement('a');
    save.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    save.download = name;
    save.textContent = `Save ${name}`;
    cell.append(pre, save);
    button.setAttribute('aria-expanded', 'true');
  });
})();
