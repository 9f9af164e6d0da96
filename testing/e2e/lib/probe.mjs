// A second QWebChannel client inside the page, beside the UI's own, on the same transport.
// It numbers its requests apart from the UI's, so each answer of the web channel goes back to
// the client that asked, while signals reach both. It keeps every answer, event and close
// request in arrival order (with one sequence number across all of them) and mirrors each to
// the console so that the harness sees them even after the page is gone.

// Runs in the page (serialised by page.evaluate): keep it self-contained.
function installProbe() {
  if (window.__velmarProbe) return window.__velmarProbe.ready;
  const transport = qt.webChannelTransport;
  const uiHandler = typeof transport.onmessage === 'function' ? transport.onmessage : null;
  const tag = 'velmar-e2e:';
  const mine = {
    onmessage: null,
    send(text) {
      const data = JSON.parse(text);
      if (Object.prototype.hasOwnProperty.call(data, 'id')) data.id = tag + data.id;
      transport.send(JSON.stringify(data));
    },
  };
  transport.onmessage = (message) => {
    const data = typeof message.data === 'string' ? JSON.parse(message.data) : message.data;
    if (data.type === 10 && typeof data.id === 'string' && data.id.startsWith(tag)) {
      data.id = Number(data.id.slice(tag.length));
      if (mine.onmessage) mine.onmessage({ data: JSON.stringify(data) });
      return;
    }
    if (uiHandler) uiHandler(message);
    if (data.type !== 10 && mine.onmessage) mine.onmessage(message);
  };

  const log = [];
  let seq = 0;
  let nextCall = 0;
  const pending = new Map();
  const record = (entry) => {
    if (!probe.recording) return;
    entry.seq = seq++;
    entry.at = performance.now();
    log.push(entry);
    console.debug('velmar-e2e ' + JSON.stringify(entry));
  };

  // recording: off for benchmarks, where the log and the console would add to each call.
  const probe = { log, object: null, recording: true };
  probe.ready = new Promise((resolve) => {
    // eslint-disable-next-line no-undef
    new QWebChannel(mine, (channel) => {
      const velmar = channel.objects.velmar;
      probe.object = velmar;
      velmar.answered.connect((callId, ok, json) => {
        const mineCall = pending.get(callId);
        if (!mineCall) return;
        pending.delete(callId);
        record({ kind: 'answer', callId, ok, json });
        mineCall({ ok, json });
      });
      velmar.event.connect((name, payload) => record({ kind: 'event', name, payload }));
      velmar.closeRequested.connect(() => record({ kind: 'closeRequested' }));
      resolve(true);
    });
  });
  const call = (method, args) => {
    const callId = `e2e-${nextCall++}`;
    const answer = new Promise((resolve) => pending.set(callId, resolve));
    record({ kind: 'call', callId, method, args });
    velmarCall(method, callId, args);
    return answer;
  };
  const velmarCall = (method, callId, args) => probe.object[method](callId, ...args);
  // Resolves with { ok, json } (the texts as the bridge carries them).
  probe.invoke = (command, argsText = '{}') => call('invoke', [command, argsText]);
  probe.service = (service, op, argsText = '{}') => call('service', [service, op, argsText]);
  probe.events = (name) => log.filter((e) => e.kind === 'event' && (name === undefined || e.name === name));
  window.__velmarProbe = probe;
  return probe.ready;
}

const probeSource = `(${installProbe.toString()})()`;

// Installs the probe once the UI has opened its own channel (or, failing that, after a while on
// its own, so that the bridge can be tested without a working UI).
export async function attachProbe(page, { uiWaitMs = 8000 } = {}) {
  try {
    await page.waitForFunction(
      () => typeof qt !== 'undefined' && typeof qt.webChannelTransport?.onmessage === 'function',
      null,
      { timeout: uiWaitMs, polling: 25 },
    );
  } catch {
    // no UI channel: the probe is then the only client
  }
  await page.waitForFunction(() => typeof QWebChannel === 'function' && typeof qt !== 'undefined', null, {
    timeout: 10000,
    polling: 25,
  });
  await page.evaluate(probeSource);
}

// Calls a command through the bridge; resolves { ok, value, json }.
export async function invoke(page, command, args = {}) {
  const argsText = typeof args === 'string' ? args : JSON.stringify(args);
  const answer = await page.evaluate(([c, a]) => window.__velmarProbe.invoke(c, a), [command, argsText]);
  return { ...answer, value: parseOrText(answer.json) };
}

export async function service(page, name, op, args = {}) {
  const argsText = typeof args === 'string' ? args : JSON.stringify(args);
  const answer = await page.evaluate(([s, o, a]) => window.__velmarProbe.service(s, o, a), [name, op, argsText]);
  return { ...answer, value: parseOrText(answer.json) };
}

export function probeLog(page) {
  return page.evaluate(() => window.__velmarProbe.log);
}

function parseOrText(json) {
  try {
    return JSON.parse(json);
  } catch {
    return { unparsable: json };
  }
}
