// Drives headless Chromium over the DevTools protocol (Node's built-in WebSocket, no packages)
// through a page that embeds the search widget from another origin: types each query a
// character at a time, waits for the widget's answer and records what it shows; after the last
// query, moves down the list with the arrow key, closes it with Escape, opens it again and
// follows the chosen result with Enter. Then loads a second copy of the page (from an origin the
// server does not allow), types the first query and records the widget's state and the
// browser's CORS refusal. Prints everything as JSON.
//
// node --experimental-websocket widget_page.mjs CHROMIUM ALLOWED_PAGE REFUSED_PAGE QUERY...
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [chromiumPath, allowedPage, refusedPage, ...queries] = process.argv.slice(2);
const profile = mkdtempSync(join(tmpdir(), 'trovano-chromium-'));
const browser = spawn(chromiumPath, [
  '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
  '--no-first-run', '--remote-debugging-port=0', `--user-data-dir=${profile}`,
  '--lang=zh-CN', '--window-size=1100,900', 'about:blank'], { stdio: ['ignore', 'ignore', 'pipe'] });

function removeProfile() {
  try {
    rmSync(profile, { recursive: true, force: true, maxRetries: 5 });
  } catch {
    // A browser child may still be writing; a leftover temporary profile is harmless.
  }
}
function fail(message) {
  console.error(message);
  browser.kill('SIGKILL');
  removeProfile();
  process.exit(1);
}
setTimeout(() => fail('timed out'), 50000).unref();

const endpoint = await new Promise((resolve) => {
  let text = '';
  browser.stderr.on('data', (chunk) => {
    text += chunk;
    const m = text.match(/DevTools listening on (ws:\/\/\S+)/);
    if (m) resolve(m[1]);
  });
});
const port = new URL(endpoint).port;
const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
const socket = new WebSocket(targets.find((t) => t.type === 'page').webSocketDebuggerUrl);
await new Promise((resolve) => socket.addEventListener('open', resolve));
let nextId = 1;
const pending = new Map();
const refusals = []; // failed requests and console errors that name CORS
socket.addEventListener('message', (event) => {
  const message = JSON.parse(event.data);
  if (message.id && pending.has(message.id)) {
    pending.get(message.id)(message);
    pending.delete(message.id);
  } else if (message.method === 'Network.loadingFailed') {
    const p = message.params;
    if (p.corsErrorStatus) refusals.push(`network: ${p.corsErrorStatus.corsError} (${p.errorText})`);
  } else if (message.method === 'Log.entryAdded') {
    const text = message.params.entry.text || '';
    if (/CORS/.test(text)) refusals.push(`console: ${text}`);
  }
});
function send(method, params = {}) {
  const id = nextId++;
  socket.send(JSON.stringify({ id, method, params }));
  return new Promise((resolve) => pending.set(id, resolve));
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function evaluate(expression) {
  const r = await send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
  if (r.result.exceptionDetails) fail(JSON.stringify(r.result.exceptionDetails));
  return r.result.result.value;
}
async function waitFor(expression, what) {
  for (let i = 0; i < 200; ++i) {
    if (await evaluate(expression)) return;
    await sleep(50);
  }
  fail(`never true (${what}): ${expression}`);
}
async function key(name, code) {
  for (const type of ['keyDown', 'keyUp']) {
    await send('Input.dispatchKeyEvent', { type, key: name, code: name, windowsVirtualKeyCode: code });
  }
}

const STATE = "document.querySelector('.trovano-widget').getAttribute('data-state')";
const SETTLED = `(${STATE} !== 'idle' && !document.querySelector('.trovano-widget').hasAttribute('aria-busy'))`;
const SHOWN = `(() => {
  const input = document.querySelector('.trovano-input');
  const list = document.querySelector('.trovano-list');
  const options = [...list.querySelectorAll('[role=option]')];
  return {
    state: ${STATE},
    status: document.querySelector('.trovano-status').textContent,
    expanded: input.getAttribute('aria-expanded'),
    active: input.getAttribute('aria-activedescendant'),
    selected: options.map((o) => o.getAttribute('aria-selected')),
    roles: [input.getAttribute('role'), list.getAttribute('role')],
    results: options.map((o) => ({ url: o.querySelector('a').href, title: o.querySelector('.trovano-title').textContent })),
    marks: [...list.querySelectorAll('mark')].map((m) => m.textContent),
  };
})()`;

// Clears the box, types `query` a character at a time (each a few ms apart, so the pause
// before a query is sent is tested) and waits for the widget's answer.
async function type(query) {
  await evaluate(`(() => { const i = document.querySelector('.trovano-input');
    i.focus(); i.value = ''; i.dispatchEvent(new Event('input')); })()`);
  await waitFor(`${STATE} === 'idle'`, 'cleared');
  for (const character of query) {
    await send('Input.insertText', { text: character });
    await sleep(30);
  }
  await waitFor(SETTLED, `answer to ${query}`);
  return evaluate(SHOWN);
}

async function open(url) {
  await send('Page.navigate', { url });
  await waitFor("document.readyState === 'complete' && !!document.querySelector('.trovano-input')", `widget on ${url}`);
}

await send('Page.enable');
await send('Runtime.enable');
await send('Network.enable');
await send('Log.enable');

const answer = { allowed: {}, keyboard: {}, refused: {} };
await open(allowedPage);
for (const query of queries) answer.allowed[query] = await type(query);
await key('ArrowDown', 40);
await key('ArrowDown', 40);
await key('ArrowUp', 38);
answer.keyboard.after_arrows = await evaluate(SHOWN);
await key('Escape', 27);
answer.keyboard.after_escape = await evaluate(SHOWN);
await key('ArrowDown', 40);
const target = answer.keyboard.after_arrows.results[0].url;
await key('Enter', 13);
await waitFor(`location.href === ${JSON.stringify(target)}`, 'Enter opens the result');
answer.keyboard.opened = await evaluate('location.href');
answer.allowed_refusals = refusals.splice(0);

await open(refusedPage);
answer.refused = await type(queries[0]);
await sleep(200); // the console and network reports may trail the answer
answer.refusals = refusals.splice(0);

console.log(JSON.stringify(answer));
socket.close();
const exited = new Promise((resolve) => browser.on('exit', resolve));
browser.kill('SIGKILL');
await exited;
removeProfile();
process.exit(0);
