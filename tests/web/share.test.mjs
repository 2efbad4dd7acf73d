// Shared runs: the page records the keys that reached the emulated keyboard,
// offers a link that carries them, and a fresh browser opening the link replays
// the run in real time to the trace the Linux program gives for the same keys.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import zlib from 'node:zlib';

import * as h from './harness.mjs';

let server, chrome, browser, work;
before(async function() {
  work = h.tempDir();
  server = await h.serve(h.pageDir);
  chrome = await h.launch();
  browser = chrome.browser;
});
after(async function() {
  await chrome?.close();
  await server?.close();
  if (work) fs.rmSync(work, {recursive: true, force: true});
});

// The key script a link carries, unpacked here on our own.
function linkScript(link) {
  const keys = new URLSearchParams(new URL(link).hash.slice(1)).get('keys');
  const bytes = Buffer.from(keys.slice(1), 'base64url');
  return (keys[0] === 'z' ? zlib.inflateRawSync(bytes) : bytes).toString('utf8');
}

// Plays a little: pushes right, then left, then Esc; resolves to the link.
async function playAndShare(url) {
  const {page, problems} = await h.open(browser, url);
  await h.waitForFrames(page, 20);
  await page.keyboard.down('ArrowRight');
  await h.sleep(600);
  await page.keyboard.up('ArrowRight');
  await h.sleep(300);
  await page.keyboard.down('ArrowLeft');
  await h.sleep(400);
  await page.keyboard.up('ArrowLeft');
  await page.keyboard.press('Escape');
  await h.waitFor(page, () => window.intro.live.ended !== null);
  // Esc's release comes a moment after the press that ended the run: the link
  // is taken once it is in, and with the recorded keys at the same moment.
  await h.waitFor(page, () => /esc (tap|up)\n$/.test(window.intro.recordedKeys()));
  const {link, recorded} = await page.evaluate(async function() {
    const recorded = window.intro.recordedKeys();
    return {link: await window.intro.shareLink(), recorded};
  });
  assert.deepEqual(problems, []);
  await page.close();
  return {link, recorded};
}

for (const c
         of [{query: '', adapter: 'vga', aspect: '4:3'},
             {query: '?adapter=ega&aspect=square', adapter: 'ega', aspect: 'square'}]) {
  test(
      'a shared run on the ' + c.adapter + ' replays in a fresh browser as `intro --keys` does',
      {timeout: 90000}, async function() {
        const {link, recorded} = await playAndShare(server.url + c.query);
        const fragment = new URLSearchParams(new URL(link).hash.slice(1));
        assert.equal(fragment.get('adapter'), c.adapter);
        assert.equal(fragment.get('aspect'), c.aspect);
        assert.ok(link.length < 4000, 'a compact link: ' + link.length + ' characters');
        const script = linkScript(link);
        assert.equal(
            script, recorded.split('\n').filter((l) => !l.startsWith('#')).join('\n'),
            'the link carries the keys recorded, as --record-keys writes them');
        assert.match(
            script,
            /^@\d+ right down\n@\d+ right up\n@\d+ left down\n@\d+ left up\n@\d+ esc (tap|down\n@\d+ esc up)\n$/);

        const dir = path.join(work, c.adapter);
        fs.mkdirSync(dir);
        fs.writeFileSync(path.join(dir, 'keys'), script);
        const host = await h.runHost([
          '--display=none', '--adapter=' + c.adapter, '--keys=' + path.join(dir, 'keys'),
          '--frames=20000', '--trace=-'
        ]);
        assert.equal(host.code, 0, host.stderr);
        const out = host.stdout.trimEnd().split('\n');
        const isTrace = (line) => /^\d+ \d+ \d+ \d+$/.test(line);
        const expected = out.filter(isTrace);
        assert.ok(expected.length > 50, 'a trace to compare: ' + expected.length + ' lines');
        assert.deepEqual(
            out.filter((line) => !isTrace(line)), [], 'standard output: the trace alone');
        // Beside --trace=- the DOS console's lines go to standard error.
        const consoleLines = host.stderr.split('\n').filter(
            (line) => line !== '' && !line.startsWith('silkscroll:'));

        // A fresh browser (a context of its own: no cache, no storage) opens it;
        // a key pressed meanwhile is not the run's.
        const context = await browser.createBrowserContext();
        const {page, problems} = await h.open(browser, link, {context, trace: true});
        await h.waitForFrames(page, 30);
        assert.match(await page.$eval('#status', (s) => s.textContent), /Replaying a shared run/);
        await page.keyboard.press('ArrowRight');
        await h.waitFor(page, () => window.intro.live.ended !== null);
        const live = await page.evaluate(() => window.intro.live);
        assert.equal(live.adapter, c.adapter);
        assert.equal(await page.$eval('#aspect', (s) => s.value), c.aspect);
        assert.deepEqual(live.keys, [], 'the page\'s own keys waited for the script\'s end');
        const replayed =
            live.trace.filter((line) => Number(line.split(' ')[0]) <= live.ended.frame);
        assert.equal(
            Number(expected.at(-1).split(' ')[0]), live.ended.frame,
            'the program ended at the same frame');
        assert.deepEqual(replayed, expected, 'the trace of `intro --keys`');
        assert.deepEqual(live.console, consoleLines, 'the credits');
        if (c.adapter === 'vga') console.log('# shared run: ' + link);
        assert.deepEqual(problems, []);
        await context.close();
      });
}

test(
    'a damaged or refused link says so, and the intro runs anyway', {timeout: 60000},
    async function() {
      const pack = (text) => 't' + Buffer.from(text).toString('base64url');
      const cases = [
        {keys: 'zAAAAAAA', says: /^The link's run cannot be replayed: its keys are damaged\. The intro runs as it is\. Close$/},
        {keys: 'q123', says: /cannot be replayed: its keys are in no form/},
        {
          keys: pack('@x esc tap\n'),
          says: /^The link's run cannot be replayed: line 1 of its keys: '@x' is not a frame number .*\. The intro runs as it is\. Close$/
        },
        {
          keys: pack('@3 right down\n@9 banana tap\n'),
          says: /^The link's run cannot be replayed: line 2 of its keys: unknown key 'banana'.*\. The intro runs as it is/
        },
        {
          keys: 'z' + zlib.deflateRawSync(Buffer.alloc(2 << 20, 0x23)).toString('base64url'),
          says: /cannot be replayed: its key script is longer than/
        },
        // A picture in the link that cannot be shown: the intro's own then.
        {fragment: 'picture=zAAAAAAA', says: /^The link's picture cannot be shown: it is damaged\. The intro shows its own\./},
        {fragment: 'picture=q123', says: /picture cannot be shown: it is in no form this page knows/},
        {fragment: 'keys=tQDUgZXNjIHRhcAo&frame=0', says: /^Unknown frame '0' in the address \(frame= takes a displayed frame from 1 to 100000\): the run plays from the start\./, script: '@5 esc tap\n'},
        {
          fragment: 'picture=z' + zlib.deflateRawSync(Buffer.from('not a picture')).toString('base64url') + '&name=x.bin',
          says: /^The link's picture cannot be shown: x\.bin: 13 bytes; a 240 x 25 picture is 12000 bytes/
        },
      ];
      for (const c of cases) {
        const {page} = await h.open(browser, server.url + '#' + (c.fragment || 'keys=' + c.keys));
        await page.waitForSelector('#message:not([hidden])', {timeout: h.WaitLimit});
        assert.match(await page.$eval('#message', (m) => m.textContent), c.says, c.keys);
        await h.waitForFrames(page, 10);
        assert.equal(await page.evaluate(() => window.intro.live.script), c.script || null);
        await page.click('#message button');
        assert.equal(await page.$eval('#message', (m) => m.hidden), true, 'closed');
        await page.close();
      }
    });

// The emulated PC's memory is fixed: a link whose script has more key events
// than it holds (here a 514-character link of 20,000 taps at one frame) is
// refused in plain words before the run, and the intro runs as it is; one at
// the limit (15,000 taps, all raised at one frame, the most memory a run
// needs at once) replays. After a stop of any kind, run() starts afresh.
test(
    'a link with more key events than the page holds says so; run() recovers after a stop',
    {timeout: 90000}, async function() {
      const link = (taps) =>
          '#keys=z' + zlib.deflateRawSync(Buffer.from('@9 a tap\n'.repeat(taps))).toString('base64url');
      assert.equal(link(20000).length, 514);
      const frames = (page) => page.evaluate(() => window.intro.stats.framesDrawn);
      const runsOn = async function(page) {
        await h.waitForFrames(page, (await frames(page)) + 20);
      };

      const refused = await h.open(browser, server.url + link(20000));
      await refused.page.waitForSelector('#message:not([hidden])', {timeout: h.WaitLimit});
      assert.match(
          await refused.page.$eval('#message', (m) => m.textContent),
          /^The link's run cannot be replayed: its key script has more than 30,000 key events, the most the page's emulated PC has room for\. The intro runs as it is\. Close$/);
      await runsOn(refused.page);
      assert.equal(await refused.page.evaluate(() => window.intro.live.script), null);
      await refused.page.evaluate(() => window.intro.run());
      await runsOn(refused.page);
      assert.equal(await refused.page.$eval('#message', (m) => m.hidden), true);
      assert.deepEqual(refused.problems, []);

      // A stop (an error thrown on the page, as an aborted module throws): it
      // says so, and run() brings the intro back.
      await refused.page.evaluate(function() {
        const script = document.createElement('script');
        script.textContent = 'throw new Error("a test stop")';
        document.body.appendChild(script);
      });
      await refused.page.waitForSelector('#message:not([hidden])', {timeout: h.WaitLimit});
      assert.match(
          await refused.page.$eval('#message', (m) => m.textContent),
          /The emulated PC stopped: .*a test stop/);
      await refused.page.evaluate(() => window.intro.run());
      await runsOn(refused.page);
      assert.equal(await refused.page.$eval('#message', (m) => m.hidden), true);
      assert.equal(refused.problems.length, 1);
      assert.match(refused.problems[0], /^page error: .*a test stop$/);
      await refused.page.close();

      const atLimit = await h.open(browser, server.url + link(15000));
      await h.waitForFrames(atLimit.page, 30);
      assert.equal(
          await atLimit.page.evaluate(() => window.intro.live.script.length), 15000 * 9,
          'the link\'s script runs');
      await runsOn(atLimit.page);
      assert.equal(await atLimit.page.$eval('#message', (m) => m.hidden), true);
      assert.equal(
          (await atLimit.page.evaluate(() => window.intro.recordedKeys())).split('\n').filter(
              (line) => /^@9 a (tap|down|up)$/.test(line)).length >= 15000,
          true, 'the script\'s taps reached the keyboard');
      // One key more, and the run has more events than a link replays: no
      // link is offered.
      await atLimit.page.keyboard.press('ArrowRight');
      await h.waitFor(atLimit.page, () => /right (tap|up)\n$/.test(window.intro.recordedKeys()));
      const shared = await atLimit.page.evaluate(
          () => window.intro.shareLink().then(() => 'a link', (error) => error.message));
      assert.match(shared, /^this run has too many key events for a link \(30,00[12], at most 30,000/);
      assert.deepEqual(atLimit.problems, []);
      await atLimit.page.close();
    });

// Once a link's script is through, the recipient's keys are the PC's (Esc
// ends the run); Share then says that it copied the link, and the clipboard
// has it (Chromium, granted the clipboard; elsewhere it says where the link is).
test(
    'after a link\'s script the keys are the recipient\'s; Share says it copied the link',
    {timeout: 60000}, async function() {
      if (h.browserName === 'chromium')
        await browser.defaultBrowserContext().overridePermissions(
            server.url, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
      const script = '@5 right down\n@20 right up\n';
      const {page, problems} =
          await h.open(browser, server.url + '#keys=t' + Buffer.from(script).toString('base64url'),
                       {beforeLoad: (p) => p.setViewport({width: 1280, height: 800})});
      await h.waitFor(
          page, () => window.intro.stats.shown.at(-1) > 25 &&
              !/Replaying/.test(document.getElementById('status').textContent));
      await page.keyboard.press('Escape');
      await h.waitFor(page, () => window.intro.live.ended !== null);
      assert.ok((await page.evaluate(() => window.intro.live.ended.frame)) > 20);
      assert.match(await page.evaluate(() => window.intro.recordedKeys()), /@\d+ esc (tap|down)/);
      await page.click('#share');
      await h.waitFor(page, () => /Link copied|copy it from there/.test(
                                document.getElementById('status').textContent));
      const field = await page.$eval('#share-link', (f) => f.value);
      assert.match(field, /#keys=z/);
      if (h.browserName === 'chromium') {
        assert.match(await page.$eval('#status', (s) => s.textContent), /^Link copied/);
        assert.equal(await page.evaluate(() => navigator.clipboard.readText()), field);
      }
      assert.deepEqual(problems, []);
      await page.close();
    });

// A link to a moment (frame=N): the run replayed to frame N and held there,
// the canvas as `silkscroll --keys --snapshot=N` writes that frame; Play runs
// it from the start. A paused run's link is a link to the frame shown.
test(
    'a link to a moment opens at its frame as `intro --snapshot` shows it; Play plays the run',
    {timeout: 90000}, async function() {
      const script = '@10 right down\n@80 right up\n@95 left down\n';
      const frame = 100;
      const dir = path.join(work, 'moment');
      fs.mkdirSync(dir);
      fs.writeFileSync(path.join(dir, 'keys'), script);
      const host = await h.runHost([
        '--display=none', '--keys=' + path.join(dir, 'keys'), '--frames=' + frame,
        '--snapshot=' + frame + ':' + path.join(dir, 'frame.png')
      ]);
      assert.equal(host.code, 3, host.stderr);
      const link = server.url + '#keys=t' + Buffer.from(script).toString('base64url') +
          '&adapter=vga&aspect=4%3A3&frame=' + frame;
      const context = await browser.createBrowserContext();
      const {page, problems} = await h.open(
          browser, link, {context, beforeLoad: (p) => p.setViewport({width: 1280, height: 800})});
      await h.waitFor(page, () => /Frame 100 of a shared run/.test(document.getElementById('status').textContent));
      const shown = await page.evaluate(() => window.intro.readScreen());
      const expected = h.readPng(path.join(dir, 'frame.png'));
      assert.deepEqual([shown.width, shown.height], [expected.width, expected.height]);
      assert.ok(Buffer.from(shown.rgb, 'base64').equals(expected.rgb), 'the frame of the moment');
      assert.equal(await page.$eval('#still', (s) => s.hidden), false, 'a Play control');

      await page.click('#play');
      await h.waitFor(page, (s) => window.intro.live && window.intro.live.script === s, script);
      await h.waitForFrames(page, 30);
      const paused = await h.pause(page);
      const again = await page.evaluate(() => window.intro.shareLink());
      assert.equal(new URLSearchParams(new URL(again).hash.slice(1)).get('frame'), String(paused));
      assert.deepEqual(problems, []);
      await context.close();
    });
