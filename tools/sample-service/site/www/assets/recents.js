// The home page: content from the CDN by each of the ways the web
// application asks for it, and the actions that the desktop client handles.
'use strict';

(function () {
  const { site, record, xhr, asJson, authHeaders } = window.Lorvane;
  const cdn = (path) => site.cdn + path;

  function formatDate(text) {
    const date = new Date(text);
    return isNaN(date) ? '' : date.toLocaleDateString('en-GB', { day: 'numeric', month: 'short', year: 'numeric' });
  }

  function showRecents(data) {
    const list = document.getElementById('recent-list');
    list.replaceChildren();
    for (const file of data.items) {
      const item = document.createElement('li');
      item.dataset.id = file.id;
      const icon = document.createElement('span');
      icon.className = 'file-icon ' + file.kind;
      icon.textContent = file.kind === 'doc' ? 'D' : 'M';
      const main = document.createElement('div');
      main.className = 'file-main';
      const title = document.createElement('a');
      title.className = 'file-title';
      title.href = '/app/docs/' + file.id;
      title.textContent = file.title;
      const meta = document.createElement('div');
      meta.className = 'file-meta';
      meta.textContent = file.owner + ' · edited ' + formatDate(file.updatedAt);
      main.append(title, meta);
      // Two query parameters: the analysis opens in its own window.
      const analyse = document.createElement('a');
      analyse.className = 'button small analyse-link';
      analyse.href = '/app/docs/' + file.id + '?gfAiType=analysis&from=recents';
      analyse.textContent = 'Analyse';
      item.append(icon, main, analyse);
      if (file.kind === 'mindmap') {
        // A map opens inside this page, as the web application's router does.
        const open = document.createElement('a');
        open.className = 'button small map-link';
        open.dataset.id = file.id;
        open.href = '/app/maps/' + file.id;
        open.textContent = 'Open map';
        open.addEventListener('click', (event) => {
          event.preventDefault();
          if (window.LorvaneMaps) window.LorvaneMaps.open(file.id);
        });
        item.append(open);
      }
      list.append(item);
    }
  }

  function showTemplates(data) {
    const list = document.getElementById('template-list');
    list.replaceChildren();
    for (const template of data.items) {
      const card = document.createElement('div');
      card.className = 'template';
      card.dataset.id = template.id;
      card.style.background = template.color;
      card.textContent = template.title;
      list.append(card);
    }
  }

  // fetch with an explicit method: the desktop client sees this request.
  async function loadRecents() {
    try {
      const response = await fetch(cdn('/content/recents.json'), { method: 'GET', headers: authHeaders() });
      const data = await response.json();
      showRecents(data);
      record('recents', { ok: true, detail: data.items.length + ' files (fetch, method GET)', count: data.items.length });
    } catch (error) {
      document.getElementById('recent-list').innerHTML = '<li class="muted">Your files could not be loaded.</li>';
      record('recents', { ok: false, error: String(error) });
    }
  }

  // fetch with a Request object.
  async function loadTemplates() {
    try {
      const response = await fetch(new Request(cdn('/content/templates.json')));
      const data = await response.json();
      showTemplates(data);
      record('templates', { ok: true, detail: data.items.length + ' templates (fetch, Request object)', count: data.items.length });
    } catch (error) {
      document.getElementById('template-list').textContent = 'Templates could not be loaded.';
      record('templates', { ok: false, error: String(error) });
    }
  }

  // fetch of a plain address without options.
  async function loadAnnouncement() {
    const banner = document.getElementById('announcement');
    try {
      const response = await fetch(cdn('/content/announcement.json'));
      const data = await response.json();
      banner.textContent = data.text;
      banner.hidden = false;
      record('announcement', { ok: true, detail: 'fetch without options' });
    } catch (error) {
      banner.hidden = true;
      record('announcement', { ok: false, error: String(error) });
    }
  }

  // XMLHttpRequest with a JSON response type.
  async function loadTip() {
    try {
      const { status, body } = await xhr(cdn('/content/tips.json'), 'json');
      const data = asJson(body);
      document.getElementById('tip').textContent = data.tip;
      record('tip', { ok: true, detail: 'XHR json, status ' + status, status });
    } catch (error) {
      document.getElementById('tip').textContent = 'No tip today.';
      record('tip', { ok: false, error: String(error) });
    }
  }

  // XMLHttpRequest of a text file.
  async function loadReleaseNotes() {
    const target = document.getElementById('release-notes');
    try {
      const { status, body } = await xhr(cdn('/content/release-notes.txt?v=1.0.0'), 'text');
      target.textContent = body;
      record('releaseNotes', { ok: true, detail: 'XHR text, status ' + status, status, text: body });
    } catch (error) {
      target.textContent = 'Release notes are not available.';
      record('releaseNotes', { ok: false, error: String(error) });
    }
  }

  // A text body through fetch: not JSON, so the desktop client treats it as failed.
  async function loadTextByFetch() {
    try {
      const response = await fetch(cdn('/content/release-notes.txt?v=1.0.0'), { method: 'GET', headers: authHeaders() });
      const text = await response.text();
      record('textByFetch', { ok: true, detail: 'status ' + response.status + ', ' + text.length + ' characters', status: response.status, text });
    } catch (error) {
      record('textByFetch', { ok: false, error: String(error) });
    }
  }

  // Content that arrives after the desktop client's time-out.
  async function loadSlowContent() {
    const started = Date.now();
    try {
      const response = await fetch(cdn('/content/slow.json?delay=12000'), { method: 'GET', headers: authHeaders() });
      const data = await response.json();
      record('slowContent', { ok: true, detail: data.message + ' (' + (Date.now() - started) + ' ms)', body: data });
    } catch (error) {
      record('slowContent', { ok: false, error: String(error) + ' after ' + (Date.now() - started) + ' ms' });
    }
  }

  async function loadSlowContentByXhr() {
    const started = Date.now();
    try {
      const { status, body } = await xhr(cdn('/content/slow.json?delay=12000&via=xhr'), 'json');
      record('slowContentXhr', { ok: true, detail: 'status ' + status + ' (' + (Date.now() - started) + ' ms)', status, body: asJson(body) });
    } catch (error) {
      record('slowContentXhr', { ok: false, error: String(error) + ' after ' + (Date.now() - started) + ' ms' });
    }
  }

  // A large map (about 24 MB of JSON, made by the CDN) by each of the ways
  // the client hands content to its cache. What the page saw is kept as a
  // digest of the map's content with its keys in a fixed order, so that a
  // map read back from the cache (re-serialised, or with keys sorted) is
  // recognised as the same map.
  const LARGE_MAP_BYTES = 24 * 1024 * 1024;

  // FNV-1a over the UTF-16 code units of the map's JSON text with its keys
  // sorted, as eight hex digits. The text is walked, never made: a map of
  // 24 MB would otherwise be copied into strings many times over, which took
  // the page several times longer than reading the map itself.
  function digestOf(map) {
    let hash = 0x811c9dc5;
    const feed = (text) => {
      for (let i = 0; i < text.length; i++) {
        hash ^= text.charCodeAt(i);
        hash = Math.imul(hash, 0x01000193) >>> 0;
      }
    };
    const walk = (value) => {
      if (Array.isArray(value)) {
        feed('[');
        value.forEach((item, i) => {
          if (i > 0) feed(',');
          walk(item);
        });
        feed(']');
      } else if (value !== null && typeof value === 'object') {
        feed('{');
        Object.keys(value)
          .sort()
          .forEach((key, i) => {
            if (i > 0) feed(',');
            feed(JSON.stringify(key) + ':');
            walk(value[key]);
          });
        feed('}');
      } else {
        feed(JSON.stringify(value));
      }
    };
    walk(map);
    return hash.toString(16).padStart(8, '0');
  }

  function countTopics(topic) {
    return 1 + topic.children.reduce((sum, child) => sum + countTopics(child), 0);
  }

  // via: 'fetch', 'xhr' (text) or 'xhr-json'.
  async function loadLargeMap(via, bytes) {
    const name = { fetch: 'largeMap', xhr: 'largeMapXhr', 'xhr-json': 'largeMapXhrJson' }[via];
    const url = cdn('/generated/large-map.json?bytes=' + (bytes || LARGE_MAP_BYTES));
    const started = Date.now();
    try {
      let map;
      if (via === 'fetch') {
        const response = await fetch(url, { method: 'GET', headers: authHeaders() });
        map = await response.json();
      } else {
        const { body } = await xhr(url, via === 'xhr-json' ? 'json' : 'text');
        map = asJson(body);
      }
      const outcome = { ok: true, topics: countTopics(map.root), digest: digestOf(map), ms: Date.now() - started };
      outcome.detail = outcome.topics + ' topics by ' + via + ' in ' + outcome.ms + ' ms';
      record(name, outcome);
      return outcome;
    } catch (error) {
      const outcome = { ok: false, error: String(error) + ' after ' + (Date.now() - started) + ' ms' };
      record(name, outcome);
      return outcome;
    }
  }
  window.sampleLoadLargeMap = loadLargeMap;

  // A small drawing of a mind map, for the image exports.
  function drawMap() {
    const canvas = document.createElement('canvas');
    canvas.width = 480;
    canvas.height = 240;
    const context = canvas.getContext('2d');
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.strokeStyle = '#9aa5c4';
    context.lineWidth = 2;
    const children = [[360, 50, 'Goals'], [360, 120, 'Milestones'], [360, 190, 'Risks']];
    for (const [x, y] of children) {
      context.beginPath();
      context.moveTo(180, 120);
      context.lineTo(x - 50, y);
      context.stroke();
    }
    context.fillStyle = '#4f6bed';
    context.fillRect(70, 100, 140, 40);
    context.fillStyle = '#ffffff';
    context.font = 'bold 16px sans-serif';
    context.fillText('Product roadmap', 78, 126);
    context.font = '14px sans-serif';
    for (const [x, y, label] of children) {
      context.fillStyle = '#eef1fd';
      context.fillRect(x - 50, y - 16, 110, 32);
      context.fillStyle = '#1f2430';
      context.fillText(label, x - 40, y + 5);
    }
    return canvas;
  }

  const mapSvg =
    '<svg xmlns="http://www.w3.org/2000/svg" width="320" height="120" viewBox="0 0 320 120">' +
    '<rect width="320" height="120" fill="#ffffff"/>' +
    '<line x1="110" y1="60" x2="200" y2="30" stroke="#9aa5c4" stroke-width="2"/>' +
    '<line x1="110" y1="60" x2="200" y2="90" stroke="#9aa5c4" stroke-width="2"/>' +
    '<rect x="10" y="40" width="110" height="40" rx="6" fill="#4f6bed"/>' +
    '<text x="22" y="65" font-family="sans-serif" font-size="14" fill="#ffffff">Roadmap &amp; plan</text>' +
    '<text x="205" y="35" font-family="sans-serif" font-size="13">Goals</text>' +
    '<text x="205" y="95" font-family="sans-serif" font-size="13">Risks</text>' +
    '</svg>';

  // Blob exports navigate to the blob, which the desktop client saves.
  function openBlob(blob, name) {
    const address = URL.createObjectURL(blob);
    record(name, { ok: true, detail: blob.type + ', ' + blob.size + ' bytes', address, size: blob.size });
    // The client reads the blob back a little later; keep it for a while.
    setTimeout(() => URL.revokeObjectURL(address), 60000);
    window.location.href = address;
  }

  // Data-address exports are downloads of the address.
  function downloadAddress(address, fileName, name) {
    const link = document.createElement('a');
    link.href = address;
    link.download = fileName;
    document.body.append(link);
    link.click();
    link.remove();
    record(name, { ok: true, detail: fileName, address });
  }

  function openWindow(address, name) {
    const opened = window.open(address);
    record(name, { ok: true, detail: opened ? 'window opened' : 'no window', opened: Boolean(opened) });
  }

  const actions = {
    'reload-content': loadAll,
    'slow-content': loadSlowContent,
    'slow-content-xhr': loadSlowContentByXhr,
    'text-by-fetch': loadTextByFetch,
    'large-map': () => loadLargeMap('fetch'),
    'large-map-xhr': () => loadLargeMap('xhr'),
    'large-map-xhr-json': () => loadLargeMap('xhr-json'),
    'export-image-blob': () => drawMap().toBlob((blob) => openBlob(blob, 'exportImageBlob'), 'image/png'),
    'export-outline-blob': () =>
      openBlob(new Blob(['Product roadmap\n  Goals\n  Milestones\n  Risks\n'], { type: 'text/plain' }), 'exportOutlineBlob'),
    'export-png-data': () => downloadAddress(drawMap().toDataURL('image/png'), 'Product roadmap.png', 'exportPngData'),
    'export-svg-data': () =>
      downloadAddress('data:image/svg+xml,' + encodeURIComponent(mapSvg), 'Product roadmap.svg', 'exportSvgData'),
    // A real address opens a window; a blank or empty one opens nothing in the desktop client.
    'open-help-window': () => openWindow(site.web + '/app/help', 'openHelpWindow'),
    'open-blank-window': () => openWindow('about:blank', 'openBlankWindow'),
    'open-empty-window': () => openWindow('', 'openEmptyWindow'),
    microphone: () => window.Lorvane.useMicrophone(),
    notify: () => window.Lorvane.notify('Plans for the week', 'Ada shared a mind map with you'),
  };

  function loadAll() {
    return Promise.all([loadRecents(), loadTemplates(), loadAnnouncement(), loadTip(), loadReleaseNotes()]);
  }

  document.querySelectorAll('[data-action]').forEach((button) => {
    button.addEventListener('click', () => actions[button.dataset.action]());
  });
  document.getElementById('community-link').href = site.community;
  window.Lorvane.loadAppScripts();
  // The map viewer: the web application's own code, from the CDN under a
  // name that changes with its content. This page's address may be a map's.
  const viewer = document.createElement('script');
  viewer.src = site.cdn + '/static/js/maps.5e1c07aa.js';
  viewer.onload = () => {
    window.sampleResults.mapViewerLoaded = true;
    const route = location.pathname.match(/^\/app\/maps\/([A-Za-z0-9]+)$/);
    if (route) window.LorvaneMaps.show(route[1]);
  };
  viewer.onerror = () => { window.sampleResults.mapViewerLoaded = false; };
  document.head.appendChild(viewer);
  loadAll().then(() => { window.sampleResults.contentLoaded = true; });
})();
