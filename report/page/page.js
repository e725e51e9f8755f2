'use strict';
// Sorts every table marked data-sortable by a clicked heading; filters the monitors' rows; shows
// a row's EDID and saves it as a .bin file. Nothing is fetched: the EDIDs are the page's own data.
(() => {
  const collator = new Intl.Collator(undefined, { sensitivity: 'base' });

  for (const table of document.querySelectorAll('table[data-sortable]')) {
    const body = table.tBodies[0];
    const rows = Array.from(body.rows);  // reading order, which ties keep
    let sorted = null;
    table.tHead.addEventListener('click', (event) => {
      const th = event.target.closest('th[data-type]');
      if (!th) return;
      const column = th.cellIndex;
      const descending = sorted === th && th.getAttribute('aria-sort') === 'ascending';
      const numeric = th.dataset.type === 'number';
      const keyed = rows.map((row) => {
        const text = row.cells[column].textContent;
        return { row, key: text === '' ? null : numeric ? Number(text) : text };
      });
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
  const edids = JSON.parse(document.getElementById('edid-data').textContent);
  const indexOf = new Map(rows.map((row, i) => [row, i]));

  const filter = document.getElementById('filter');
  const shown = document.getElementById('shown');
  let haystacks = null;  // each row's field cells, lower case, made at the first filter
  filter.addEventListener('input', () => {
    const wanted = filter.value.toLowerCase();
    haystacks ??= rows.map((row) =>
      Array.from(row.querySelectorAll('td[data-field]'), (td) => td.textContent)
        .join('\n').toLowerCase());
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
