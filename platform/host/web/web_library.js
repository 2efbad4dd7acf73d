// The module's imports from the page (see web_main.cpp). Each goes to a hook the
// page gives the module when it makes the instance (page.js).
mergeInto(LibraryManager.library, {
  // Asyncify: the run is put aside here; the page calls Module.introWake.wakeUp
  // from its animation callback once performance.now() has passed `when`.
  intro_js_sleep_until: function(when) {
    return Asyncify.handleSleep(function(wakeUp) {
      Module['introWake'] = {when: when, wakeUp: wakeUp};
    });
  },
  // A paused run: woken at the next animation callback, to look again.
  intro_js_hold: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      Module['introWake'] = {when: 0, wakeUp: wakeUp};
    });
  },
  intro_js_source: function(rgba, width, height, first, last) {
    Module['introSource'](
        new Uint8ClampedArray(HEAPU8.buffer, rgba, width * (last - first) * 4), width, height,
        first, last);
  },
  intro_js_view: function(x, y, width, height, frame, time) {
    Module['introView'](x, y, width, height, frame, time);
  },
  intro_js_snapshot: function(frame) {
    Module['introSnapshot'](frame);
  },
  intro_js_trace: function(line) {
    Module['introTrace'](UTF8ToString(line));
  },
  intro_js_console: function(line) {
    Module['introConsole'](UTF8ToString(line));
  },
  intro_js_key: function(action) {
    Module['introKey'](UTF8ToString(action));
  },
  intro_js_hotkey: function(hotkey) {
    Module['introHotkey'](hotkey);
  },
  intro_js_ended: function(outcome, code, message, frame) {
    Module['introEnded'](UTF8ToString(outcome), code, UTF8ToString(message), frame);
  },
});
