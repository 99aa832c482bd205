// The private-world half of the bridge, injected into every frame. Page scripts cannot reach
// this world's globals, so the frame identity sent with each call (location.href,
// location.origin, self.origin) is this frame's own, whatever the page has done.
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.corvel;
  if (!handler) return;

  document.addEventListener('corvel:invoke-request', (event) => {
    if (typeof event.detail !== 'string') return;
    let request;
    try {
      request = JSON.parse(event.detail);
    } catch (_) {
      return;
    }
    const id = request.id;
    const answer = (response) => {
      document.dispatchEvent(new CustomEvent('corvel:invoke-response', {
        detail: JSON.stringify(Object.assign({ id }, response)),
      }));
    };
    const message = JSON.stringify({
      command: String(request.command),
      args: String(request.args),
      bytes: request.bytes === true,
      href: location.href,
      urlOrigin: location.origin,
      selfOrigin: self.origin,
    });
    handler.postMessage(message).then(
      (value) => answer({ ok: true, value: String(value) }),
      (error) => answer({ ok: false, error: String(error && error.message !== undefined ? error.message : error) }));
  });
})();
