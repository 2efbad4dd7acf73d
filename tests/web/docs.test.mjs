// The figures docs/web-page.md gives for the page (bench/web_budgets.mjs prints
// its table) against the page as built: its sizes within 2 %.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import zlib from 'node:zlib';

import * as h from './harness.mjs';

const doc = process.env.INTRO_WEB_DOC ||
    path.resolve(
        path.dirname(new URL(import.meta.url).pathname), '..', '..', 'docs', 'web-page.md');
const Within = 0.02;

test('the documented sizes of the page are the build\'s, within 2 %', function() {
  const text = fs.readFileSync(doc, 'utf8');
  // Debian 12's row, or the row of the Debian release the page was built on
  // (each release's emscripten makes other sizes).
  const release =
      (fs.readFileSync('/etc/os-release', 'utf8').match(/^VERSION_ID="?(\d+)/m) || [])[1];
  const start = release === undefined || release === '12' ?
      '| everything the page loads (' :
      '| everything the page loads on Debian ' + release + ' (';
  const row = text.split('\n').find((line) => line.startsWith(start));
  assert.ok(row, doc + ' has no row "' + start + '..." (bench/web_budgets.mjs prints it)');
  const cell = row.split('|')[2];
  const match = cell.match(/^\s*([\d.]+) KB as served \(([^)]*)\), ([\d.]+) KB gzip\s*$/);
  assert.ok(match, 'the row reads "N KB as served (FILE N, ...), N KB gzip": ' + cell);
  const files = Object.fromEntries(match[2].split(', ').map((part) => {
    const [name, kb] = part.split(' ');
    return [name, Number(kb) * 1000];
  }));
  assert.deepEqual(Object.keys(files).sort(), ['index.html', 'intro.js', 'intro.wasm', 'page.js']);
  let served = 0, gzip = 0;
  for (const name in files) {
    const data = fs.readFileSync(path.join(h.pageDir, name));
    served += data.length;
    gzip += zlib.gzipSync(data, {level: 9}).length;
    const off = Math.abs(files[name] - data.length) / data.length;
    assert.ok(
        off <= Within,
        name + ': docs/web-page.md says ' + files[name] / 1000 + ' KB, the build has ' +
            (data.length / 1000).toFixed(1) + ' KB (run node bench/web_budgets.mjs)');
  }
  for (const [said, built, what] of [
           [Number(match[1]) * 1000, served, 'as served'],
           [Number(match[3]) * 1000, gzip, 'gzip']]) {
    assert.ok(
        Math.abs(said - built) / built <= Within,
        what + ': docs/web-page.md says ' + said / 1000 + ' KB, the build has ' +
            (built / 1000).toFixed(1) + ' KB (run node bench/web_budgets.mjs)');
  }
});
