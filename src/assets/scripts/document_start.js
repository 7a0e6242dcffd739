// Runs at document start in every main-frame document, directly after the
// XHR-hook library (global `ah`). The build fills in @LORVANE_CDN_DOMAIN@ and
// @LORVANE_BRIDGE_MESSAGE_PART_CHARS@.
//
// Everything lives in closures: the page's world gains only the bridge object
// `lorvaneBridge` and the global functions the native side calls by name.

// The page bridge. The native side registers its handlers as script message
// handlers with reply; postMessage answers with a promise of the handler's
// reply. callHandler(name, ...args) sends the argument list as its JSON text,
// so properties whose value is undefined disappear on the way.
//
// The client's engine hands each message and each reply to the client's
// main loop whole, which a message of tens of megabytes (a large map in a
// response report) would hold up for seconds. So a text longer than
// PART_CHARS goes in parts, {transfer, index, count, text}, one message each
// and in order; the reply to the last part is the reply to the whole. A long
// reply comes the same way: its first part, after which the parts that
// follow are asked for with {transfer, index}. The reply to a message in
// parts may come after the replies to shorter messages sent later.
//
// Every message goes as {lorvaneDocument, message}: the stamp the client's
// web-process extension gave this document (window.lorvaneDocument), by
// which the client knows which document posted it, and the message itself.
//
// The engine creates window.webkit only once a handler is registered, which
// may happen after this script ran, so handlers are looked up at each call;
// a call to a handler that is not registered fails.
(function () {
  'use strict';
  if (window.lorvaneBridge) return;

  // kBridgeMessagePartChars of src/platform/size_budgets.h, which says why.
  var PART_CHARS = @LORVANE_BRIDGE_MESSAGE_PART_CHARS@;
  // Transfer numbers of this document: a random start, so that they do not
  // meet the numbers of an earlier document of the same view.
  var nextTransfer = Math.floor(Math.random() * 1e9) * 1e6;

  function post(handler, message) {
    return handler.postMessage({ lorvaneDocument: window.lorvaneDocument, message: message });
  }

  function isPart(value) {
    return (
      value !== null &&
      typeof value === 'object' &&
      typeof value.transfer === 'number' &&
      typeof value.index === 'number' &&
      typeof value.count === 'number' &&
      typeof value.text === 'string'
    );
  }

  // Where the parts of a long text end: at most PART_CHARS apart, never
  // between the two halves of a surrogate pair (each part becomes UTF-8 on
  // its own).
  function partEnds(text) {
    var ends = [];
    var start = 0;
    while (start < text.length) {
      var end = Math.min(text.length, start + PART_CHARS);
      var last = text.charCodeAt(end - 1);
      if (end < text.length && last >= 0xd800 && last <= 0xdbff) end--;
      ends.push(end);
      start = end;
    }
    return ends;
  }

  // The bytes of UTF-8 the client makes of a text, at most: an unpaired
  // surrogate (never in a JSON text, which escapes it) is counted as the
  // three bytes of U+FFFD. The client holds room for a long text by this;
  // without it, for the most its parts could be (three times as much for a
  // text of ASCII, so fewer texts move at once).
  function utf8Bytes(text) {
    if (!/[^\x00-\x7f]/.test(text)) return text.length;
    var bytes = 0;
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      if (c < 0x80) bytes += 1;
      else if (c < 0x800) bytes += 2;
      else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
        bytes += 4;
        i++;
      } else bytes += 3;
    }
    return bytes;
  }

  async function send(handler, text) {
    if (text.length <= PART_CHARS) return post(handler, text);
    var transfer = ++nextTransfer;
    var ends = partEnds(text);
    var reply = await post(handler, {
      transfer: transfer,
      index: 0,
      count: ends.length,
      bytes: utf8Bytes(text),
      text: text.slice(0, ends[0]),
    });
    for (var i = 1; i < ends.length; i++) {
      reply = await post(handler, { transfer: transfer, index: i, count: ends.length, text: text.slice(ends[i - 1], ends[i]) });
    }
    return reply;
  }

  async function receive(handler, reply) {
    if (!isPart(reply)) return reply;
    var pieces = [reply.text];
    for (var i = 1; i < reply.count; i++) {
      var part = await post(handler, { transfer: reply.transfer, index: i });
      if (!isPart(part) || part.index !== i) throw new Error('The reply broke off before part ' + i);
      pieces.push(part.text);
    }
    return JSON.parse(pieces.join(''));
  }

  function callHandler(name) {
    var args = Array.prototype.slice.call(arguments, 1);
    return new Promise(function (resolve) {
      var handlers = window.webkit && window.webkit.messageHandlers;
      var handler = handlers && handlers[name];
      if (!handler) throw new Error('No bridge handler named ' + name);
      resolve(
        send(handler, JSON.stringify(args)).then(function (reply) {
          return receive(handler, reply);
        })
      );
    });
  }

  Object.defineProperty(window, 'lorvaneBridge', {
    value: Object.freeze({ callHandler: callHandler }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();

(function () {
  'use strict';
  console.log('#### UserScript AT_DOCUMENT_START ####');

  // Requests to this domain (followed by "/", anywhere after the start of the
  // address) are handed to the native side.
  var CDN_DOMAIN = '@LORVANE_CDN_DOMAIN@';
  var FETCH_DEFAULT_TIMEOUT_MS = 3000;
  // Exports above this size go to the client in pieces of the size below
  // (their Base64 text stays far from the bound of one bridge message).
  var DOWNLOAD_IN_PIECES_ABOVE = 32 * 1024 * 1024;
  var DOWNLOAD_PIECE_BYTES = 4 * 1024 * 1024;
  var DEFAULT_MICROPHONE_MESSAGE = 'You need to allow microphone permission to use this feature.';

  function bridge() {
    return window.lorvaneBridge;
  }

  // The timers of the export's retries and of the print entry's looks,
  // taken once, when this script is injected and before any script of the
  // page runs: a page that replaces window.setTimeout later changes neither.
  // A test gives a clock of its own in their place (window.lorvanePageClock,
  // defined by a script injected before this one) and moves its time itself.
  var timers = window.lorvanePageClock || {
    setTimeout: window.setTimeout.bind(window),
    setInterval: window.setInterval.bind(window),
    clearInterval: window.clearInterval.bind(window),
  };

  function sleep(ms) {
    return new Promise(function (resolve) {
      timers.setTimeout(resolve, ms);
    });
  }

  // A reply body goes to the page as text: objects (and arrays) as JSON text,
  // texts unchanged.
  function bodyText(value) {
    return value !== null && typeof value === 'object' ? JSON.stringify(value) : value;
  }

  function hasValue(value) {
    return value !== undefined && value !== null;
  }

  // Entries of a Map, or the own enumerable properties of a plain object.
  // A Headers object has none of the latter and so yields nothing.
  function copyHeaders(source) {
    var headers = {};
    if (!source) return headers;
    if (source instanceof Map) {
      source.forEach(function (value, key) {
        headers[key] = value;
      });
    } else if (typeof source === 'object') {
      Object.keys(source).forEach(function (key) {
        headers[key] = source[key];
      });
    }
    return headers;
  }

  function readAsDataUrl(blob) {
    return new Promise(function (resolve, reject) {
      var reader = new FileReader();
      reader.onload = function () {
        resolve(reader.result);
      };
      reader.onerror = function () {
        reject(reader.error);
      };
      reader.readAsDataURL(blob);
    });
  }

  // Reads the blob at request.url and hands its bytes, in Base64, to the
  // native handler of the same name. Returns nothing at once: the engine
  // cannot hand a promise back to the native side that called it.
  function flutterDownloadBob(request) {
    deliverBlob(request).catch(function (error) {
      console.error('#### flutterDownloadBob error:', error);
    });
  }

  // The blob's data may not be ready at once, so every try (the first one
  // too) waits a second first.
  async function deliverBlob(request) {
    var response = null;
    for (var attempt = 0; attempt < 10; attempt++) {
      await sleep(1000);
      try {
        response = await fetch(request.url);
        break;
      } catch (error) {
        console.error('#### flutterDownloadBob error:', error);
      }
    }
    if (!response) {
      console.error('#### flutterDownloadBob response is null');
      return;
    }
    var blob = await response.blob();
    if (blob.size > DOWNLOAD_IN_PIECES_ABOVE) {
      await deliverInPieces(request, blob);
      return;
    }
    request.base64 = await base64Of(blob);
    bridge().callHandler('flutterDownloadBob', request);
  }

  // An export larger than one message may carry goes in pieces: the first
  // with the request (the client asks where to save it and answers with the
  // number of the download, or null when the person cancelled), then each
  // further piece, then the end. Only the disk bounds its size.
  async function deliverInPieces(request, blob) {
    var first = Object.assign({}, request, { base64: await base64Of(blob.slice(0, DOWNLOAD_PIECE_BYTES)), stream: true });
    var opened = await bridge().callHandler('flutterDownloadBob', first);
    if (!opened || typeof opened.stream !== 'number') return;
    for (var offset = DOWNLOAD_PIECE_BYTES; offset < blob.size; offset += DOWNLOAD_PIECE_BYTES) {
      var piece = await base64Of(blob.slice(offset, offset + DOWNLOAD_PIECE_BYTES));
      await bridge().callHandler('flutterDownloadBob', { stream: opened.stream, base64: piece });
    }
    await bridge().callHandler('flutterDownloadBob', { stream: opened.stream, done: true });
  }

  async function base64Of(blob) {
    var dataUrl = await readAsDataUrl(blob);
    return dataUrl.substring(dataUrl.indexOf(',') + 1);
  }

  function flutterCanInterceptRequest(method, url) {
    // Addresses may come as URL objects; the tests below are on their text.
    var address = String(url);
    var intercept =
      String(method).toUpperCase() === 'GET' &&
      !address.startsWith('blob:') &&
      address.indexOf(CDN_DOMAIN + '/') > 0;
    if (intercept) console.log('#### flutterCanInterceptRequest:', method, url);
    return intercept;
  }

  function flutterInterceptFetch() {
    if (typeof window === 'undefined' || !bridge()) return;
    var pageFetch = window.fetch;

    window.fetch = async function (input, init) {
      var initiator = 'fetch';
      var isRequest = input instanceof Request;
      var url = isRequest ? input.url : input;
      var method = (isRequest && input.method) || (init && init.method) || '';
      if (!flutterCanInterceptRequest(method, url)) {
        return pageFetch.apply(window, arguments);
      }

      var request = copyHeaders((isRequest && input.headers) || (init && init.headers));
      var reply = await bridge().callHandler('flutterInterceptRequest', {
        initiator: initiator,
        type: 'onRequest',
        method: method,
        url: url,
        headers: { request: request },
      });
      console.log('### flutterInterceptFetch callHandler', reply);

      // The timer outlives the request on purpose: once the body has been read
      // completely, aborting has no effect.
      var timeout = reply && reply.timeout ? reply.timeout : FETCH_DEFAULT_TIMEOUT_MS;
      var controller = new AbortController();
      setTimeout(function () {
        console.log('### flutterInterceptFetch: timeout');
        controller.abort('timeout: ' + timeout);
      }, timeout);

      var options = Object.assign({}, init, { signal: controller.signal });
      console.log('### flutterInterceptFetch', method, url, input, request, options);

      try {
        var response = await pageFetch.call(window, input, options);
        var body = await response.clone().json();
        var responseHeaders = {};
        response.headers.forEach(function (value, key) {
          responseHeaders[key] = value;
        });
        bridge()
          .callHandler('flutterInterceptRequest', {
            initiator: initiator,
            type: 'onResponse',
            method: method,
            url: url,
            headers: { request: request, response: responseHeaders },
            status: response.status,
            response: JSON.stringify(body),
          })
          .then(function (result) {
            console.log('### flutterInterceptFetch callHandler', result);
          })
          .catch(function (error) {
            console.error('### flutterInterceptFetch callHandler', error);
          });
        return response;
      } catch (error) {
        console.error('### flutterInterceptFetch', error);
        var answer = await bridge().callHandler('flutterInterceptRequest', {
          initiator: initiator,
          type: 'onError',
          method: method,
          url: url,
          headers: { request: request },
          message: error ? error.message : undefined,
        });
        console.log('### flutterInterceptFetch callHandler', answer);
        if (answer && hasValue(answer.response)) {
          return new Response(bodyText(answer.response), {
            status: answer.status || 200,
            headers: { 'content-type': answer.content_type || 'application/json' },
          });
        }
        throw error;
      }
    };
  }

  function flutterInterceptAjax() {
    if (typeof window === 'undefined' || !bridge() || typeof ah === 'undefined' || !ah) return;

    // One round trip to the native side for any of the three hooks. `passOn`
    // is what the request continues with when the reply changes nothing.
    function exchange(message, handler, config, response, passOn) {
      message.initiator = 'ajax';
      bridge()
        .callHandler('flutterInterceptRequest', message)
        .then(function (reply) {
          console.warn('#### flutterInterceptAjax callHandler result', reply);
          var answer = reply || {};
          if (message.type === 'onRequest' && answer.timeout) {
            config.xhr.timeout = answer.timeout;
            handler.next(passOn);
          } else if (hasValue(answer.response)) {
            response.config = config;
            response.response = bodyText(answer.response);
            if (answer.content_type && response.headers) {
              response.headers['content-type'] = answer.content_type;
            }
            response.status = answer.status || 200;
            handler.resolve(response);
          } else if (message.type === 'onError') {
            handler.reject(passOn);
          } else {
            handler.next(passOn);
          }
        })
        .catch(function (error) {
          console.error('### flutterInterceptAjax callHandler error:', error);
          handler.next(passOn);
        });
    }

    ah.proxy({
      onRequest: function (config, handler) {
        if (!flutterCanInterceptRequest(config.method, config.url)) return handler.next(config);
        console.warn('#### flutterInterceptAjax onRequest', config);
        exchange(
          {
            type: 'onRequest',
            method: config.method,
            url: config.url,
            headers: { request: config.headers },
          },
          handler,
          config,
          {},
          config
        );
      },
      onError: function (error, handler) {
        var config = error.config;
        if (!flutterCanInterceptRequest(config.method, config.url)) return handler.next(error);
        console.warn('#### flutterInterceptAjax onError', error);
        exchange(
          {
            type: 'onError',
            method: config.method,
            url: config.url,
            headers: { request: config.headers },
            message: typeof error.type === 'string' && error.type ? error.type : 'error',
          },
          handler,
          config,
          {},
          error
        );
      },
      onResponse: function (response, handler) {
        var config = response.config;
        if (!flutterCanInterceptRequest(config.method, config.url)) return handler.next(response);
        console.warn('#### flutterInterceptAjax onResponse', response);
        exchange(
          {
            type: 'onResponse',
            method: config.method,
            url: config.url,
            headers: { request: config.headers, response: response.headers },
            status: response.status,
            response: response.response,
          },
          handler,
          config,
          response,
          response
        );
      },
    });
  }

  function flutterGetLocalStorages(keys) {
    var items = [];
    for (var i = 0; i < keys.length; i++) {
      var value = window.localStorage.getItem(keys[i]);
      if (value === null || value === 'null') value = '';
      items.push({ key: keys[i], value: String(value) });
    }
    return items;
  }

  function flutterSetLocalStorages(args) {
    var keys = [];
    for (var i = 0; i < args.items.length; i++) {
      var item = args.items[i];
      window.localStorage.setItem(item.key, item.value);
      keys.push(item.key);
    }
    if (args.echo === true) return flutterGetLocalStorages(keys);
  }

  function flutterMicrophonePermissionDeniedNotification(args) {
    window.dispatchEvent(new Event('onWebViewMicrophonePermissionDenied'));
    var message = args && args.message ? args.message : DEFAULT_MICROPHONE_MESSAGE;
    window.alert(message);
    if (bridge()) bridge().callHandler('flutterOpenPrivacyAndSecurity', { type: 'Privacy_Microphone' });
  }

  // The web application's file menu offers printing, which the desktop
  // client cannot do; its entry is the fourth of exactly four.
  function flutterRemovePrintButton() {
    var looks = 0;
    var timer = timers.setInterval(function () {
      looks++;
      var entries = document.querySelectorAll('.menus .menus-list .menuItem.file li');
      if (entries.length === 4) {
        entries[3].remove();
        timers.clearInterval(timer);
      } else if (looks >= 20) {
        timers.clearInterval(timer);
      }
    }, 500);
  }

  window.flutterDownloadBob = flutterDownloadBob;
  window.flutterCanInterceptRequest = flutterCanInterceptRequest;
  window.flutterInterceptFetch = flutterInterceptFetch;
  window.flutterInterceptAjax = flutterInterceptAjax;
  window.flutterSetLocalStorages = flutterSetLocalStorages;
  window.flutterGetLocalStorages = flutterGetLocalStorages;
  window.flutterMicrophonePermissionDeniedNotification = flutterMicrophonePermissionDeniedNotification;
  window.flutterRemovePrintButton = flutterRemovePrintButton;

  var hostname = '';
  try {
    hostname = window.location.hostname;
  } catch (error) {
    hostname = '';
  }
  if (hostname.indexOf('lorvane') !== -1) {
    try {
      flutterInterceptAjax();
      flutterInterceptFetch();
      flutterRemovePrintButton();
    } catch (error) {
      // A page that breaks one of them keeps working without the rest.
    }
  }
})();
