// The map viewer of the web application: opens a map inside the page (its
// address changes, the document stays) and loads its content from the CDN.
'use strict';

(function () {
  const { site, record, authHeaders } = window.Lorvane;

  async function show(id) {
    const view = document.getElementById('map-view');
    const title = document.getElementById('map-title');
    const topics = document.getElementById('map-topics');
    const status = document.getElementById('map-status');
    view.hidden = false;
    title.textContent = '';
    topics.replaceChildren();
    status.textContent = 'Opening the map…';
    try {
      const response = await fetch(site.cdn + '/content/maps/' + id + '.json', { method: 'GET', headers: authHeaders() });
      if (!response.ok) throw new Error('status ' + response.status);
      const map = await response.json();
      title.textContent = map.title;
      for (const topic of map.topics) {
        const item = document.createElement('li');
        item.textContent = topic;
        topics.append(item);
      }
      status.textContent = '';
      record('map', { ok: true, id, title: map.title, topics: map.topics.length });
    } catch (error) {
      title.textContent = 'This map could not be opened';
      status.textContent = 'Check your connection and try again.';
      record('map', { ok: false, id, error: String(error) });
    }
  }

  function open(id) {
    history.pushState({ map: id }, '', '/app/maps/' + id);
    return show(id);
  }

  window.addEventListener('popstate', () => {
    const route = location.pathname.match(/^\/app\/maps\/([A-Za-z0-9]+)$/);
    if (route) show(route[1]);
    else document.getElementById('map-view').hidden = true;
  });

  window.LorvaneMaps = { open, show };
})();
