// Drives headless Chromium over the DevTools protocol (Node's built-in WebSocket, no packages):
// opens the search page, types a query into the box, submits the form and prints the result
// titles and addresses as JSON. Optionally saves a screenshot.
//
// node --experimental-websocket search_page.mjs CHROMIUM PAGE_URL QUERY [SCREENSHOT.png]
import { writeFileSync } from 'node:fs';
import { launchBrowser } from './devtools.mjs';

const [chromiumPath, pageUrl, query, screenshot] = process.argv.slice(2);
const browser = await launchBrowser(chromiumPath, [], 60000);

await browser.send('Page.enable');
await browser.send('Runtime.enable');
await browser.send('Page.navigate', { url: pageUrl });
await browser.waitFor("document.readyState === 'complete' && !!document.querySelector('#q')");
await browser.evaluate("document.querySelector('#q').focus()");
await browser.send('Input.insertText', { text: query });
await browser.send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' });
await browser.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
await browser.waitFor("document.readyState === 'complete' && !!document.querySelector('#summary')");
const answer = await browser.evaluate(`({
  location: location.href,
  summary: document.querySelector('#summary').textContent,
  box: document.querySelector('#q').value,
  results: [...document.querySelectorAll('.hit a.title')].map((a) => ({ title: a.textContent, url: a.href })),
  marks: [...document.querySelectorAll('.hit mark')].map((m) => m.textContent),
  // Set by /search.css: the stylesheet loaded under the page's Content-Security-Policy.
  header_background: getComputedStyle(document.querySelector('header')).backgroundColor,
})`);
if (screenshot) {
  const shot = await browser.send('Page.captureScreenshot', { format: 'png' });
  writeFileSync(screenshot, Buffer.from(shot.result.data, 'base64'));
}
console.log(JSON.stringify(answer));
await browser.close();
process.exit(0);
