// Runs the test's actions in this page: long-polls the site for the next action, performs it
// (a bridge call, or a script) and posts the result back. Each load announces itself first.
(() => {
  const params = new URLSearchParams(location.search);
  const name = params.get("name") || "top";
  const load = Math.random().toString(36).slice(2) + Date.now().toString(36);
  const post = (path, body) =>
    fetch(path, { method: "POST", body: JSON.stringify(body), headers: { "Content-Type": "text/plain" } });
  const describe = (e) => (typeof e === "string" ? e : e && typeof e.message === "string" ? e.message : String(e));
  const AsyncFunction = (async () => {}).constructor;

  async function perform(action) {
    try {
      let value;
      if (action.op === "invoke") {
        value = action.omit_args
          ? await window.corvel.invoke(action.cmd)
          : await window.corvel.invoke(action.cmd, action.args);
      } else {
        value = await new AsyncFunction(action.js)();
      }
      return { id: action.id, ok: true, type: typeof value, value: value === undefined ? null : value };
    } catch (e) {
      return { id: action.id, ok: false, error: describe(e), error_type: typeof e };
    }
  }

  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // A download or another navigation can abort this page's requests, and a request can stall
  // on a dropped connection: every request is bounded and retried; the site delivers an action
  // again until its result arrives.
  async function fetchBounded(path, options = {}) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), 10000);
    try {
      return await fetch(path, { ...options, signal: controller.signal });
    } finally {
      clearTimeout(timer);
    }
  }

  async function postResult(result) {
    for (let attempt = 0; attempt < 5; attempt++) {
      try {
        await fetchBounded("/ctl/result", {
          method: "POST", body: JSON.stringify(result), headers: { "Content-Type": "text/plain" } });
        return;
      } catch (e) {
        await pause(200);
      }
    }
  }

  async function serve() {
    await post("/ctl/hello", { name, load, href: location.href, bridge: typeof window.corvel });
    for (;;) {
      let action = null;
      try {
        const response = await fetchBounded(`/ctl/next?name=${encodeURIComponent(name)}&load=${load}`,
                                            { cache: "no-store" });
        if (response.status === 200) action = await response.json();
      } catch (e) {
        await pause(200);
        continue;
      }
      if (action) await postResult(await perform(action));
    }
  }
  serve();
})();
