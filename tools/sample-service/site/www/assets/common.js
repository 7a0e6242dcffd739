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

  // The signed-in user, as the account pages (or the desktop client after a
  // sign-in with a provider) left it in localStorage: the API token as a JSON
  // text ("token,userId,..."), the user record as JSON.
  function session() {
    const raw = localStorage.getItem('passport_api_token');
    if (!raw) return null;
    let token = raw;
    try {
      token = String(JSON.parse(raw));
    } catch (error) {
      // A bare token is fine too.
    }
    let user = {};
    try {
      user = JSON.parse(localStorage.getItem('mindmap_user_info') || '{}') || {};
    } catch (error) {
      user = {};
    }
    return { token, user, userId: Number(token.split(',')[1]) || 0 };
  }

  // Content requests carry the user's token, so each user's content is their own.
  function authHeaders() {
    const current = session();
    return current ? { authorization: current.token } : {};
  }

  function signOut() {
    ['passport_api_token', 'mindmap_user_info', 'passport_user_info'].forEach((key) => localStorage.removeItem(key));
    location.reload();
  }

  function showSession() {
    const current = session();
    window.sampleResults.session = current ? { signedIn: true, userId: current.userId } : { signedIn: false };
    const link = document.getElementById('sign-in-link');
    if (!current || !link) return;
    const name = current.user.nickname || current.user.email || 'Signed in';
    const button = document.createElement('button');
    button.id = 'account';
    button.title = 'Sign out';
    button.textContent = name + ' · Sign out';
    button.addEventListener('click', signOut);
    link.replaceWith(button);
  }

  // XMLHttpRequest as a promise of {status, body}.
  function xhr(url, responseType) {
    return new Promise((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open('GET', url);
      for (const [name, value] of Object.entries(authHeaders())) request.setRequestHeader(name, value);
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

  // A reminder as the web application sends one: the permission first (the
  // desktop client grants it to the service's pages), then the notification,
  // whose click is recorded and closes it. Notifications that are still out
  // are kept by title, so that a test can close one as the page would.
  const openNotifications = new Map();
  async function notify(title, body) {
    if (!('Notification' in window)) {
      record('notification', { ok: false, error: 'notifications are not available' });
      return 'unavailable';
    }
    const permission = Notification.permission === 'granted' ? 'granted' : await Notification.requestPermission();
    if (permission !== 'granted') {
      record('notification', { ok: false, error: 'permission ' + permission });
      return permission;
    }
    const notification = new Notification(title, { body });
    openNotifications.set(title, notification);
    window.sampleResults.notificationClicks = window.sampleResults.notificationClicks || [];
    notification.onshow = () => record('notification', { ok: true, detail: 'shown: ' + title });
    notification.onclick = () => {
      window.sampleResults.notificationClicks.push(title);
      record('notification clicked', { ok: true, detail: title });
      notification.close();
    };
    notification.onclose = () => openNotifications.delete(title);
    return 'granted';
  }

  function closeNotification(title) {
    const notification = openNotifications.get(title);
    if (notification) notification.close();
    return !!notification;
  }

  // The desktop client tells the page when the system refused the microphone.
  window.addEventListener('onWebViewMicrophonePermissionDenied', () => {
    window.sampleResults.microphoneDeniedEvent = true;
    const notice = document.getElementById('microphone-notice');
    if (notice) notice.hidden = false;
  });

  document.addEventListener('DOMContentLoaded', () => {
    showSession();
    document.querySelectorAll('.menus [data-command]').forEach((entry) => {
      entry.addEventListener('click', () => runMenuCommand(entry.dataset.command));
    });
  });

  window.Lorvane = {
    site, record, xhr, asJson, session, authHeaders, loadAppScripts, useMicrophone, notify, closeNotification,
  };
})();
