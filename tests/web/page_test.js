// The web page in headless Chromium, driven by puppeteer-core, against tools/web.sh serve on
// 127.0.0.1: what a visitor types and sees, files kept across a reload, a shared link, Break.
// Usage: node page_test.js ROOT   (ROOT: the project; the page built in ROOT/build-web)
'use strict';
const {spawn, execFileSync} = require('child_process');
const fs = require('fs'), os = require('os'), path = require('path');

const root = path.resolve(process.argv[2] || path.join(__dirname, '../..'));
const puppeteer = require(path.join(root, 'build-web/node_modules/puppeteer-core'));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const patience = 20000;  // generous: the machine runs many tests at once

function chromium() {
  return execFileSync('sh', ['-c', 'command -v chromium'], {encoding: 'utf8'}).trim();
}

function startServer() {
  return new Promise((resolve, reject) => {
    const server = spawn('bash', [path.join(root, 'tools/web.sh'), 'serve', '0'],
                         {stdio: ['ignore', 'pipe', 'inherit'], detached: true});
    let seen = '';
    server.stdout.on('data', (chunk) => {
      seen += chunk;
      const port = /127\.0\.0\.1:(\d+)/.exec(seen);
      if (port) resolve({server, url: `http://127.0.0.1:${port[1]}/`});
    });
    server.on('exit', (code) => reject(new Error('the server ended: ' + code)));
  });
}

async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'morvenix-web-'));
  const args = ['--disable-background-networking', '--disable-component-update',
                '--disable-sync', '--no-first-run', '--headless', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: chromium(), args, headless: true});
  return {browser, profile};
}

const screenText = (page) => page.$eval('#screen-text', (e) => e.textContent);

async function waitForText(page, test, what) {
  const until = Date.now() + patience;
  let text = '';
  while (Date.now() < until) {
    text = await screenText(page);
    if (test(text)) return text;
    await sleep(50);
  }
  throw new Error(`the screen never showed ${what}; it shows:\n${text}`);
}
const atPrompt = (t) => t.split('\n').includes('>');
const waitForLine = (page, line) =>
  waitForText(page, (t) => t.split('\n').includes(line), JSON.stringify(line));

async function open(browser, url) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  await page.goto(url);
  await waitForText(page, atPrompt, 'the prompt');
  return page;
}

async function type(page, text) {
  await page.keyboard.type(text, {delay: 2});
}

async function pressCtrlC(page) {
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyC');
  await page.keyboard.up('Control');
}

const tests = [];
const test = (name, body) => tests.push({name, body});

test('the banner and the prompt', async ({page}) => {
  const text = await screenText(page);
  const lines = text.split('\n');
  if (lines[0] !== 'Morvenix, Version 2.2' || lines[1] !== '>' || lines.length !== 25)
    throw new Error('unexpected first screen:\n' + text);
});

test('a typed program runs and its output is in screen-text', async ({page}) => {
  await type(page, '10 for i = 1 to 3\n20 print i * i; "!"\n30 next i\nrun\n');
  const text = await waitForLine(page, '9!');
  const lines = text.split('\n');
  const at = lines.indexOf('1!');
  if (at < 0 || lines[at + 1] !== '4!' || lines[at + 2] !== '9!')
    throw new Error('the output is not in order:\n' + text);
});

test('a graphics program draws into the canvas at 4:3', async ({page}) => {
  await type(page, 'mode lookup("mres16")\ncolor 14, 1\n' +
                   'circle 160, 100, 60, 40, lookup("fill")\nprint "drawn"\n');
  await waitForLine(page, 'drawn');
  const pixelsOf = () => page.evaluate(() => {
    const c = document.getElementById('screen');
    const g = c.getContext('2d', {willReadFrequently: true});
    const at = (x, y) => Array.from(g.getImageData(x, y, 1, 1).data).join(',');
    const box = c.getBoundingClientRect();
    return {size: `${c.width}x${c.height}`, centre: at(160, 100), corner: at(2, 2),
            shape: box.width / box.height};
  });
  const until = Date.now() + patience;
  let seen = await pixelsOf();
  while (seen.centre !== '255,255,85,255' && Date.now() < until) {
    await sleep(50);
    seen = await pixelsOf();
  }
  if (seen.size !== '320x200' || seen.centre !== '255,255,85,255' ||
      seen.corner !== '0,0,170,255' || Math.abs(seen.shape - 4 / 3) > 0.01)
    throw new Error('unexpected picture: ' + JSON.stringify(seen));
  await type(page, 'mode 3\nprint "text again"\n');
  await waitForLine(page, 'text again');
});

test('saved files and maps survive a reload', async ({page}) => {
  await type(page, 'new\n10 print "kept across visits"\nsave "keep"\n' +
                   'mode lookup("mres16")\ncolor 4, 2\nbox 10, 10, 50, 50, lookup("fill")\n' +
                   'mapsave 7\nmode 3\nprint "saved"\n');
  await waitForLine(page, 'saved');
  await page.reload();
  await waitForText(page, atPrompt, 'the prompt after the reload');
  await type(page, 'load "keep"\nrun\nprint access("map7.png")\n');
  await waitForLine(page, 'kept across visits');
  await waitForLine(page, '1');
  const stored = await page.evaluate(() => new Promise((resolve) => {
    const request = indexedDB.open('morvenix', 1);
    request.onsuccess = () => {
      const get = request.result.transaction('files').objectStore('files').get('/files/map7.png');
      get.onsuccess = () => resolve(get.result ? Array.from(get.result.data.slice(0, 4)) : null);
    };
  }));
  if (JSON.stringify(stored) !== '[137,80,78,71]') throw new Error('map7.png is not a PNG: ' + stored);
  // The map reads back into the picture.
  await type(page, 'mode lookup("mres16")\nmapload 7\nprint "loaded"\n');
  await waitForLine(page, 'loaded');
  // The picture follows the text on its own way to the canvas.
  const pixelAt = () => page.evaluate(() => Array.from(
    document.getElementById('screen').getContext('2d').getImageData(30, 30, 1, 1).data).join(','));
  const until = Date.now() + patience;
  let pixel = await pixelAt();
  while (pixel !== '170,0,0,255' && Date.now() < until) {
    await sleep(50);
    pixel = await pixelAt();
  }
  await type(page, 'mode 3\n');
  if (pixel !== '170,0,0,255') throw new Error('the map came back as ' + pixel);
});

test('a shared link loads the program without running it, and run runs it', async (c) => {
  const {page, browser} = c;
  await type(page, 'new\n10 print "shared "; 6 * 7\n20 end\n');
  await page.click('#share');
  await page.waitForFunction(() => !document.getElementById('share-link').hidden,
                             {timeout: patience});
  const link = await page.$eval('#share-link', (e) => e.value);
  if (!/\?program=[A-Za-z0-9_-]+$/.test(link)) throw new Error('not a share link: ' + link);
  const visitor = await open(browser, link);
  try {
    const text = await waitForLine(visitor, '> 20 end');
    if (!text.includes('> 10 print "shared "; 6 * 7') || text.includes('shared 42'))
      throw new Error('the shared program did not load as it should:\n' + text);
    await sleep(300);
    if ((await screenText(visitor)).includes('shared 42')) throw new Error('it ran by itself');
    await visitor.click('#run');
    await waitForLine(visitor, 'shared 42');
  } finally {
    await visitor.close();
  }
});

test('Ctrl-C breaks an endless loop that shows its count as it goes', async ({page}) => {
  await type(page, 'new\n5 n = 0\n10 n = n + 1\n20 if n mod 1000 = 0 then locate 20, 1: print n\n' +
                   '30 goto 10\nrun\n');
  // The screen follows the loop, and the page answers while it runs.
  const count = (t) => t.split('\n').find((line) => /^ *\d+$/.test(line));
  const first = count(await waitForText(page, count, 'a count'));
  const started = Date.now();
  await page.evaluate(() => 1);
  if (Date.now() - started > 2000) throw new Error('the page froze');
  await waitForText(page, (t) => count(t) !== first, 'the count move');
  await pressCtrlC(page);
  await waitForText(page, (t) => t.includes('Break in '), 'the Break');
});

(async () => {
  const {server, url} = await startServer();
  const {browser, profile} = await launch();
  let passed = 0, failed = 0;
  try {
    const page = await open(browser, url);
    for (const t of tests) {
      try {
        await t.body({page, browser, url});
        console.log('ok: ' + t.name);
        ++passed;
      } catch (e) {
        console.log('FAILED: ' + t.name + '\n' + e.message);
        ++failed;
      }
    }
  } finally {
    await browser.close();
    process.kill(-server.pid);
    fs.rmSync(profile, {recursive: true, force: true});
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
})().catch((e) => {
  console.log('the tests could not run: ' + e.stack);
  process.exit(1);
});
