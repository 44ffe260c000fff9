// Opens an HTML match report in headless Chromium as a user would and checks it against the
// results file it was made from: the page's own style and script and nothing else, what was
// tested, the summary (a tournament's ratings and crosstable), the table of games, and a game
// stepped through on the board, whose pieces must stand where the game's moves put them, its
// book moves marked. Saves a screenshot. OPTIONS, a list joined by commas: `refresh` also
// checks that the page of a running match reloads itself under the page's policy, `quick`
// steps two games ply by ply rather than eight.
//   node report_test.mjs REPORT.html RESULTS.jsonl SCREENSHOT.png [OPTIONS]
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const [reportPath, resultsPath, screenshotPath, optionWords] = process.argv.slice(2);
const options = new Set((optionWords || '').split(',').filter((w) => w !== ''));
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
const engines = lowest.match.engines.map((e) => e.name);
const tournament = engines.length > 2;
const first = lowest.game % 2 === 1 ? lowest.players[0].name : lowest.players[1].name;
const second = lowest.game % 2 === 1 ? lowest.players[1].name : lowest.players[0].name;
let wins = 0, losses = 0;
for (const r of records) {
  if (r.winner === first) wins++;
  else if (r.winner === second) losses++;
}

// The plies of a game's opening, its first: its book moves.
const bookOf = (r) => (r.opening ? Math.min(r.opening.length, r.moves.length) : 0);
// The replay's ply label after `at` plies of game r, a book move marked.
const plyText = (r, at) => `ply ${at} of ${r.moves.length}` +
  (at > 0 && at <= bookOf(r) ? ' (book)' : '');

// The board after n plies, by square name: 'w' for the first mover's pieces (on ranks 1 and 2
// at the start), 'b' for the second's, '.' for an empty square. A capture is the mover's piece
// landing on the other's.
function boardAfter(moves, n) {
  const board = new Array(64).fill('.');
  for (let s = 0; s < 16; s++) board[s] = 'w';
  for (let s = 48; s < 64; s++) board[s] = 'b';
  moves.slice(0, n).forEach((line, k) => {
    const m = /^MOVE ([a-h]) ([1-8]) TO ([a-h]) ([1-8])$/.exec(line);
    assert.ok(m, `not a move line: ${line}`);
    const from = 8 * (Number(m[2]) - 1) + (m[1].charCodeAt(0) - 97);
    const to = 8 * (Number(m[4]) - 1) + (m[3].charCodeAt(0) - 97);
    assert.equal(board[from], k % 2 === 0 ? 'w' : 'b', `not the mover's piece on ${line}`);
    board[to] = board[from];
    board[from] = '.';
  });
  const named = {};
  for (let s = 0; s < 64; s++) named['abcdefgh'[s % 8] + (Math.floor(s / 8) + 1)] = board[s];
  return named;
}

// The pair statistics from the records: games 2k - 1 and 2k make a pair, whose score for the
// first engine is the sum of its two games (a game without result counts a half). The counts
// of the five pair scores over every game, and after each complete pair, in the order the
// referee counted the games (their `counted`), the LLR of the pentanomial model:
// N (mu1 - mu0) (2 x - mu0 - mu1) / (2 var), with x the mean score per game and var the
// variance of the pairs' score per game; where every pair scored the same, the exact ratio of
// the likeliest five-point distributions under mu1 and mu0. With an SPRT set, the LLR stops at
// the first pair that takes it to a bound: the decision, at the game that completed that pair.
function pairStatistics(records, first, sprt, set) {
  const lower = Math.log(sprt.beta / (1 - sprt.alpha));
  const upper = Math.log((1 - sprt.beta) / sprt.alpha);
  const ptnml = [0, 0, 0, 0, 0];
  const llr = [];
  let decision = null;
  const halves = new Map();
  const mu = (elo) => 1 / (1 + Math.pow(10, -elo / 400));
  const order = [...records].sort((a, b) => (a.counted || 0) - (b.counted || 0) || a.game - b.game);
  for (const r of order) {
    const h = r.result === '*' ? 1 : r.winner === first ? 2 : 0;
    const pair = Math.floor((r.game - 1) / 2);
    if (!halves.has(pair)) {
      halves.set(pair, h);
      continue;
    }
    ptnml[halves.get(pair) + h]++;
    if (decision) continue;
    const n = ptnml.reduce((a, b) => a + b, 0);
    const x = ptnml.reduce((a, c, k) => a + c * k / 4, 0) / n;
    const variance = ptnml.reduce((a, c, k) => a + c * (k / 4 - x) ** 2, 0) / n;
    const [mu0, mu1] = [mu(sprt.elo0), mu(sprt.elo1)];
    const mass = (m) => (m < x ? m / x : m > x ? (1 - m) / (1 - x) : 1);
    const value = ptnml.includes(n) ? n * (Math.log(mass(mu1)) - Math.log(mass(mu0)))
      : n * (mu1 - mu0) * (2 * x - mu0 - mu1) / (2 * variance);
    llr.push(value);
    if (set && (value <= lower || value >= upper)) decision = { game: r.game, llr: value };
  }
  return { ptnml, llr, decision, lower, upper };
}

// The value at a height of a plot, from the positions of its y ticks and the values they show.
async function yScale(plot) {
  const ticks = await plot.locator('.y-tick').evaluateAll((texts) =>
    texts.map((t) => ({ y: Number(t.getAttribute('y')), value: Number(t.textContent) })));
  const [a, b] = [ticks[0], ticks[ticks.length - 1]];
  return (y) => a.value + (y - a.y) * (b.value - a.value) / (b.y - a.y);
}

// The charts of the pair statistics against the records: the bars' heights and counts, and
// the LLR line's points and the bounds at the values the records make.
async function checkPairCharts(page, records, first) {
  const sprt = records[0].match.sprt;
  const expected = pairStatistics(records, first, sprt || { elo0: 0, elo1: 10, alpha: 0.05,
    beta: 0.05 }, Boolean(sprt));
  assert.ok(expected.llr.length > 0, 'the match has no complete pair');
  assert.equal(await page.locator('#pairs-section').isVisible(), true);

  const bars = page.locator('#plot-ptnml');
  const height = await yScale(bars);
  const drawn = await bars.locator('.bar').evaluateAll((rects) => rects.map((r) => ({
    score: Number(r.dataset.score), top: Number(r.getAttribute('y')),
    bottom: Number(r.getAttribute('y')) + Number(r.getAttribute('height')) })));
  assert.deepEqual(drawn.map((b) => b.score), [0, 0.5, 1, 1.5, 2]);
  drawn.forEach((b, k) => {
    assert.ok(Math.abs(height(b.bottom)) < 1e-6, `the bar of ${b.score} stands on 0`);
    assert.ok(Math.abs(height(b.top) - expected.ptnml[k]) < 0.01,
              `the bar of ${b.score} is ${height(b.top)} high for ${expected.ptnml[k]} pairs`);
  });
  assert.deepEqual((await bars.locator('.count').allTextContents()).map(Number), expected.ptnml);

  const line = page.locator('#plot-llr');
  const value = await yScale(line);
  const title = await line.locator('.title').textContent();
  assert.ok(title.startsWith(sprt ? 'LLR of the SPRT' : 'LLR over the pairs, no SPRT set'),
            title);
  const d = await line.locator('path.llr').getAttribute('d');
  const points = [...d.matchAll(/[ML]\s*([-\d.]+)[ ,]([-\d.]+)/g)].map((m) => [Number(m[1]),
    Number(m[2])]);
  assert.equal(points.length, expected.llr.length, 'one point per complete pair');
  const span = Math.abs(value(0) - value(1));  // one unit of the SVG in LLR
  points.forEach(([x, y], k) => {
    if (k > 0) assert.ok(x > points[k - 1][0], 'the pairs go left to right');
    assert.ok(Math.abs(value(y) - expected.llr[k]) <= span,
              `LLR after pair ${k + 1}: drawn ${value(y)}, expected ${expected.llr[k]}`);
  });
  for (const bound of ['lower', 'upper']) {
    const y = Number(await line.locator(`.bound.${bound}`).getAttribute('y1'));
    assert.ok(Math.abs(value(y) - expected[bound]) <= span,
              `the ${bound} bound at ${value(y)}, expected ${expected[bound]}`);
  }
  // The decision, marked at the end of the line where the SPRT took it, with its game.
  const mark = line.locator('circle.decision');
  if (expected.decision) {
    assert.equal(await mark.count(), 1, 'the decision is not marked');
    assert.equal(Number(await mark.getAttribute('data-game')), expected.decision.game);
    const [x, y] = points[points.length - 1];
    assert.ok(Math.abs(Number(await mark.getAttribute('cx')) - x) < 0.1 &&
              Math.abs(Number(await mark.getAttribute('cy')) - y) < 0.1,
              'the decision is not where the line ends');
    const label = await line.locator('.decision-label').textContent();
    assert.ok(label.includes(`at game ${expected.decision.game}`) &&
              label.includes('the match stopped there'), label);
    const row = await page.locator('#summary-table tr[data-key="sprt"] td').textContent();
    const accepted = expected.decision.llr >= expected.upper ? 'H1' : 'H0';
    assert.ok(row.startsWith(`${accepted} accepted at game ${expected.decision.game}: `), row);
  } else {
    assert.equal(await mark.count(), 0, 'a decision is marked that the records do not make');
  }
  return expected.llr.length;
}

// The perceived lightness (0 to 1) of a computed colour "rgb(r, g, b)".
function lightness(colour) {
  const [r, g, b] = colour.match(/\d+/g).map(Number);
  return (0.299 * r + 0.587 * g + 0.114 * b) / 255;
}

// The text of a row of a table of the page that has keys (the tested and summary tables).
const rowText = (page, table, key) =>
  page.locator(`#${table} tr[data-key="${key}"] td`).textContent();

// "2027-01-03 06:30:00 UTC" of a record's "2027-01-03T06:30:00Z".
const shownTime = (t) => `${t.slice(0, 10)} ${t.slice(11, 19)} UTC`;
// Distinct values in the order first seen, joined as the page joins a few: "a, b and c".
function joined(values) {
  const distinct = [...new Set(values)];
  return distinct.length < 2 ? distinct.join('')
    : distinct.slice(0, -1).join(', ') + ' and ' + distinct[distinct.length - 1];
}

// What was tested, against the match the records name and the runs that played them; and the
// page says that the match is not running, and does not reload.
async function checkTested(page, records) {
  const match = records[0].match;
  for (const [k, engine] of match.engines.entries()) {
    assert.equal(await page.locator(`#tested tr[data-key="command-${k}"] th`).textContent(),
                 engine.name);
    assert.equal(await rowText(page, 'tested', `command-${k}`), engine.command);
  }
  const games = Math.max(...records.map((r) => r.match.games));
  assert.ok((await rowText(page, 'tested', 'games')).startsWith(`${games}`));
  if (!match.clock) {
    assert.equal(await rowText(page, 'tested', 'time-control'), `${match.move_time} s a move`);
  }
  assert.ok((await rowText(page, 'tested', 'max-plies')).startsWith(`${match.max_plies} plies`));
  const counted = [...records].sort((a, b) => a.counted - b.counted);
  assert.ok(counted.every((r) => r.run), 'a record of this referee without the facts of its run');
  const starts = records.map((r) => r.run.started).sort();
  const dates = starts[0] === starts[starts.length - 1] ? shownTime(starts[0])
    : `the first game started ${shownTime(starts[0])}, the last game started ` +
      shownTime(starts[starts.length - 1]);
  assert.equal(await rowText(page, 'tested', 'dates'), dates);
  assert.equal(await rowText(page, 'tested', 'referee'),
               'bt-referee ' + joined(counted.map((r) => r.run.referee)));
  assert.equal(await rowText(page, 'tested', 'concurrency'),
               joined(counted.map((r) => String(r.run.concurrency))));
  const openings = await rowText(page, 'tested', 'openings');
  if (match.openings) {
    const file = joined(counted.map((r) => r.run.openings_file));
    assert.ok(openings.startsWith(`${match.openings.count} openings from ${file}, digest ` +
                                  `${match.openings.digest}, ${match.openings.order} order`),
              openings);
  } else {
    assert.equal(openings, 'none: every game starts from the usual position');
  }
  assert.equal(await page.locator('meta[http-equiv="refresh"]').count(), 0);
  assert.equal(await page.locator('#status').getAttribute('data-running'), 'false');
  assert.ok((await page.locator('#status').textContent()).startsWith(
    `The match is not running: ${records.length} of the ${games} games`));
}

// A tournament's ratings and crosstable against each engine's games in the records: every
// engine ranked once, best first, with its games and points (a game without result half a
// point to each), and each pairing's wins and losses; no first-engine score, Elo or pairs.
async function checkTournament(page, records) {
  const title = `Tournament report: ${engines.join(', ')}`;
  assert.equal(await page.title(), title);
  assert.equal(await page.locator('h1').textContent(), title);
  const cell = {};
  for (const a of engines) for (const b of engines) cell[a + ' ' + b] = { w: 0, l: 0, n: 0 };
  for (const r of records) {
    const [x, y] = [r.players[0].name, r.players[1].name];
    if (r.winner === null) {
      cell[x + ' ' + y].n++;
      cell[y + ' ' + x].n++;
    } else {
      const loser = r.winner === x ? y : x;
      cell[r.winner + ' ' + loser].w++;
      cell[loser + ' ' + r.winner].l++;
    }
  }
  const total = (e) => engines.filter((o) => o !== e).reduce((t, o) => {
    const c = cell[e + ' ' + o];
    return { games: t.games + c.w + c.l + c.n, points: t.points + c.w + c.n / 2 };
  }, { games: 0, points: 0 });
  const rows = await page.locator('#ratings tbody tr').evaluateAll((trs) =>
    trs.map((tr) => Array.from(tr.cells, (td) => td.textContent)));
  assert.equal(rows.length, engines.length);
  assert.deepEqual(rows.map((row) => row[0]), engines.map((e, k) => String(k + 1)));
  assert.deepEqual(rows.map((row) => row[1]).sort(), [...engines].sort());
  const elo = (text) => (text === '+inf' ? Infinity : text === '-inf' ? -Infinity : Number(text));
  rows.forEach((row, k) => {
    const t = total(row[1]);
    assert.equal(row[4], String(t.games), `the games of ${row[1]}`);
    assert.ok(row[5].startsWith(`${t.points}/${t.games} (`), `the score of ${row[1]}: ${row[5]}`);
    if (k > 0) assert.ok(elo(row[2]) <= elo(rows[k - 1][2]), 'the ratings are not best first');
  });
  const table = await page.locator('#crosstable tbody tr').evaluateAll((trs) =>
    trs.map((tr) => Array.from(tr.cells, (td) => td.textContent)));
  engines.forEach((a, i) => {
    assert.equal(table[i][0], a);
    engines.forEach((b, j) => {
      const c = cell[a + ' ' + b];
      const games = c.w + c.l + c.n;
      const text = a === b || games === 0 ? ''
        : `${c.w} - ${c.l}` + (c.n > 0 ? `, ${c.n} without result` : '') +
          ` (${c.w + c.n / 2}/${games})`;
      assert.equal(table[i][j + 1], text, `${a} against ${b}`);
    });
  });
  for (const gone of ['#plots-section', '#pairs-section', '#pairs-data',
    '#summary-table tr[data-key="score"]']) {
    assert.equal(await page.locator(gone).count(), 0, `${gone} in a tournament's report`);
  }
  for (let k = 0; k < engines.length; k++) {
    assert.equal(await page.locator(`#plot-time-${k}`).count(), 1);
    assert.equal(await page.locator(`#plot-memory-${k}`).count(), 1);
  }
}

// A game's book moves marked in the replay: the label of each of its opening's plies, in a
// look of its own, and the line that names them.
async function checkBook(page, records) {
  const index = records.findIndex((r) => bookOf(r) > 0);
  const book = await page.locator('#book');
  if (index < 0) {
    await page.locator('#games tbody tr').first().click();
    assert.equal(await book.textContent(), 'No book moves: the game has no opening.');
    return;
  }
  const r = records[index];
  const n = bookOf(r);
  await page.locator('#games tbody tr').nth(index).click();
  assert.equal(await book.textContent(),
               `Book moves: plies 1 to ${n}, the opening ${r.opening.slice(0, n).join(' ')}`);
  const label = page.locator('#ply');
  const looks = [];
  for (let at = 0; at <= Math.min(n + 1, r.moves.length); at++) {
    assert.equal(await label.textContent(), plyText(r, at));
    assert.equal(await label.evaluate((e) => e.classList.contains('book')), at > 0 && at <= n);
    looks.push(await label.evaluate((e) => getComputedStyle(e).color));
    const move = await page.locator('#last-move').textContent();
    assert.equal(move.includes('(book)'), at > 0 && at <= n, move);
    await page.keyboard.press('ArrowRight');
  }
  assert.notEqual(looks[1], looks[0], 'a book move looks like any other');
}

// The page of a running match reloads itself: its meta refresh (here after 1 s) is no script,
// and the page's policy lets it.
async function checkRefresh(page, html, dir) {
  const running = html.replace('<meta charset="utf-8">\n',
                               '<meta charset="utf-8">\n<meta http-equiv="refresh" content="1">\n');
  assert.notEqual(running, html);
  const runningPath = path.join(dir, 'running.html');
  fs.writeFileSync(runningPath, running);
  let loads = 0;
  const counter = () => loads++;
  page.on('load', counter);
  await page.goto(pathToFileURL(runningPath).href, { waitUntil: 'load' });
  for (let waited = 0; loads < 2 && waited < 10000; waited += 100) {
    await new Promise((done) => setTimeout(done, 100));
  }
  page.off('load', counter);
  assert.ok(loads >= 2, 'the page did not reload itself');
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
  // The policy lets exactly the page's one style and one script run: their hashes, computed
  // here, and nothing inline beyond them.
  const policy = await page.locator('meta[http-equiv="Content-Security-Policy"]')
    .getAttribute('content');
  const inline = await page.evaluate(() => ({
    styles: Array.from(document.querySelectorAll('style'), (e) => e.textContent),
    scripts: Array.from(document.querySelectorAll('script:not([type="application/json"])'),
      (e) => e.textContent),
    attributes: document.querySelectorAll('[style]').length,
  }));
  assert.equal(inline.styles.length, 1);
  assert.equal(inline.scripts.length, 1);
  assert.equal(inline.attributes, 0, 'a style attribute, which the policy refuses');
  const hash = (text) => `'sha256-${crypto.createHash('sha256').update(text).digest('base64')}'`;
  assert.equal(policy, `default-src 'none'; style-src ${hash(inline.styles[0])}; ` +
                       `script-src ${hash(inline.scripts[0])}`);
  // Every rule of the stylesheet parsed: a rule the browser cannot read is dropped.
  const source = inline.styles[0].replace(/\/\*[\s\S]*?\*\//g, '');
  assert.equal(await page.evaluate(() => document.styleSheets[0].cssRules.length),
               source.split('{').length - 1, 'a rule of the stylesheet did not parse');

  // The board: rank 1 on top, file a on the left; the far rows marked, each with the colour
  // of the side that wins there (white on rank 8, black on rank 1); files and ranks labelled.
  const layout = await page.locator('#board .square').evaluateAll((groups) =>
    Object.fromEntries(groups.map((g) => {
      const rect = g.querySelector('rect');
      return [g.dataset.square, { x: Number(rect.getAttribute('x')),
        y: Number(rect.getAttribute('y')), classes: Array.from(rect.classList),
        fill: getComputedStyle(rect).fill }];
    })));
  assert.equal(Object.keys(layout).length, 64);
  assert.ok(layout.a1.y < layout.a2.y && layout.a2.y < layout.a8.y, 'rank 1 is not on top');
  assert.ok(layout.a1.x < layout.b1.x && layout.b1.x < layout.h1.x, 'file a is not on the left');
  for (const [name, square] of Object.entries(layout)) {
    const goal = name[1] === '8' ? 'goal-w' : name[1] === '1' ? 'goal-b' : null;
    assert.deepEqual(square.classes.filter((c) => c.startsWith('goal-')), goal ? [goal] : [],
                     `the far-row mark of ${name}`);
  }
  // The tint shows: a far row's squares have colours of their own.
  const fills = (rank) => new Set(Object.entries(layout).filter(([name]) => name[1] === rank)
    .map(([, square]) => square.fill));
  const middle = new Set(['2', '3', '4', '5', '6', '7'].flatMap((rank) => [...fills(rank)]));
  for (const rank of ['1', '8']) {
    assert.ok([...fills(rank)].every((f) => !middle.has(f)), `rank ${rank} is not tinted`);
  }
  assert.ok([...fills('1')].every((f) => !fills('8').has(f)), 'the far rows look the same');
  const marks = await page.locator('#board .goal-mark').evaluateAll((rects) =>
    rects.map((r) => ({ side: r.classList.contains('goal-w') ? 'w' : 'b',
      top: Number(r.getAttribute('y')), bottom: Number(r.getAttribute('y')) +
        Number(r.getAttribute('height')), fill: getComputedStyle(r).fill })));
  assert.equal(marks.length, 2);
  for (const mark of marks) {
    const row = mark.side === 'w' ? layout.a8.y : layout.a1.y;
    assert.ok(mark.top >= row && mark.bottom <= row + (layout.a2.y - layout.a1.y),
              `the goal mark of ${mark.side} is beside its row`);
    assert.ok(mark.side === 'w' ? lightness(mark.fill) > 0.8 : lightness(mark.fill) < 0.2,
              `the goal mark of ${mark.side} has the colour ${mark.fill}`);
  }
  const labels = await page.locator('#board .coord').allTextContents();
  for (const label of 'abcdefgh12345678') assert.ok(labels.includes(label), `no label ${label}`);

  // What was tested, and the summary against the records: of two engines the first's score,
  // of more the ratings and the crosstable.
  await checkTested(page, records);
  const summary = await page.locator('#summary').textContent();
  if (tournament) {
    await checkTournament(page, records);
  } else {
    const n = wins + losses;
    const score = `${wins} - ${losses} [${(n > 0 ? wins / n : 0.5).toFixed(3)}] ${n}`;
    assert.equal(await rowText(page, 'summary-table', 'score'), score);
    assert.ok(summary.startsWith(`Score of ${first} vs ${second}: ${wins} - ${losses}  [`),
              summary);
  }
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
  // The board as drawn, each square's piece and mark, in one look.
  const look = () => page.evaluate(() => Array.from(document.querySelectorAll('#board .square'),
    (g) => {
      const piece = g.querySelector('circle.piece'), rect = g.querySelector('rect');
      const style = getComputedStyle(piece);
      return { name: g.dataset.square, shown: style.display !== 'none', fill: style.fill,
        w: piece.classList.contains('w'), b: piece.classList.contains('b'),
        from: rect.classList.contains('from'), to: rect.classList.contains('to'),
        square: getComputedStyle(rect).fill };
    }));
  // The pieces: which squares show one and of which colour. A white piece is light, a black
  // one dark; an empty square shows none.
  const readBoard = async (seen) => Object.fromEntries((seen || await look()).map((c) => {
    if (!c.shown) return [c.name, '.'];
    const light = lightness(c.fill);
    assert.ok(light > 0.8 || light < 0.2, `a piece of neither colour on ${c.name}: ${c.fill}`);
    assert.equal(c.w, light > 0.8, `the class of the piece on ${c.name}`);
    assert.equal(c.b, light < 0.2, `the class of the piece on ${c.name}`);
    return [c.name, light > 0.8 ? 'w' : 'b'];
  }));
  await page.locator('#games tbody tr').last().click();
  assert.equal(await page.locator('#ply').textContent(), plyText(game, 0));
  assert.deepEqual(await readBoard(), boardAfter(game.moves, 0));
  await page.keyboard.press('End');
  assert.equal(await page.locator('#ply').textContent(), plyText(game, plies));
  assert.deepEqual(await readBoard(), boardAfter(game.moves, plies));
  const lastMove = await page.locator('#last-move').textContent();
  assert.ok(lastMove.startsWith(`${plies}. ${game.moves[plies - 1]}`), lastMove);
  assert.equal(await page.locator('#game-result').textContent(),
               `game ${game.game}: ${game.result} {${game.reason}}`);
  // The last move's squares are marked, and none at the opening.
  // The marked squares; a marked square shows a colour that no other square has.
  const markedSquares = async (seen) => {
    const squares = seen || await look();
    const plain = new Set(squares.filter((q) => !q.from && !q.to).map((q) => q.square));
    for (const q of squares.filter((q) => q.from || q.to)) {
      assert.ok(!plain.has(q.square), `the mark on ${q.name} does not show`);
    }
    return { from: squares.filter((q) => q.from).map((q) => q.name),
             to: squares.filter((q) => q.to).map((q) => q.name) };
  };
  const moveSquares = (line) => {
    const m = /^MOVE ([a-h]) ([1-8]) TO ([a-h]) ([1-8])$/.exec(line);
    return { from: [m[1] + m[2]], to: [m[3] + m[4]] };
  };
  assert.deepEqual(await markedSquares(), moveSquares(game.moves[plies - 1]));

  // The first games ply by ply from the opening with the right arrow key, the others at
  // their end: the pieces where the moves put them, captures included, and the move just
  // played marked.
  let captures = 0;
  const stepped = options.has('quick') ? 2 : 8;
  for (let k = 0; k < records.length; k++) {
    const r = records[k];
    await page.locator('#games tbody tr').nth(k).click();
    assert.deepEqual(await markedSquares(), { from: [], to: [] });
    assert.deepEqual(await readBoard(), boardAfter(r.moves, 0), `the opening of game ${r.game}`);
    for (let n = k < stepped ? 0 : r.moves.length; n <= r.moves.length; n++) {
      await page.keyboard.press(k < stepped ? 'ArrowRight' : 'End');
      const at = Math.min(n + (k < stepped ? 1 : 0), r.moves.length);
      const [ply, seen] = await Promise.all([page.locator('#ply').textContent(), look()]);
      assert.equal(ply, plyText(r, at));
      const expected = boardAfter(r.moves, at);
      assert.deepEqual(await readBoard(seen), expected, `game ${r.game} after ${at} plies`);
      if (at > 0) assert.deepEqual(await markedSquares(seen), moveSquares(r.moves[at - 1]));
      const pieces = (b) => Object.values(b).filter((v) => v !== '.').length;
      if (at > 0 && pieces(expected) < pieces(boardAfter(r.moves, at - 1))) captures++;
    }
  }
  assert.ok(captures > 0, 'no game with a capture: the replay of captures is untested');
  await page.locator('#games tbody tr').last().click();
  await page.keyboard.press('End');

  // Back with the arrow key, to the first position and forward with the buttons.
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.locator('#ply').textContent(), plyText(game, plies - 1));
  assert.deepEqual(await readBoard(), boardAfter(game.moves, plies - 1));
  await page.locator('#first').click();
  assert.deepEqual(await readBoard(), boardAfter(game.moves, 0));
  await page.locator('#forward').click();
  await page.locator('#forward').click();
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.locator('#ply').textContent(), plyText(game, 3));
  assert.deepEqual(await readBoard(), boardAfter(game.moves, 3));
  await page.locator('#back').click();
  assert.deepEqual(await readBoard(), boardAfter(game.moves, 2));
  await page.locator('#last').click();
  assert.deepEqual(await readBoard(), boardAfter(game.moves, plies));
  // Stepping past either end stays there.
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.locator('#ply').textContent(), plyText(game, plies));

  await checkBook(page, records);
  const pairs = tournament ? 0 : await checkPairCharts(page, records, engines[0]);

  assert.deepEqual(errors, [], 'errors on the page');
  await page.screenshot({ path: screenshotPath, fullPage: true });

  const html = fs.readFileSync(reportPath, 'utf8');
  if (options.has('refresh')) await checkRefresh(page, html, userDataDir);
  // Without pair data (a report of before there was any) the page shows no charts and the
  // rest works: the same page, its script unchanged, with the pair data taken out; a
  // tournament's page has none.
  const bare = html.replace(/<script type="application\/json" id="pairs-data">[^<]*<\/script>/,
                            '');
  assert.equal(bare === html, tournament);
  const barePath = path.join(userDataDir, 'bare.html');
  fs.writeFileSync(barePath, bare);
  await page.goto(pathToFileURL(barePath).href, { waitUntil: 'load' });
  assert.equal(await page.locator('#pairs-section').isVisible(), false);
  assert.equal(await page.locator('#pair-plots svg').count(), 0);
  await page.locator('#games tbody tr').last().click();
  await page.keyboard.press('End');
  assert.deepEqual(await readBoard(), boardAfter(game.moves, plies));
  assert.deepEqual(errors, [], 'errors on the page without pair data');
  console.log(`report checked in ${executablePath}: ${records.length} games replayed, ` +
              `${pairs} pairs charted; screenshot ${screenshotPath}`);
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await context.close();
  fs.rmSync(userDataDir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
