// A clock of the page for the page script's own timers, whose time moves
// only when the test moves it: a test of a retry a second apart, or of a
// look every half second for ten seconds, waits no real second for them.
//
// kPageClockScript goes before the client's document-start script (see
// WebViewHarness::Options::pageClock). It defines window.lorvanePageClock,
// which the document-start script takes its timers from when it finds it at
// injection; a page's own script may start timers on it too, to be moved in
// the same time. The clock of each document starts at zero.
#pragma once

#include <string_view>

namespace lorvane::test {

// window.lorvanePageClock: setTimeout, clearTimeout, setInterval and
// clearInterval as the window's, plus
//   advance(ms): a promise; moves the time on by `ms`. Each timer that falls
//     due meanwhile fires at its own time, earliest first (in the order they
//     were started when due together); after each, the page runs what is
//     ready (its promise jobs and one task of its real loop) before the next
//     one is looked for, so a timer started on the way fires too when it
//     falls due.
//   pending(): how many timers are started and neither fired (one-shot) nor
//     cleared.
inline constexpr std::string_view kPageClockScript = R"js(
(function () {
  'use strict';
  var realSetTimeout = window.setTimeout.bind(window);
  var now = 0;
  var started = 0;
  var timers = new Map();

  function start(fire, ms, args, every) {
    var id = ++started;
    var delay = Math.max(0, Number(ms) || 0);
    timers.set(id, { due: now + delay, order: id, every: every ? Math.max(1, delay) : 0, fire: fire, args: args });
    return id;
  }

  function clear(id) {
    timers.delete(id);
  }

  function nextDue(until) {
    var next = null;
    timers.forEach(function (timer, id) {
      if (timer.due > until) return;
      if (!next || timer.due < next.timer.due || (timer.due === next.timer.due && timer.order < next.timer.order)) {
        next = { id: id, timer: timer };
      }
    });
    return next;
  }

  async function advance(ms) {
    var until = now + Math.max(0, Number(ms) || 0);
    for (var next = nextDue(until); next; next = nextDue(until)) {
      now = next.timer.due;
      if (next.timer.every) {
        next.timer.due = now + next.timer.every;
        next.timer.order = ++started;
      } else {
        timers.delete(next.id);
      }
      try {
        if (typeof next.timer.fire === 'function') next.timer.fire.apply(window, next.timer.args);
      } finally {
        await new Promise(function (resolve) {
          realSetTimeout(resolve, 0);
        });
      }
    }
    now = until;
  }

  Object.defineProperty(window, 'lorvanePageClock', {
    value: Object.freeze({
      setTimeout: function (fire, ms) {
        return start(fire, ms, Array.prototype.slice.call(arguments, 2), false);
      },
      setInterval: function (fire, ms) {
        return start(fire, ms, Array.prototype.slice.call(arguments, 2), true);
      },
      clearTimeout: clear,
      clearInterval: clear,
      advance: advance,
      pending: function () {
        return timers.size;
      },
    }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
)js";

}  // namespace lorvane::test
