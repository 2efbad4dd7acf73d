// A picture of the user's on the page: dropped there, it is what the emulated
// PC shows (the canvas, pixel for pixel as `silkscroll --picture --snapshot` writes
// the frame), and the page's INTRO.COM and INTRO.IMG with it are byte for byte
// what the picture tool's pack makes of the page's files; a file the picture
// reader refuses, chosen with the file control, gets the reader's message.
// Chromium, whose DevTools protocol takes the downloads.
import assert from 'node:assert/strict';
import {execFile} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import {after, before, test} from 'node:test';

import * as h from './harness.mjs';

const pictureTool = path.resolve(
    process.env.INTRO_HOST_PICTURE_TOOL || path.join(path.dirname(h.hostProgram), 'silkscroll-picture'));
const source = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..');
const Pattern = path.join(source, 'tests', 'fixtures', 'column-pattern.bin');
const Frames = 60;
const Snapshot = 45;  // at rest, the view at scroll position 0

let server, chrome, page, problems, work, downloads;
before(async function() {
  work = h.tempDir();
  downloads = path.join(work, 'downloads');
  fs.mkdirSync(downloads);
  server = await h.serve(h.pageDir);
  ({chrome, page, problems} = await h.openWithDownloads(server, downloads));
  await h.waitForFrames(page, 1);
});
after(async function() {
  await chrome?.close();
  await server?.close();
  if (work) fs.rmSync(work, {recursive: true, force: true});
});


function tool(args) {
  return new Promise(function(resolve) {
    execFile(pictureTool, args, {timeout: 60000}, function(error, stdout, stderr) {
      resolve({code: error ? (error.code ?? -1) : 0, stdout, stderr});
    });
  });
}

// Drops `file` (its bytes, under its name) on the page as a browser does.
function drop(file) {
  return page.evaluate(function(name, base64) {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([bytes], name));
    document.getElementById('screen').dispatchEvent(
        new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));
  }, path.basename(file), fs.readFileSync(file).toString('base64'));
}

test(
    'a dropped picture is what the PC shows, and the downloads carry it', {timeout: 120000},
    async function() {
      await drop(Pattern);
      await page.waitForSelector('#own-com', {timeout: h.WaitLimit});
      assert.equal(await page.$eval('#message', (m) => m.hidden), true);
      // The live run that the picture started shows it too.
      await h.waitFor(page, () => window.intro.stats.shown.at(-1) >= 3);
      await page.screenshot({path: path.join(path.dirname(work), 'picture-dropped.png')});

      const host = await h.runHost([
        '--display=none', '--picture=' + Pattern, '--frames=' + Frames,
        '--snapshot=' + Snapshot + ':' + path.join(work, 'host.png')
      ]);
      assert.equal(host.code, 3, host.stderr);
      const result = await page.evaluate(function(frames, snapshot) {
        return window.intro.replay('', {frames, snapshots: [snapshot]});
      }, Frames, Snapshot);
      assert.deepEqual(problems, []);
      const expected = h.readPng(path.join(work, 'host.png'));
      const shown = result.snapshots[Snapshot];
      assert.deepEqual([shown.width, shown.height], [expected.width, expected.height]);
      assert.ok(Buffer.from(shown.rgb, 'base64').equals(expected.rgb), 'the canvas is the frame');

      const packed = await tool([
        'pack', Pattern, '--from=' + h.pageDir, '--com=' + path.join(work, 'INTRO.COM'),
        '--img=' + path.join(work, 'INTRO.IMG')
      ]);
      assert.equal(packed.code, 0, packed.stderr);
      // Named for the picture (column-pattern.bin), as DOS names go.
      for (const [id, name, saved] of [['own-com', 'INTRO.COM', 'COLUMN-P.COM'], ['own-img', 'INTRO.IMG', 'COLUMN-P.IMG']]) {
        assert.equal(await page.$eval('#' + id, (a) => a.textContent), saved);
        await page.click('#' + id);
        const file =
            await h.downloaded(downloads, new RegExp('^' + saved.replace('.', '\\.') + '$'));
        assert.ok(
            fs.readFileSync(file).equals(fs.readFileSync(path.join(work, name))),
            name + ' is what `silkscroll-picture pack` writes');
        fs.rmSync(file);
      }
      assert.ok(
          !fs.readFileSync(path.join(work, 'INTRO.COM'))
               .equals(fs.readFileSync(path.join(h.pageDir, 'INTRO.COM'))),
          'another INTRO.COM than the page\'s own');
    });

test('a file that is not a picture gets the reader\'s message', {timeout: 60000}, async function() {
  const bad = path.join(work, 'short.bin');
  fs.writeFileSync(bad, fs.readFileSync(Pattern).subarray(0, 11000));
  const host = await h.runHost(['--display=none', '--frames=1', '--picture=' + bad]);
  assert.equal(host.code, 2);
  const said = host.stderr.trim().replace(/^.*--picture: .*short\.bin: /, '');
  const input = await page.$('#own-picture');
  await input.uploadFile(bad);
  await page.waitForSelector('#message:not([hidden])', {timeout: h.WaitLimit});
  assert.equal(await page.$eval('#message', (m) => m.textContent), 'short.bin: ' + said + ' Close');
});

test(
    'a picture that is no 4K intro says so beside its downloads, as pack does',
    {timeout: 120000}, async function() {
      // Random cells: INTRO.COM comes out far over 4,096 bytes.
      const bytes = fs.readFileSync(Pattern);
      let state = 29;
      for (let i = 0; i < 12000; ++i) {
        state = (Math.imul(state, 1103515245) + 12345) >>> 0;
        bytes[i] = (state >>> 16) & 0xFF;
      }
      const random = path.join(work, 'random.bin');
      fs.writeFileSync(random, bytes);
      const out = (name) => path.join(work, 'large-' + name);
      const args = ['pack', random, '--from=' + h.pageDir, '--com=' + out('INTRO.COM'),
                    '--img=' + out('INTRO.IMG')];
      const refused = await tool(args);
      assert.equal(refused.code, 2, refused.stderr);
      assert.equal(fs.existsSync(out('INTRO.COM')), false);
      const said = refused.stderr.match(/a 4K intro: (INTRO\.COM would be .*\)); nothing/);
      assert.ok(said, refused.stderr);
      const packed = await tool([...args, '--allow-large']);
      assert.equal(packed.code, 0, packed.stderr);

      await drop(random);
      await page.waitForFunction(
          () => document.getElementById('own')?.firstChild.textContent.includes('not a 4K intro'),
          {timeout: h.WaitLimit});
      // How the picture is shown, as pack says it, comes first.
      const mode = packed.stdout.match(/random\.bin: (.*)\n/);
      assert.ok(mode, packed.stdout);
      assert.equal(
          await page.$eval('#own', (links) => links.firstChild.textContent),
          'With it (' + mode[1] + '; not a 4K intro: ' + said[1] + '):');
      await page.click('#own-com');
      const file = await h.downloaded(downloads, /^RANDOM\.COM$/);
      assert.ok(fs.readFileSync(file).equals(fs.readFileSync(out('INTRO.COM'))),
                'the download is what pack --allow-large writes');
      fs.rmSync(file);
    });

// A run shared with a dropped picture carries it: opened in a fresh browser
// (the other one: Firefox), the replay's canvas is `silkscroll --picture
// --snapshot` of the frame, and its downloads are the picture's. A picture
// whose link would be longer than the page puts in one (random cells and a
// full comment block) does not travel, and the page says so.
test(
    'your picture travels in the link, or the page says it cannot', {timeout: 120000},
    async function() {
      await drop(Pattern);
      await page.waitForFunction(
          () => document.getElementById('own-com')?.textContent === 'COLUMN-P.COM',
          {timeout: h.WaitLimit});
      await h.waitForFrames(page, (await page.evaluate(() => window.intro.stats.framesDrawn)) + 5);
      const link = await page.evaluate(() => window.intro.shareLink());
      const fragment = new URLSearchParams(new URL(link).hash.slice(1));
      assert.equal(fragment.get('name'), 'column-pattern.bin');
      assert.ok(
          zlib.inflateRawSync(Buffer.from(fragment.get('picture').slice(1), 'base64url'))
              .equals(fs.readFileSync(Pattern)),
          'the link carries the picture\'s file');
      console.log('# a link with column-pattern.bin: ' + link.length + ' characters');

      const host = await h.runHost([
        '--display=none', '--picture=' + Pattern, '--frames=' + Frames,
        '--snapshot=' + Snapshot + ':' + path.join(work, 'link.png')
      ]);
      assert.equal(host.code, 3, host.stderr);
      const fox = await h.launch('firefox');
      try {
        const opened = await h.open(fox.browser, link);
        await h.waitForFrames(opened.page, 10);
        await opened.page.waitForSelector('#own-com', {timeout: h.WaitLimit});
        assert.equal(await opened.page.$eval('#own-com', (a) => a.textContent), 'COLUMN-P.COM');
        assert.equal(await opened.page.$eval('#message', (m) => m.hidden), true);
        const result = await opened.page.evaluate(function(frames, snapshot) {
          return window.intro.replay('', {frames, snapshots: [snapshot]});
        }, Frames, Snapshot);
        const expected = h.readPng(path.join(work, 'link.png'));
        assert.ok(
            Buffer.from(result.snapshots[Snapshot].rgb, 'base64').equals(expected.rgb),
            'the one who opens the link sees the picture');
        assert.deepEqual(opened.problems, []);
      } finally {
        await fox.close();
      }

      // Too long to travel: random cells and 255 comment lines of random text.
      const pattern = fs.readFileSync(Pattern);
      const sauce = Buffer.from(pattern.subarray(pattern.length - 128));
      sauce[104] = 255;
      let state = 7;
      const random = (n, from, span) => Buffer.from(Array.from({length: n}, () => {
        state = (Math.imul(state, 1103515245) + 12345) >>> 0;
        return from + ((state >>> 16) % span);
      }));
      const busy = path.join(work, 'busy.bin');
      fs.writeFileSync(busy, Buffer.concat([
        random(12000, 0, 256), Buffer.from([0x1A]), Buffer.from('COMNT'), random(255 * 64, 32, 95),
        sauce
      ]));
      const check = await h.runHost(['--display=none', '--frames=1', '--picture=' + busy]);
      assert.ok(check.code === 0 || check.code === 3, 'a picture the program takes: ' + check.stderr);
      await drop(busy);
      await page.waitForFunction(
          () => document.getElementById('own-com')?.textContent === 'BUSY.COM',
          {timeout: h.WaitLimit});
      await page.click('#share');
      await page.waitForSelector('#message:not([hidden])', {timeout: h.WaitLimit});
      assert.match(
          await page.$eval('#message', (m) => m.textContent),
          /^Your picture cannot travel in this link: with it the link would be [\d,]+ characters, more than 32,000/);
      const shared = await page.$eval('#share-link', (f) => f.value);
      assert.equal(new URLSearchParams(new URL(shared).hash.slice(1)).has('picture'), false);
      await page.click('#message button');
    });
