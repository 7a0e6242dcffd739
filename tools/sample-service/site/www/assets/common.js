// Shared by the pages of the sample web application: where the other hosts
// are, an activity list that shows what each action did (for a person and
// for tests, which read window.sampleResults), and the menus.
'use strict';

(function () {
  const site = window.LORVANE_SITE || {};
  window.sampleResults = window.sampleResults || {};

  function record(name, outcome) {
    window.sampleResults[name] = outcome;
    const list = document.getElementById('activity-log');
    if (!list) return;
    const item = document.createElement('li');
    item.dataset.action = name;
    item.className = outcome.ok ? 'ok' : 'bad';
    const detail = outcome.ok ? (outcome.detail || 'done') : (outcome.error || 'failed');
    item.textContent = new Date().toLocaleTimeString() + '  ' + name + ': ' + detail;
    list.prepend(item);
  }

  // XMLHttpRequest as a promise of {status, body}.
  function xhr(url, responseType) {
    return new Promise((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open('GET', url);
      request.responseType = responseType || '';
      request.onload = () => resolve({ status: request.status, body: request.response });
      request.onerror = () => reject(new Error('network error'));
      request.ontimeout = () => reject(new Error('timeout'));
      request.onabort = () => reject(new Error('abort'));
      request.send();
    });
  }

  // JSON that may arrive parsed or as text (a cached answer is text).
  function asJson(body) {
    return typeof body === 'string' ? JSON.parse(body) : body;
  }

  function runMenuCommand(command) {
    if (command === 'print') {
      window.print();
      return;
    }
    record('menu ' + command, { ok: true, detail: 'chosen' });
  }

  // The web application's own XHR helper script, served by the CDN.
  function loadAppScripts() {
    if (!site.cdn) return;
    const script = document.createElement('script');
    script.src = site.cdn + '/static/js/ajaxhook.ade23bc2.js?v=3.0.3';
    script.onload = () => { window.sampleResults.appAjaxHookLoaded = true; };
    script.onerror = () => { window.sampleResults.appAjaxHookLoaded = false; };
    document.head.appendChild(script);
  }

  async function useMicrophone() {
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
      record('microphone', { ok: false, error: 'media devices are not available on this page' });
      return;
    }
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      const tracks = stream.getAudioTracks();
      record('microphone', { ok: true, detail: tracks.length + ' audio track(s)' });
      tracks.forEach((track) => track.stop());
    } catch (error) {
      // Failures are reported to the console in lower case; the desktop
      // client recognises a refused microphone by that text.
      console.error(('microphone: ' + error.name + ': ' + error.message).toLowerCase());
      record('microphone', { ok: false, error: error.name + ': ' + error.message });
    }
  }

  // The desktop client tells the page when the system refused the microphone.
  window.addEventListener('onWebViewMicrophonePermissionDenied', () => {
    window.sampleResults.microphoneDeniedEvent = true;
    const notice = document.getElementById('microphone-notice');
    if (notice) notice.hidden = false;
  });

  document.addEventListener('DOMContentLoaded', () => {
    document.querySelectorAll('.menus [data-command]').forEach((entry) => {
      entry.addEventListener('click', () => runMenuCommand(entry.dataset.command));
    });
  });

  window.Lorvane = { site, record, xhr, asJson, loadAppScripts, useMicrophone };
})();
