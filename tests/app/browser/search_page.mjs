// Drives headless Chromium over the DevTools protocol (Node's built-in WebSocket, no packages):
// opens the search page, types a query into the box, submits the form and prints the result
// titles and addresses as JSON. Optionally saves a screenshot.
//
// node --experimental-websocket search_page.mjs CHROMIUM PAGE_URL QUERY [SCREENSHOT.png]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [chromiumPath, pageUrl, query, screenshot] = process.argv.slice(2);
const profile = mkdtempSync(join(tmpdir(), 'trovano-chromium-'));
const browser = spawn(chromiumPath, [
  '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
  '--no-first-run', '--remote-debugging-port=0', `--user-data-dir=${profile}`,
  '--window-size=1100,900', 'about:blank'], { stdio: ['ignore', 'ignore', 'pipe'] });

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
setTimeout(() => fail('timed out'), 60000).unref();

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
const pageTarget = targets.find((t) => t.type === 'page');
const socket = new WebSocket(pageTarget.webSocketDebuggerUrl);
await new Promise((resolve) => socket.addEventListener('open', resolve));
let nextId = 1;
const pending = new Map();
const waiters = [];
socket.addEventListener('message', (event) => {
  const message = JSON.parse(event.data);
  if (message.id && pending.has(message.id)) {
    pending.get(message.id)(message);
    pending.delete(message.id);
  } else if (message.method) {
    for (const w of waiters.splice(0)) w(message);
  }
});
function send(method, params = {}) {
  const id = nextId++;
  socket.send(JSON.stringify({ id, method, params }));
  return new Promise((resolve) => pending.set(id, resolve));
}
async function evaluate(expression) {
  const r = await send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
  if (r.result.exceptionDetails) fail(JSON.stringify(r.result.exceptionDetails));
  return r.result.result.value;
}
async function waitFor(expression) {
  for (let i = 0; i < 200; ++i) {
    if (await evaluate(expression)) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  fail(`never true: ${expression}`);
}

await send('Page.enable');
await send('Runtime.enable');
await send('Page.navigate', { url: pageUrl });
await waitFor("document.readyState === 'complete' && !!document.querySelector('#q')");
await evaluate("document.querySelector('#q').focus()");
await send('Input.insertText', { text: query });
await send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' });
await send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
await waitFor("document.readyState === 'complete' && !!document.querySelector('#summary')");
const answer = await evaluate(`({
  location: location.href,
  summary: document.querySelector('#summary').textContent,
  box: document.querySelector('#q').value,
  results: [...document.querySelectorAll('.hit a.title')].map((a) => ({ title: a.textContent, url: a.href })),
  marks: [...document.querySelectorAll('.hit mark')].map((m) => m.textContent),
  // Set by /search.css: the stylesheet loaded under the page's Content-Security-Policy.
  header_background: getComputedStyle(document.querySelector('header')).backgroundColor,
})`);
if (screenshot) {
  const shot = await send('Page.captureScreenshot', { format: 'png' });
  writeFileSync(screenshot, Buffer.from(shot.result.data, 'base64'));
}
console.log(JSON.stringify(answer));
socket.close();
const exited = new Promise((resolve) => browser.on('exit', resolve));
browser.kill('SIGKILL');
await exited;
removeProfile();
process.exit(0);
