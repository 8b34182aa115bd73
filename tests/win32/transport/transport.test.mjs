// The script every WebView2 document runs first, run here in a node:vm realm
// that stands for such a document: chrome.webview as WebView2 gives it
// (postMessage hands the host the message as JSON, the host's replies come
// as trusted message events), crypto, and what the shell's scripts use while
// they load. The host's side is the real one: document_script_tool reads
// the posted messages with the host's parser and writes its replies.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { webcrypto } from 'node:crypto';
import { test } from 'node:test';
import vm from 'node:vm';

const tool = process.env.ZORVO_DOCUMENT_SCRIPT_TOOL;
if (!tool) throw new Error('ZORVO_DOCUMENT_SCRIPT_TOOL must name the document_script_tool program');
const run = (args, input) => execFileSync(tool, args, { input, encoding: 'utf8' });
const documentScript = (bridge) =>
  new vm.Script(bridge === undefined ? run(['script']) : run(['script', '-'], bridge), { filename: 'document.js' });
const shellScript = documentScript();

const host = {
  // The call the host takes from a posted message, or null when it refuses it.
  read(message) {
    const out = run(['parse'], message).trim();
    return out === 'refused' ? null : JSON.parse(out);
  },
  reply: (id, ok, body) => run(['reply', String(id), String(ok), body]).trim(),
};

// As the engine's, getRandomValues works only called on crypto itself.
// `fill` stands for a draw that comes out as that byte throughout.
function fakeCrypto(fill) {
  const crypto = {
    getRandomValues(array) {
      if (this !== crypto) throw new TypeError('Illegal invocation');
      if (fill === undefined) return webcrypto.getRandomValues(array);
      new Uint8Array(array.buffer, array.byteOffset, array.byteLength).fill(fill);
      return array;
    },
  };
  return crypto;
}

// A document of `origin` that has just run the script. `without` is
// 'chrome' or 'webview' for a document the runtime gives no chrome.webview.
function load({ script = shellScript, without, fill, origin = 'https://app.zorvo.example' } = {}) {
  const context = vm.createContext();
  const window = vm.runInContext('globalThis.window = globalThis', context);
  // A MessageEvent of this document's own, so what a page does to it
  // reaches no other document.
  class DocumentMessageEvent extends MessageEvent {}
  Object.defineProperty(DocumentMessageEvent.prototype, 'data',
                        Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'data'));
  const events = new EventTarget();
  // The document's window, until the document leaves its frame.
  let view = window;
  class Document {
    get defaultView() { return view; }
  }
  Object.assign(window, {
    Document,
    document: new Document(),
    EventTarget,
    MessageEvent: DocumentMessageEvent,
    addEventListener: events.addEventListener.bind(events),
    crypto: fakeCrypto(fill),
    navigator: {},
    origin,
  });
  const posted = [];
  let failure = null;
  const webview = new EventTarget();
  webview.postMessage = (message) => {
    if (failure) throw failure;
    posted.push(JSON.stringify(structuredClone(message)));
  };
  if (without === 'webview') window.chrome = {};
  else if (without !== 'chrome') window.chrome = { webview };
  script.runInContext(context);
  return {
    window,
    posted,
    page: (code) => vm.runInContext(code, context),
    failPosts(error) { failure = error; },
    // The frame shows another document now, or is gone.
    detach() { view = null; },
    // What the host's PostWebMessageAsJson(json) makes of it in the document.
    deliver(json) {
      const event = new DocumentMessageEvent('message', { data: JSON.parse(json) });
      Object.defineProperty(event, 'isTrusted', { get: () => true });
      webview.dispatchEvent(event);
    },
  };
}

const settled = () => new Promise(setImmediate);

// zorvoBridge.invoke, followed until it settles; `message` is what it posted.
async function invoke(doc, command, args) {
  const before = doc.posted.length;
  const call = { state: 'pending' };
  doc.window.zorvoBridge.invoke(command, args).then(
    (value) => Object.assign(call, { state: 'resolved', value: structuredClone(value) }),
    (reason) => Object.assign(call, { state: 'rejected', value: reason }));
  await settled();
  assert.ok(doc.posted.length <= before + 1, 'one call posted more than one message');
  call.message = doc.posted[before];
  return call;
}

// The host's reading of a posted message; fails unless it takes it.
function read(message) {
  const taken = host.read(message);
  assert.ok(taken, `the host refuses the posted message ${message}`);
  return taken;
}

test('a call reaches the host as the page made it, and the host reply settles it', async (t) => {
  const doc = load();
  const cases = [
    { name: 'resolved with the body',
      command: 'plugin:window|title', args: { title: 'Zorvo "beta"\n', n: [1, null] },
      ok: true, body: '{"done":[1,null]}', outcome: { state: 'resolved', value: { done: [1, null] } } },
    { name: 'without args, rejected with the text',
      command: 'plugin:opener|open_url', args: undefined,
      ok: false, body: 'not allowed: "x"\n', outcome: { state: 'rejected', value: 'not allowed: "x"\n' } },
    { name: 'text outside ASCII',
      command: 'plugin:ünï|cödé ☃', args: ['two', { 'θ': '\u2028' }],
      ok: true, body: '"plain ☃"', outcome: { state: 'resolved', value: 'plain ☃' } },
    { name: 'a body that is not JSON',
      command: 'own', args: {},
      ok: true, body: 'not json', outcome: { state: 'rejected', value: "the shell's reply is not JSON" } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const call = await invoke(doc, c.command, c.args);
      assert.deepEqual(Object.keys(JSON.parse(call.message)).sort(), ['args', 'command', 'id']);
      const taken = read(call.message);
      assert.deepEqual(taken, { id: JSON.parse(call.message).id, command: c.command,
                                args: JSON.stringify(c.args === undefined ? {} : c.args), opaque: false });
      assert.equal(call.state, 'pending', 'the call settled before the host replied');
      doc.deliver(host.reply(taken.id, c.ok, c.body));
      await settled();
      assert.deepEqual({ state: call.state, value: call.value }, c.outcome);
    });
  }
});

// What the shell's messages name is what the page sent: a NUL or a lone
// surrogate neither ends nor vanishes from the name on the way.
test('every code unit of a command name reaches the host', async (t) => {
  const doc = load();
  const cases = [
    ['a NUL', 'open_login_in_browser\u0000x', 'open_login_in_browser\\u0000x'],
    ['a lone low surrogate', 'plugin:notification|notify\uDC00', 'plugin:notification|notify\\udc00'],
    ['a lone high surrogate alone', '\uD800', '\\ud800'],
    ['surrogates in the wrong order', '\uDE00\uD83D', '\\ude00\\ud83d'],
    ['a surrogate pair', 'x\uD83D\uDE00', 'x\u{1F600}'],
    ['a backslash', 'a\\u0000', 'a\\\\u0000'],
    ['nothing', '', ''],
  ];
  for (const [name, command, shown] of cases) {
    await t.test(name, async () => {
      const call = await invoke(doc, command, {});
      assert.equal(read(call.message).command, shown);
    });
  }
});

test('only a trusted reply of the host with a waiting id reaches a call, and only once', () => {
  const doc = load({ script: documentScript('(send) => { window.send = send; }') });
  const replies = [];
  doc.window.send(new Uint16Array([99]), '{}', (...reply) => replies.push(reply));
  const { id } = read(doc.posted[0]);
  const good = host.reply(id, true, '{"a":1}');
  const ignored = [
    ['dispatched by the page', () =>
      doc.page(`chrome.webview.dispatchEvent(new MessageEvent('message', { data: ${good} }))`)],
    ['for an id no call has', host.reply(id + 1, true, '1')],
    ['with the id as text', JSON.stringify({ id: String(id), ok: true, body: '1' })],
    ['posted as a string', JSON.stringify(good)],
    ['of null', 'null'],
    ['of the id alone', String(id)],
    ['in an array', `[${good}]`],
    ['without a body', JSON.stringify({ id, ok: true })],
    ['with a body that is not text', JSON.stringify({ id, ok: true, body: 1 })],
    ['with ok not a boolean', JSON.stringify({ id, ok: 'true', body: '1' })],
  ];
  for (const [name, reply] of ignored) {
    if (typeof reply === 'function') reply();
    else doc.deliver(reply);
    assert.deepEqual(replies, [], `a reply ${name} reached the call`);
  }
  doc.deliver(good);
  assert.deepEqual(replies, [[true, '{"a":1}']]);
  doc.deliver(good);
  doc.deliver(host.reply(id, false, 'again'));
  assert.deepEqual(replies, [[true, '{"a":1}']], 'a second reply for the same id reached the call');

  doc.window.send(new Uint16Array([100]), '[]', (...reply) => replies.push(reply));
  doc.deliver(host.reply(read(doc.posted[1]).id, false, 'denied'));
  assert.deepEqual(replies.slice(1), [[false, 'denied']]);
});

test('what a page replaces after the script ran changes nothing for its calls', async (t) => {
  const pages = {
    'chrome.webview.postMessage': `chrome.webview.postMessage = () => { throw new Error("the page's postMessage"); };`,
    'chrome.webview.addEventListener': `chrome.webview.addEventListener = () => { throw new Error("the page's"); };`,
    "MessageEvent.prototype.data's getter": `Object.defineProperty(MessageEvent.prototype, 'data',
      { get() { return { id: -1, ok: false, body: 'forged' }; } });`,
    'Reflect.apply': `Reflect.apply = () => { throw new Error("the page's Reflect.apply"); };`,
    'Function.prototype.call and apply': `Function.prototype.call = Function.prototype.apply =
      () => { throw new Error("the page's"); };`,
    'String': `String = () => 'forged';`,
    'crypto.getRandomValues': `crypto.getRandomValues = () => { throw new Error("the page's"); };`,
    'Object.create': `Object.create = () => ({ forged: true });`,
    'String.prototype.charCodeAt': `String.prototype.charCodeAt = () => 0;`,
    'Array.prototype.slice': `Array.prototype.slice = () => [];`,
    'Uint16Array': `Uint16Array = function () { return [0]; };`,
  };
  for (const [name, code] of Object.entries(pages)) {
    await t.test(name, async () => {
      const doc = load();
      doc.page(code);
      const call = await invoke(doc, 'plugin:window|title', { title: 'x' });
      assert.ok(call.message, `the call posted nothing (${call.state}: ${call.value})`);
      const taken = read(call.message);
      assert.equal(taken.command, 'plugin:window|title');
      doc.deliver(host.reply(taken.id, true, '"done"'));
      await settled();
      assert.deepEqual({ state: call.state, value: call.value }, { state: 'resolved', value: 'done' });
    });
  }
});

test('a post that throws rejects the call with the error, and the next call goes through', async () => {
  const doc = load();
  doc.failPosts(new Error('the host is gone'));
  const failed = await invoke(doc, 'c', {});
  assert.deepEqual({ state: failed.state, value: failed.value },
                   { state: 'rejected', value: 'Error: the host is gone' });
  doc.failPosts(null);
  const next = await invoke(doc, 'c', {});
  doc.deliver(host.reply(read(next.message).id, true, '1'));
  await settled();
  assert.equal(next.state, 'resolved');
});

test('ids are safe unsigned integers, distinct within a document and between documents', async (t) => {
  const ids = async (doc, count) => {
    const taken = [];
    for (let i = 0; i < count; ++i) taken.push(read((await invoke(doc, 'c', {})).message).id);
    return taken;
  };
  const check = (list, what) => {
    for (const id of list) assert.ok(Number.isSafeInteger(id) && id >= 0, `${what}: id ${id} is no safe unsigned integer`);
    assert.equal(new Set(list).size, list.length, `${what}: calls share ids: ${list}`);
  };

  await t.test('whatever crypto draws', async () => {
    for (const fill of [0x00, 0xff, undefined]) {
      const doc = load({ fill });
      check(await ids(doc, 3), `a draw of ${fill === undefined ? 'random' : fill} bytes`);
    }
  });

  // The frame's new document must not take a reply still owed to the one
  // it replaced for its own.
  await t.test('two documents of a frame', async () => {
    const before = load(), after = load();
    const old = await ids(before, 3);
    const calls = [];
    for (let i = 0; i < 3; ++i) calls.push(await invoke(after, 'c', {}));
    for (const id of old) after.deliver(host.reply(id, true, '"stale"'));
    await settled();
    assert.deepEqual(calls.map((call) => call.state), ['pending', 'pending', 'pending'],
                     'a reply owed to the earlier document settled a call of the later one');
    const fresh = calls.map((call) => read(call.message).id);
    check([...old, ...fresh], `ids of two documents (${old} then ${fresh})`);
  });
});

test('a document without chrome.webview loads the scripts without a bridge', () => {
  for (const without of ['chrome', 'webview']) {
    const doc = load({ without });
    assert.equal(doc.window.zorvoBridge, undefined, `without ${without}`);
    assert.equal(typeof doc.window.Notification, 'function', `without ${without}: the init scripts did not run`);
  }
});

// A sandboxed frame served over https has an opaque origin its address does
// not show; the host would credit it with the address's origin.
test('a document of an opaque origin marks its calls and keeps chrome.webview from its page', async () => {
  const doc = load({ origin: 'null' });
  assert.equal(doc.page('window.chrome.webview'), undefined, 'the page still reaches chrome.webview');
  const call = await invoke(doc, 'plugin:opener|open_url', { url: 'https://example.com/' });
  const taken = read(call.message);
  assert.equal(taken.opaque, true, `the call is not marked opaque: ${call.message}`);
  doc.deliver(host.reply(taken.id, false, 'no'));
  await settled();
  assert.deepEqual({ state: call.state, value: call.value }, { state: 'rejected', value: 'no' });
});

test('a bridge function kept from a document no longer in its frame is refused at once', async () => {
  const doc = load();
  const kept = doc.page('window.zorvoBridge.invoke');
  doc.detach();
  const outcome = await kept('plugin:notification|request_permission', {}).then(
    (value) => ({ state: 'resolved', value }), (reason) => ({ state: 'rejected', value: reason }));
  assert.deepEqual(outcome, { state: 'rejected', value: 'the calling document is gone' });
  assert.deepEqual(doc.posted, [], 'the gone document posted its call');
});
