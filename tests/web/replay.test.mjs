// The page's replay against the Linux program: the same key script on the
// virtual clock gives the same trace, console lines and exit code, and the
// canvas, read back before the browser's smooth scaling, shows each asked-for
// frame pixel for pixel as `intro --snapshot` writes it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';

import * as h from './harness.mjs';

// Rest, drift, a push to the right into the rebound, a push back, Esc. Frame 1
// is DOS's prompt in the 9-dot mode; the others the intro.
const Script = '@40 right down\n@110 right up\n@150 left down\n@175 kp4 down\n@190 left up\n' +
    '@200 kp4 up\n@230 esc tap\n';
const Frames = 400;
const Snapshots = [1, 45, 90, 120, 180, 229];

let server, chrome, page, problems, work;
before(async function() {
  work = h.tempDir();
  server = await h.serve(h.pageDir);
  chrome = await h.launch();
  ({page, problems} = await h.open(chrome.browser, server.url));
  await h.waitForFrames(page, 1);
});
after(async function() {
  await chrome?.close();
  await server?.close();
  if (work) fs.rmSync(work, {recursive: true, force: true});
});

for (const adapter of ['vga', 'ega']) {
  test(
      'replay on the ' + adapter + ' equals `intro --trace --snapshot`', {timeout: 60000},
      async function() {
        const dir = path.join(work, adapter);
        fs.mkdirSync(dir);
        fs.writeFileSync(path.join(dir, 'keys'), Script);
        const host = await h.runHost([
          '--display=none', '--adapter=' + adapter, '--keys=' + path.join(dir, 'keys'),
          '--frames=' + Frames, '--trace=' + path.join(dir, 'trace'),
          ...Snapshots.map((n) => '--snapshot=' + n + ':' + path.join(dir, n + '.png'))
        ]);
        assert.equal(host.code, 0, host.stderr);

        const result = await page.evaluate(function(script, options) {
          return window.intro.replay(script, options);
        }, Script, {adapter, frames: Frames, snapshots: Snapshots});
        assert.equal(result.outcome, 'exited');
        assert.equal(result.exitCode, 0);
        assert.deepEqual(result.console, host.stdout.trimEnd().split('\n'));
        const trace = fs.readFileSync(path.join(dir, 'trace'), 'utf8');
        assert.ok(trace.split('\n').length > 150, 'a trace to compare');
        assert.equal(result.trace, trace);

        assert.deepEqual(Object.keys(result.snapshots).map(Number), Snapshots);
        for (const n of Snapshots) {
          const expected = h.readPng(path.join(dir, n + '.png'));
          const shown = result.snapshots[n];
          assert.deepEqual(
              [shown.width, shown.height], [expected.width, expected.height], 'frame ' + n);
          assert.ok(shown.blocksUniform, 'frame ' + n + ': every prescaled pixel is one colour');
          const pixels = Buffer.from(shown.rgb, 'base64');
          if (!pixels.equals(expected.rgb)) {
            let first = 0;
            while (pixels[first] === expected.rgb[first]) ++first;
            const at = Math.floor(first / 3);
            assert.fail(
                'frame ' + n + ' differs first at x ' + at % expected.width + ', y ' +
                Math.floor(at / expected.width));
          }
        }
      });
}

test(
    'replay refuses a bad script and bad options, saying what is wrong', {timeout: 30000},
    async function() {
      const cases = [
        {script: '@5 escape tap\n', options: {}, says: /^replay: script:1: unknown key 'escape'/},
        {script: '', options: {adapter: 'cga'}, says: /unknown adapter 'cga'/},
        {script: '', options: {frames: 0}, says: /frames must be a whole number/},
        {script: '', options: {snapshots: [1, -2]}, says: /snapshots must be a list/},
        {script: 7, options: {}, says: /key script must be a string/},
      ];
      for (const c of cases) {
        const error = await page.evaluate(function(script, options) {
          return window.intro.replay(script, options).then(() => null, (e) => e.message);
        }, c.script, c.options);
        assert.match(String(error), c.says, JSON.stringify(c));
      }
      // A run that does not end by itself stops at the frame limit, as --frames does.
      const result = await page.evaluate(() => window.intro.replay('', {frames: 30}));
      assert.equal(result.outcome, 'powered-off');
      assert.deepEqual(problems, []);
    });
