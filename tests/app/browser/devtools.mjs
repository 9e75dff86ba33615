// Headless Chromium driven over the DevTools protocol with Node's built-in WebSocket client (no
// packages), shared by the page drivers in this folder. Node needs --experimental-websocket.
//
//   const browser = await launchBrowser(chromiumPath, ['--lang=zh-CN'], 60000);
//   await browser.send('Page.navigate', { url });
//   await browser.waitFor("document.readyState === 'complete'");
//   const title = await browser.evaluate('document.title');
//   await browser.close();
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Starts headless Chromium on about:blank with a fresh temporary profile (plus `extraArgs`) and
// connects to its page. Any failure, and the run outlasting `timeoutMs`, prints a message, kills
// the browser, removes the profile and exits the process with status 1.
export async function launchBrowser(chromiumPath, extraArgs, timeoutMs) {
  const profile = mkdtempSync(join(tmpdir(), 'trovano-chromium-'));
  const browser = spawn(chromiumPath, [
    '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
    '--no-first-run', '--remote-debugging-port=0', `--user-data-dir=${profile}`,
    '--window-size=1100,900', ...extraArgs, 'about:blank'], { stdio: ['ignore', 'ignore', 'pipe'] });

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
  setTimeout(() => fail('timed out'), timeoutMs).unref();

  // With port 0 Chromium picks a free port and prints its browser endpoint on stderr; the
  // same port lists the targets, among them the about:blank page this driver takes over.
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

  // Answers go to the command with their id; events (messages with a method) to the listeners.
  let nextId = 1;
  const pending = new Map();
  const listeners = [];
  socket.addEventListener('message', (event) => {
    const message = JSON.parse(event.data);
    if (message.id && pending.has(message.id)) {
      pending.get(message.id)(message);
      pending.delete(message.id);
    } else if (message.method) {
      for (const listener of listeners) listener(message.method, message.params);
    }
  });

  // Sends one command; resolves to the whole answer ({ id, result } or { id, error }).
  function send(method, params = {}) {
    const id = nextId++;
    socket.send(JSON.stringify({ id, method, params }));
    return new Promise((resolve) => pending.set(id, resolve));
  }
  // Calls `listener(method, params)` for every event the page reports from now on.
  function onEvent(listener) {
    listeners.push(listener);
  }
  // The value of a JavaScript expression in the page (promises awaited); a thrown exception
  // fails the run.
  async function evaluate(expression) {
    const r = await send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (r.result.exceptionDetails) fail(JSON.stringify(r.result.exceptionDetails));
    return r.result.result.value;
  }
  // Polls `expression` every 50 ms and fails the run when it is still false after 10 s;
  // `what`, when given, names the wait in that failure.
  async function waitFor(expression, what) {
    for (let i = 0; i < 200; ++i) {
      if (await evaluate(expression)) return;
      await sleep(50);
    }
    fail(what ? `never true (${what}): ${expression}` : `never true: ${expression}`);
  }
  // Closes the connection, ends the browser and removes its profile.
  async function close() {
    socket.close();
    const exited = new Promise((resolve) => browser.on('exit', resolve));
    browser.kill('SIGKILL');
    await exited;
    removeProfile();
  }

  return { send, onEvent, evaluate, waitFor, close };
}
