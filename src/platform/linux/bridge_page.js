// The page-facing half of the bridge: window.corvel.invoke(command, args) -> Promise.
// It only passes the call to the bridge's private script world through DOM events; the
// private world stamps the frame's own address on it, so nothing here is trusted.
(() => {
  'use strict';
  const REQUEST = 'corvel:invoke-request';
  const RESPONSE = 'corvel:invoke-response';
  const pending = new Map();
  let next = 0;

  document.addEventListener(RESPONSE, (event) => {
    if (typeof event.detail !== 'string') return;
    let response;
    try {
      response = JSON.parse(event.detail);
    } catch (_) {
      return;
    }
    const call = pending.get(response.id);
    if (!call) return;
    pending.delete(response.id);
    if (!response.ok) {
      call.reject(String(response.error));
      return;
    }
    try {
      call.resolve(JSON.parse(response.value));
    } catch (_) {
      call.reject('the answer is not JSON');
    }
  });

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      if (typeof command !== 'string') {
        reject('the command name must be a string');
        return;
      }
      let payload = '{}';
      let bytes = false;
      try {
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
          bytes = true;
        } else if (args !== undefined) {
          // Sent as text: functions and DOM nodes in a posted value would hang the call.
          payload = JSON.stringify(args);
          if (payload === undefined) payload = 'null';
        }
      } catch (error) {
        reject(String(error && error.message !== undefined ? error.message : error));
        return;
      }
      const id = ++next;
      pending.set(id, { resolve, reject });
      document.dispatchEvent(new CustomEvent(REQUEST, {
        detail: JSON.stringify({ id, command, args: payload, bytes }),
      }));
    });
  }

  Object.defineProperty(window, 'corvel', {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
