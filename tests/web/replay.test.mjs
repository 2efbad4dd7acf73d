// The page's replay against the Linux program: the same key script on the
// virtual clock gives the same trace, console lines, exit code and messages,
// and the canvas, read back before the browser's smooth scaling, shows each
// asked-for frame pixel for pixel as `intro --snapshot` writes it. A script
// `intro` refuses is refused alike, and leaves the live run alone.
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
        // Read back without the browser's complaints about reading a drawn canvas.
        assert.deepEqual(problems, []);
        assert.equal(result.outcome, 'exited');
        assert.equal(result.exitCode, 0);
        assert.deepEqual(result.errors, []);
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

// `intro` on the same script (a file named "script" in a folder of its own),
// frame limit and snapshots: {code, errors (its standard error's lines),
// console}.
let cases = 0;
async function linux(script, frames, snapshots = []) {
  const dir = path.join(work, 'case' + ++cases);
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'script'), script, 'latin1');
  const host = await h.runHost(
      [
        '--display=none', '--keys=script', '--frames=' + frames,
        ...snapshots.map((n) => '--snapshot=' + n + ':' + n + '.png')
      ],
      {cwd: dir});
  return {
    code: host.code,
    errors: host.stderr.split('\n').filter(Boolean),
    console: host.stdout.split('\n').filter(Boolean),
  };
}

// A message about a snapshot, up to where it names `intro`'s file.
const uptoFile = (line) => line.replace(/;.*/, '');

const liveState = () => page.evaluate(() => ({
                                        live: window.intro.live,
                                        drawn: window.intro.stats.framesDrawn,
                                        message: !document.getElementById('message').hidden,
                                      }));

test(
    'a script `intro --keys` refuses is refused with its message and exit code, and the live ' +
        'run goes on',
    {timeout: 60000}, async function() {
      await page.evaluate(() => window.intro.run());
      await h.waitFor(page, () => window.intro.live && window.intro.stats.framesDrawn > 0);
      const refusals = [
        {name: 'a NUL byte in a key\'s name', script: '@5 esc\0 tap\n'},
        {name: 'a NUL byte alone', script: '\0'},
        {name: 'an unknown key', script: '@5 escape tap\n'},
        {name: 'no frame number', script: '@x esc tap\n'},
        {name: 'a key without its action', script: '@5 esc\n'},
        {
          name: 'a snapshot after the frame limit',
          script: '@5 esc tap\n',
          frames: 100,
          snapshots: [200]
        },
      ];
      for (const c of refusals) {
        const frames = c.frames || 400, snapshots = c.snapshots || [];
        const expected = await linux(c.script, frames, snapshots);
        assert.equal(expected.code, 2, c.name + ': intro refuses it');
        const before = await liveState();
        const refused = await page.evaluate(function(script, options) {
          return window.intro.replay(script, options)
              .then(() => null, (e) => ({message: e.message, exitCode: e.exitCode}));
        }, c.script, {frames, snapshots});
        assert.ok(refused, c.name + ': refused');
        assert.equal(refused.exitCode, 2, c.name);
        assert.deepEqual([uptoFile(refused.message)], expected.errors.map(uptoFile), c.name);
        await h.sleep(200);
        const after = await liveState();
        assert.deepEqual(after.live, before.live, c.name + ': the live run is as it was');
        assert.ok(after.drawn > before.drawn, c.name + ': and goes on');
        assert.equal(after.message, false, c.name + ': the page shows no message');
      }
    });

test(
    'the same script gives the same exit code and messages: a frame limit, a snapshot never ' +
        'displayed, a NUL byte in a comment',
    {timeout: 60000}, async function() {
      const runs = [
        {name: 'the frame limit before the end', script: '@5 right down\n', frames: 30},
        {name: 'a NUL byte in a comment', script: '@5 esc tap # \0\n', frames: 400},
        {
          name: 'a snapshot of a frame never displayed',
          script: '@5 esc tap\n',
          frames: 400,
          snapshots: [3, 300]
        },
        {name: 'the frame limit and a snapshot at it', script: '', frames: 50, snapshots: [50]},
      ];
      for (const c of runs) {
        const snapshots = c.snapshots || [];
        const expected = await linux(c.script, c.frames, snapshots);
        const result = await page.evaluate(function(script, options) {
          return window.intro.replay(script, options);
        }, c.script, {frames: c.frames, snapshots});
        assert.equal(result.exitCode, expected.code, c.name + ': ' + expected.errors.join(' | '));
        assert.deepEqual(result.errors.map(uptoFile), expected.errors.map(uptoFile), c.name);
        assert.deepEqual(result.console, expected.console, c.name);
      }
    });

test('replay refuses bad options, saying what is wrong', {timeout: 30000}, async function() {
  const cases = [
    {script: '', options: {adapter: 'cga'}, says: /unknown adapter 'cga'/},
    {script: '', options: {frames: 0}, says: /frames must be a whole number/},
    {script: '', options: {snapshots: [1, -2]}, says: /snapshots must be a list/},
    {script: 7, options: {}, says: /key script must be a string/},
    {script: '', options: {snapshots: Array.from({length: 1001}, (_, i) => i + 1)},
     says: /at most 1000 snapshots/},
    {script: '#'.repeat(2 << 20), options: {}, says: /longer than 1 MiB, the most the page takes/},
  ];
  for (const c of cases) {
    const error = await page.evaluate(function(script, options) {
      return window.intro.replay(script, options).then(() => null, (e) => e.message);
    }, c.script, c.options);
    assert.match(String(error), c.says, JSON.stringify(c));
  }
  assert.deepEqual(problems, []);
});
