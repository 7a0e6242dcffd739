// The web application's own XHR helper. The desktop client replaces this
// file with a stub of its own, so inside the client none of this runs.
(function () {
  window.lorvaneAppAjaxHook = { source: 'service', version: '3.0.3' };
  console.log('ajaxhook.ade23bc2.js from the service');
})();
