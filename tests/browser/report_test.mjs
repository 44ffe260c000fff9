// Opens an HTML match report in headless Chromium as a user would and checks it against the
// results file it was made from: the summary, the table of games, and a game stepped through
// to its last position on the board. Saves a screenshot.
//   node report_test.mjs REPORT.html RESULTS.jsonl SCREENSHOT.png
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const [reportPath, resultsPath, screenshotPath] = process.argv.slice(2);
if (!screenshotPath) {
  console.error('usage: node report_test.mjs REPORT.html RESULTS.jsonl SCREENSHOT.png');
  process.exit(2);
}

function onPath(program) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const candidate = path.join(dir || '.', program);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

// The games as the referee recorded them, read here without any of the project's code.
const records = fs.readFileSync(resultsPath, 'utf8').split('\n').filter((l) => l.trim() !== '')
    .map((l) => JSON.parse(l)).sort((a, b) => a.game - b.game);
assert.ok(records.length > 0, 'the results file holds no game');
const lowest = records[0];
const first = lowest.game % 2 === 1 ? lowest.players[0].name : lowest.players[1].name;
const second = lowest.game % 2 === 1 ? lowest.players[1].name : lowest.players[0].name;
let wins = 0, losses = 0;
for (const r of records) {
  if (r.winner === first) wins++;
  else if (r.winner === second) losses++;
}

// The board after n plies: square 8 * (rank - 1) + file; seat 0 ('1') on ranks 1 and 2.
function boardAfter(moves, n) {
  const board = new Array(64).fill('.');
  for (let s = 0; s < 16; s++) board[s] = '1';
  for (let s = 48; s < 64; s++) board[s] = '2';
  for (const line of moves.slice(0, n)) {
    const m = /^MOVE ([a-h]) ([1-8]) TO ([a-h]) ([1-8])$/.exec(line);
    assert.ok(m, `not a move line: ${line}`);
    const from = 8 * (Number(m[2]) - 1) + (m[1].charCodeAt(0) - 97);
    const to = 8 * (Number(m[4]) - 1) + (m[3].charCodeAt(0) - 97);
    assert.notEqual(board[from], '.', `no piece on the source of ${line}`);
    board[to] = board[from];
    board[from] = '.';
  }
  const named = {};
  for (let s = 0; s < 64; s++) named['abcdefgh'[s % 8] + (Math.floor(s / 8) + 1)] = board[s];
  return named;
}

const executablePath = onPath('chromium');
assert.ok(executablePath, 'chromium is not on PATH (Debian package chromium)');
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'bt-chromium-'));
const context = await chromium.launchPersistentContext(userDataDir, {
  executablePath, headless: true, args, viewport: { width: 1300, height: 1100 }, timeout: 60000,
});
let failed = false;
try {
  const page = context.pages()[0] || await context.newPage();
  const requests = [];
  const errors = [];
  page.on('request', (r) => requests.push(r.url()));
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(pathToFileURL(path.resolve(reportPath)).href, { waitUntil: 'load' });

  // Self-contained: the one request is the file itself, and nothing names another source.
  assert.deepEqual(requests.filter((u) => !u.startsWith('file:') && !u.startsWith('data:')), []);
  assert.equal(await page.locator('[src], link[href]').count(), 0, 'an external source');

  // The summary against the records.
  const n = wins + losses;
  const score = `${wins} - ${losses} [${(n > 0 ? wins / n : 0.5).toFixed(3)}] ${n}`;
  assert.equal(await page.locator('#summary-table tr[data-key="score"] td').textContent(), score);
  const summary = await page.locator('#summary').textContent();
  assert.ok(summary.startsWith(`Score of ${first} vs ${second}: ${wins} - ${losses}  [`), summary);
  assert.ok(summary.includes(`Games finished: ${records.length}, without result: ` +
                             `${records.filter((r) => r.result === '*').length}`), summary);

  // The table: one row per game, in game order, as recorded.
  const rows = await page.locator('#games tbody tr').evaluateAll((trs) =>
    trs.map((tr) => Array.from(tr.cells, (td) => td.textContent)));
  assert.equal(rows.length, records.length);
  records.forEach((r, k) => {
    assert.deepEqual(rows[k].slice(0, 7), [String(r.game), r.players[0].name, r.players[1].name,
      r.result, r.termination, String(r.moves.length), r.reason], `row of game ${r.game}`);
  });

  // Open the last game from the table, go to its end with the keyboard and check the board.
  const game = records[records.length - 1];
  const plies = game.moves.length;
  const readBoard = () => page.locator('#board .sq').evaluateAll((cells) =>
    Object.fromEntries(cells.map((c) => [c.dataset.square, c.textContent])));
  await page.locator('#games tbody tr').last().click();
  assert.equal(await page.locator('#ply').textContent(), `ply 0 of ${plies}`);
  assert.deepEqual(await readBoard(), boardAfter(game.moves, 0));
  await page.keyboard.press('End');
  assert.equal(await page.locator('#ply').textContent(), `ply ${plies} of ${plies}`);
  assert.deepEqual(await readBoard(), boardAfter(game.moves, plies));
  const lastMove = await page.locator('#last-move').textContent();
  assert.ok(lastMove.startsWith(`${plies}. ${game.moves[plies - 1]}`), lastMove);
  assert.equal(await page.locator('#game-result').textContent(),
               `game ${game.game}: ${game.result} {${game.reason}}`);
  // The last move's squares are marked.
  const marked = /^MOVE ([a-h]) ([1-8]) TO ([a-h]) ([1-8])$/.exec(game.moves[plies - 1]);
  assert.ok(await page.locator(`#board .sq.to[data-square="${marked[3]}${marked[4]}"]`).count() === 1);
  assert.ok(await page.locator(`#board .sq.from[data-square="${marked[1]}${marked[2]}"]`).count() === 1);

  // Back with the arrow key, to the first position and forward with the buttons.
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.locator('#ply').textContent(), `ply ${plies - 1} of ${plies}`);
  assert.deepEqual(await readBoard(), boardAfter(game.moves, plies - 1));
  await page.locator('#first').click();
  assert.deepEqual(await readBoard(), boardAfter(game.moves, 0));
  await page.locator('#forward').click();
  await page.locator('#forward').click();
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.locator('#ply').textContent(), `ply 3 of ${plies}`);
  assert.deepEqual(await readBoard(), boardAfter(game.moves, 3));
  await page.locator('#back').click();
  assert.deepEqual(await readBoard(), boardAfter(game.moves, 2));
  await page.locator('#last').click();
  assert.deepEqual(await readBoard(), boardAfter(game.moves, plies));
  // Stepping past either end stays there.
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.locator('#ply').textContent(), `ply ${plies} of ${plies}`);

  assert.deepEqual(errors, [], 'errors on the page');
  await page.screenshot({ path: screenshotPath, fullPage: true });
  console.log(`report checked in ${executablePath}: ${records.length} games, game ${game.game} ` +
              `stepped to ply ${plies}; screenshot ${screenshotPath}`);
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await context.close();
  fs.rmSync(userDataDir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
