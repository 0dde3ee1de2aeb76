// Times benchmark programs in the web page (headless Chromium) beside the native build: in
// the page from the program's first line of output ("S") to its last ("E ..."), natively the
// whole process less the empty program's, so that neither start-up counts; the best of
// RUNS runs, made in turn (on a shared machine another tenant can slow a run by half).
// Usage: node bench.js [--runs N] [--native PATH] [--site DIR]... [NAME...]
//   NAME: a program of bench/classic/morvenix (bm3 bm7 sieve unless told)
//   --site: a built page folder (build-web unless told); several are timed side by side
'use strict';
const {spawn, execFileSync} = require('child_process');
const fs = require('fs'), os = require('os'), path = require('path');

const root = path.resolve(__dirname, '../..');
const puppeteer = require(path.join(root, 'build-web/node_modules/puppeteer-core'));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const options = {runs: 3, native: path.join(root, 'build/morvenix'), sites: [], names: []};
for (let i = 2; i < process.argv.length; ++i) {
  const a = process.argv[i];
  if (a === '--runs') options.runs = Number(process.argv[++i]);
  else if (a === '--native') options.native = path.resolve(process.argv[++i]);
  else if (a === '--site') options.sites.push(path.resolve(process.argv[++i]));
  else if (a !== 'bench') options.names.push(a);
}
if (options.sites.length === 0) options.sites.push(path.join(root, 'build-web'));
if (options.names.length === 0) options.names.push('bm3', 'bm7', 'sieve');
const programOf = (name) => path.join(root, 'bench/classic/morvenix', name + '.bas');
const best = (xs) => Math.min(...xs);

// Native: the whole process, less the empty program's (its output is a pipe, which keeps
// it until the end).
function runNative(file) {
  const start = performance.now();
  const out = execFileSync(options.native, [file], {encoding: 'latin1'});
  return {ms: performance.now() - start, out};
}
function timeNative(name) {
  const empty = runNative(programOf('empty')).ms;
  const {ms, out} = runNative(programOf(name));
  if (!/^E /m.test(out)) throw new Error(name + ' gave no result natively:\n' + out);
  return ms - empty;
}

function serve(site) {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', [path.join(root, 'web/serve.py'), site, '0'],
                         {stdio: ['ignore', 'pipe', 'inherit'], detached: true});
    server.stdout.on('data', (chunk) => {
      const port = /127\.0\.0\.1:(\d+)/.exec(String(chunk));
      if (port) resolve({server, url: `http://127.0.0.1:${port[1]}/`});
    });
    server.on('exit', (code) => reject(new Error('the server ended: ' + code)));
  });
}

function base64url(bytes) {
  return Buffer.from(bytes).toString('base64').replace(/\+/g, '-').replace(/\//g, '_')
      .replace(/=+$/, '');
}

// In the page: the program comes in a shared link, Run starts it, the mirrored text shows
// its lines.
async function timePage(browser, url, name) {
  const source = fs.readFileSync(programOf(name));
  const page = await browser.newPage();
  await page.goto(url + '?program=' + base64url(source));
  const last = String(source).trim().split('\n').filter((l) => /^\d/.test(l)).pop();
  await page.waitForFunction((line) => document.getElementById('screen-text').textContent
                                 .split('\n').includes('> ' + line), {timeout: 60000}, last);
  const elapsed = await page.evaluate(() => new Promise((resolve) => {
    const text = document.getElementById('screen-text');
    let start = 0;
    const look = () => {
      const lines = text.textContent.split('\n');
      if (!start && lines.includes('S')) start = performance.now();
      if (start && lines.some((l) => l.startsWith('E '))) return resolve(performance.now() - start);
      setTimeout(look, 2);
    };
    document.getElementById('run').click();
    look();
  }));
  await page.close();
  return elapsed;
}

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'morvenix-bench-'));
  const args = ['--disable-background-networking', '--disable-component-update',
                '--disable-sync', '--no-first-run', '--headless', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const chromium = execFileSync('sh', ['-c', 'command -v chromium'], {encoding: 'utf8'}).trim();
  const browser = await puppeteer.launch(
      {executablePath: chromium, args, headless: true, protocolTimeout: 900000});
  const servers = [];
  for (const site of options.sites) servers.push(await serve(site));
  const heads = options.sites.map((s) => path.relative(root, s) || '.');
  console.log(`| bench | native ms | ${heads.map((h) => h + ' ms | ratio').join(' | ')} |`);
  console.log(`|---|---|${heads.map(() => '---|---').join('|')}|`);
  try {
    for (const name of options.names) {
      // Run after run in turn, so that a slower spell of the machine falls on all alike.
      const native = [];
      const web = servers.map(() => []);
      for (let i = 0; i < options.runs; ++i) {
        native.push(await timeNative(name));
        for (let k = 0; k < servers.length; ++k) {
          web[k].push(await timePage(browser, servers[k].url, name));
          console.error(`${name} run ${i + 1}: ${heads[k]} ${web[k][i].toFixed(0)} ms`);
        }
      }
      const cells = web.map((times) =>
        `${best(times).toFixed(0)} | ${(best(times) / best(native)).toFixed(2)}`);
      console.log(`| ${name} | ${best(native).toFixed(0)} | ${cells.join(' | ')} |`);
    }
  } finally {
    await browser.close();
    for (const {server} of servers) process.kill(-server.pid);
    fs.rmSync(profile, {recursive: true, force: true});
  }
})().catch((e) => {
  console.log('the benchmarks could not run: ' + e.stack);
  process.exit(1);
});
