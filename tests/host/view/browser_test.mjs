// The live view in headless Chromium: loads the page of `quillo-host view SCENE`, drags to
// orbit, turns a set of lines off and moves a slider, checks that each changes the picture,
// that the last one is the SVG `quillo-host run` writes for the scene file the page gives, and
// that the page logged no error. Stops the browser and the server whatever happens.
//   node browser_test.mjs QUILLO_HOST CHROMIUM SCENE WORK_DIR [SCREENSHOT.png]
// SCREENSHOT.png, when given, is the page after the drag (docs/images/view.png).
import {spawn, spawnSync} from 'node:child_process';
import {createRequire} from 'node:module';
import fs from 'node:fs';
import path from 'node:path';

const [host, chromium, scene, workGiven, screenshot] = process.argv.slice(2);
const work = path.resolve(workGiven);
const require = createRequire(path.join(work, '..', 'node', 'package.json'));
const puppeteer = require('puppeteer-core');

let server = null;
let browser = null;

async function cleanUp() {
  if (browser) await browser.close().catch(() => {});
  browser = null;
  if (server && server.exitCode === null) server.kill('SIGKILL');
}

function fail(message) {
  console.error('view_browser: ' + message);
  cleanUp().finally(() => process.exit(1));
}

// Nothing runs longer than this, whatever hangs.
const deadline = setTimeout(() => fail('timed out'), 200000);

function startServer() {
  return new Promise((resolve, reject) => {
    server = spawn(host, ['view', scene], {stdio: ['ignore', 'pipe', 'inherit']});
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^(http:\/\/127\.0\.0\.1:\d+\/)\n/);
      if (m) resolve(m[1]);
    });
    server.on('exit', (code) => reject(new Error(`quillo-host view ended with ${code}: ${out}`)));
  });
}

// Waits until the page has shown more than `count` pictures and asks for no other.
async function picturesAfter(page, count) {
  await page.waitForFunction(
      (n) => Number(document.body.dataset.pictures) > n && document.body.dataset.busy === '0',
      {timeout: 60000}, count);
  return page.evaluate(() => ({
    svg: window.quilloView.view.svg,
    pictures: Number(document.body.dataset.pictures),
  }));
}

async function main() {
  const url = await startServer();
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run'],
  });
  const page = await browser.newPage();
  await page.setViewport({width: 1280, height: 760});
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('requestfailed', (r) => errors.push('request failed: ' + r.url()));
  await page.goto(url, {waitUntil: 'load'});
  let shown = await picturesAfter(page, 0);
  const first = shown.svg;
  if (!first.includes('<path')) throw new Error('the first picture has no lines');

  // Orbit: a drag across the picture.
  const stage = await (await page.$('#stage')).boundingBox();
  const x = stage.x + stage.width / 2, y = stage.y + stage.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= 12; i++) await page.mouse.move(x - 4 * i, y + 2 * i);
  await page.mouse.up();
  shown = await picturesAfter(page, shown.pictures);
  const orbited = shown.svg;
  if (orbited === first) throw new Error('dragging did not change the picture');
  if (screenshot) await page.screenshot({path: screenshot});

  // F frames every geometry.
  await page.keyboard.press('f');
  shown = await picturesAfter(page, shown.pictures);
  if (shown.svg === orbited) throw new Error('F did not change the picture');
  const framed = shown.svg;

  // A set of lines turned off.
  await page.click('input[data-line="floorEdge.QuilloLine"]');
  shown = await picturesAfter(page, shown.pictures);
  if (shown.svg === framed) throw new Error('turning the floor edge off did not change the picture');
  if (shown.svg.includes('floorEdge.QuilloLine')) throw new Error('the floor edge is still drawn');
  const toggled = shown.svg;

  // The crease angle of the table moved to about 80% of its slider.
  const slider = await (await page.$('input[type=range][data-key="tableEdges.Crease"]')).boundingBox();
  await page.mouse.click(slider.x + slider.width * 0.8, slider.y + slider.height / 2);
  shown = await picturesAfter(page, shown.pictures);
  if (shown.svg === toggled) throw new Error('moving the crease slider did not change the picture');
  const values = await page.evaluate(() => window.quilloView.view.values);
  if (!(values['tableEdges.Crease'] > 100)) throw new Error('the slider set ' + JSON.stringify(values));

  // The PNG download: the picture drawn on a canvas, read back.
  const png = await page.evaluate(async () => {
    const blob = await window.quilloView.pngBlob();
    return Array.from(new Uint8Array(await blob.arrayBuffer()).slice(0, 8));
  });
  if (png.join(',') !== '137,80,78,71,13,10,26,10') throw new Error('the PNG download is no PNG');

  // The scene file of the picture, run: the same SVG, byte for byte.
  const sceneText = await page.evaluate(() => window.quilloView.sceneText());
  fs.rmSync(work, {recursive: true, force: true});
  fs.mkdirSync(work, {recursive: true});
  const sceneFile = path.join(work, 'view_scene.json');
  fs.writeFileSync(sceneFile, sceneText);
  const run = spawnSync(host, ['run', sceneFile, '--out', path.join(work, 'out')],
                        {encoding: 'utf8', timeout: 60000});
  if (run.status !== 0) throw new Error('quillo-host run failed: ' + run.stderr);
  const svgOutput = JSON.parse(sceneText).outputs.find((o) => o.type === 'svg');
  const written = fs.readFileSync(path.join(work, 'out', svgOutput.file), 'utf8');
  if (written !== shown.svg) throw new Error(`${svgOutput.file} of the run differs from the page's picture`);

  await page.screenshot({path: path.join(work, 'view.png')});
  if (errors.length) throw new Error('the page logged errors:\n' + errors.join('\n'));

  await browser.close();
  browser = null;
  // The server stops on SIGTERM, with status 0.
  const stopped = new Promise((resolve) => server.on('exit', (code) => resolve(code)));
  server.kill('SIGTERM');
  const code = await stopped;
  if (code !== 0) throw new Error('quillo-host view ended with status ' + code + ' on SIGTERM');
  clearTimeout(deadline);
  console.log(`view_browser: ${shown.pictures} pictures, the last one the run's ${svgOutput.file}`);
}

main().catch((e) => fail(e.stack || String(e)));
