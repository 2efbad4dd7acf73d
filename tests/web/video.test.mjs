// What the page records of what it showed, in headless Chromium: a video (WebM)
// whose frames, each at its emulated time, decode to `intro --snapshot` of the
// same frames within the codec's loss, and a PNG of the frame shown equal to
// `intro --snapshot` of it. The downloads are the browser's own, into a folder
// of the test's; the video is decoded with the host build's record_frames
// (FFmpeg's decoders).
import assert from 'node:assert/strict';
import {execFile} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';

import * as h from './harness.mjs';

const recordFrames = path.resolve(
    process.env.INTRO_HOST_RECORD_FRAMES ||
    path.join(path.dirname(h.hostProgram), 'record_frames'));
const VgaFramePeriod = 800 * 449 / 25.175e3;  // ms: 800 dots a line, 449 lines

let server, chrome, page, problems, work, downloads;
before(async function() {
  work = h.tempDir();
  downloads = path.join(work, 'downloads');
  fs.mkdirSync(downloads);
  server = await h.serve(h.pageDir);
  ({chrome, page, problems} = await h.openWithDownloads(server, downloads));
  await h.waitForFrames(page, 20);
});
after(async function() {
  await chrome?.close();
  await server?.close();
  if (work) fs.rmSync(work, {recursive: true, force: true});
});

const downloaded = (pattern) => h.downloaded(downloads, pattern);

function run(program, args) {
  return new Promise(function(resolve, reject) {
    if (!fs.existsSync(program)) {
      reject(new Error(program + ' is missing: build the host preset first'));
      return;
    }
    execFile(program, args, {timeout: 60000, maxBuffer: 1 << 24}, function(error, stdout, stderr) {
      if (error)
        reject(new Error(program + ' ' + args.join(' ') + ': ' + stderr));
      else
        resolve(stdout);
    });
  });
}

// Snapshots of `frames` from `intro` replaying the page's keys so far.
async function snapshots(dir, frames) {
  const keys = await page.evaluate(() => window.intro.recordedKeys());
  fs.writeFileSync(path.join(dir, 'keys'), keys);
  await run(h.hostProgram, [
    '--display=none', '--keys=' + path.join(dir, 'keys'), '--frames=' + Math.max(...frames),
    ...frames.map((n) => '--snapshot=' + n + ':' + path.join(dir, 'frame' + n + '.png'))
  ]).catch((error) => {
    if (!/had not ended/.test(error.message)) throw error;  // the frame limit: exit 3
  });
  return Object.fromEntries(
      frames.map((n) => [n, h.readPng(path.join(dir, 'frame' + n + '.png'))]));
}

// `rgb` through 4:2:0 Y'CbCr (BT.601, limited range) and back, as a VP8 or VP9
// video holds it: what the format itself loses.
function through420(width, height, rgb) {
  const n = width * height, y = new Float64Array(n), cb = new Float64Array(n),
        cr = new Float64Array(n);
  for (let i = 0; i < n; ++i) {
    const r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    y[i] = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
    cb[i] = 128 + (-37.797 * r - 74.203 * g + 112 * b) / 255;
    cr[i] = 128 + (112 * r - 93.786 * g - 18.214 * b) / 255;
  }
  const out = Buffer.alloc(n * 3);
  const clamp = (v) => Math.max(0, Math.min(255, Math.round(v)));
  for (let top = 0; top < height; top += 2) {
    for (let left = 0; left < width; left += 2) {
      const block = [0, 1, width, width + 1].map((d) => top * width + left + d);
      const u = Math.round(block.reduce((a, i) => a + cb[i], 0) / 4) - 128;
      const v = Math.round(block.reduce((a, i) => a + cr[i], 0) / 4) - 128;
      for (const i of block) {
        const l = 1.164 * (Math.round(y[i]) - 16);
        out[3 * i] = clamp(l + 1.596 * v);
        out[3 * i + 1] = clamp(l - 0.392 * u - 0.813 * v);
        out[3 * i + 2] = clamp(l + 2.017 * u);
      }
    }
  }
  return out;
}

function psnr(a, b) {
  let sum = 0;
  for (let i = 0; i < a.length; ++i) sum += (a[i] - b[i]) ** 2;
  const mse = sum / a.length;
  return mse === 0 ? Infinity : 10 * Math.log10(255 * 255 / mse);
}

test(
    'a recorded video decodes, each frame at its emulated time and like `intro --snapshot` of it',
    {timeout: 90000}, async function() {
      const dir = path.join(work, 'video');
      fs.mkdirSync(dir);
      await page.keyboard.down('ArrowRight');
      await h.sleep(300);
      await page.keyboard.down('Control');  // Ctrl+F6 starts it
      await page.keyboard.press('F6');
      await page.keyboard.up('Control');
      await h.waitFor(page, () => /Recording/.test(document.getElementById('status').textContent));
      await h.sleep(800);
      await page.keyboard.up('ArrowRight');
      await h.sleep(700);
      await page.click('#video');  // and the control stops it
      const file = await downloaded(/^intro-frames-\d+-\d+\.webm$/);
      const [first, last] = path.basename(file).match(/\d+/g).map(Number);
      assert.ok(last - first > 50, 'frames ' + first + ' to ' + last);

      const out = await run(recordFrames, [file, dir]);
      const [header, ...lines] = out.trim().split('\n');
      assert.match(header, /^vp[89] .* 640x400, time base 1\/1000/, header);
      const times = lines.filter((l) => l.startsWith('frame ')).map((l) => Number(l.split(' ')[3]));
      assert.ok(times.length > 60, times.length + ' frames');
      // Each at its emulated time: whole frame periods after the first, in order.
      const numbers = times.map((t) => first + Math.round(t / VgaFramePeriod));
      times.forEach(function(t, i) {
        assert.ok(
            Math.abs(t - (numbers[i] - first) * VgaFramePeriod) <= 0.5 + 1e-9,
            'frame ' + (i + 1) + ' at ' + t + ' ms');
        if (i > 0) assert.ok(numbers[i] > numbers[i - 1], 'in order');
      });
      const picked =
          [0, Math.floor(times.length / 3), Math.floor(times.length * 2 / 3), times.length - 1];
      const expected =
          await snapshots(dir, picked.flatMap((i) => [numbers[i] - 1, numbers[i], numbers[i] + 1]));
      for (const i of picked) {
        const n = numbers[i];
        const decoded =
            h.readPng(path.join(dir, 'frame-' + String(i + 1).padStart(5, '0') + '.png'));
        assert.deepEqual([decoded.width, decoded.height], [expected[n].width, expected[n].height]);
        // Within the codec's loss: a few dB below what 4:2:0 alone leaves.
        const quality = psnr(decoded.rgb, expected[n].rgb);
        const bound =
            psnr(through420(decoded.width, decoded.height, expected[n].rgb), expected[n].rgb);
        assert.ok(
            quality > bound - 4,
            'frame ' + n + ': ' + quality.toFixed(1) + ' dB (4:2:0 alone ' + bound.toFixed(1) +
                ' dB)');
        // Where the picture moved, a neighbour's snapshot is further off: it is the
        // right frame.
        for (const other of [n - 1, n + 1]) {
          if (expected[other].rgb.equals(expected[n].rgb)) continue;
          const off = psnr(decoded.rgb, expected[other].rgb);
          assert.ok(
              off < quality - 1,
              'frame ' + n + ' is closer to ' + other + ': ' + off.toFixed(1) + ' against ' +
                  quality.toFixed(1) + ' dB');
        }
      }
      assert.deepEqual(problems, []);
    });

test(
    'Ctrl+F5 and the control save the frame shown as `intro --snapshot` writes it',
    {timeout: 60000}, async function() {
      const dir = path.join(work, 'png');
      fs.mkdirSync(dir);
      await page.focus('#picture');
      await h.pause(page);
      await page.keyboard.down('Control');
      await page.keyboard.press('F5');
      await page.keyboard.up('Control');
      const file = await downloaded(/^intro-frame-\d+\.png$/);
      const frame = Number(path.basename(file).match(/\d+/)[0]);
      const saved = h.readPng(file);
      const expected = (await snapshots(dir, [frame]))[frame];
      assert.deepEqual([saved.width, saved.height], [expected.width, expected.height]);
      assert.ok(saved.rgb.equals(expected.rgb), 'frame ' + frame + ' as intro draws it');
      fs.rmSync(file);
      await page.click('#png');
      assert.equal(await downloaded(/^intro-frame-\d+\.png$/), file, 'the control: the same frame');
      assert.deepEqual(problems, []);
    });
