// The match report's script: the replay board, which draws the positions the referee wrote
// into the page's data and steps through them, and the charts of the pair statistics. It knows
// no rule of the game: each game brings its opening and, per ply, the squares that changed, and
// how many of its first plies are book moves, its opening's.
(function () {
  'use strict';
  const games = JSON.parse(document.getElementById('match-data').textContent);
  const board = document.getElementById('board');

  // An SVG element (in the namespace of the board's) with its attributes and text.
  function svg(tag, attributes, parent, text) {
    const element = document.createElementNS(board.namespaceURI, tag);
    for (const name of Object.keys(attributes)) element.setAttribute(name, attributes[name]);
    if (text !== undefined) element.textContent = text;
    if (parent) parent.appendChild(element);
    return element;
  }

  replay();
  pairCharts();

  function replay() {
    const FILES = 'abcdefgh';
    const SIZE = 44;       // one square, in SVG units
    const MARGIN = 22;     // room for the labels and the goal marks around the board
    const select = document.getElementById('game-select');

    // Square k is file k % 8, rank k / 8 + 1, as in the data. Rank 1 is drawn on top and file a
    // on the left, as the referee's --show draws the board: the first mover goes down the page.
    function squareName(k) { return FILES[k % 8] + (Math.floor(k / 8) + 1); }
    function squareIndex(name) { return 8 * (name.charCodeAt(1) - 49) + (name.charCodeAt(0) - 97); }
    function corner(k) {
      return { x: MARGIN + SIZE * (k % 8), y: MARGIN + SIZE * Math.floor(k / 8) };
    }

    const width = 2 * MARGIN + 8 * SIZE;
    board.setAttribute('viewBox', '0 0 ' + width + ' ' + width);
    svg('rect', { class: 'frame', x: 0, y: 0, width: width, height: width }, board);
    const squares = [], kinds = [], pieces = [];
    for (let k = 0; k < 64; k++) {
      const at = corner(k);
      const rank = Math.floor(k / 8);
      const group = svg('g', { class: 'square', 'data-square': squareName(k) }, board);
      let kind = (k % 8 + rank) % 2 === 0 ? 'sq dark' : 'sq light';
      // Each side wins on the row the other starts from.
      if (rank === 7) kind += ' goal goal-w';
      if (rank === 0) kind += ' goal goal-b';
      kinds[k] = kind;
      squares[k] = svg('rect', { class: kind, x: at.x, y: at.y, width: SIZE, height: SIZE }, group);
      pieces[k] = svg('circle', {
        class: 'piece', cx: at.x + SIZE / 2, cy: at.y + SIZE / 2, r: SIZE * 0.36,
      }, group);
    }
    for (let c = 0; c < 8; c++) {
      for (const y of [MARGIN - 7, width - MARGIN + 15]) {
        svg('text', { class: 'coord', x: MARGIN + SIZE * (c + 0.5), y: y }, board, FILES[c]);
      }
    }
    for (let r = 0; r < 8; r++) {
      svg('text', { class: 'coord', x: MARGIN / 2, y: MARGIN + SIZE * (r + 0.5) + 4 }, board,
          String(r + 1));
    }
    // The far rows, beside the board on the right: white aims at rank 8, black at rank 1.
    for (const [row, side] of [[7, 'w'], [0, 'b']]) {
      const mark = svg('rect', {
        class: 'goal-mark goal-' + side, x: width - MARGIN + 5, y: MARGIN + SIZE * row + 4,
        width: 8, height: SIZE - 8,
      }, board);
      svg('title', {}, mark, (side === 'w' ? 'white' : 'black') + ' wins here');
    }

    // The position after each ply of a game, as 64 characters: '.', 'w' or 'b'.
    function positions(g) {
      const out = [g.start];
      for (const changes of g.changes) {
        const cells = out[out.length - 1].split('');
        for (let i = 0; i + 2 < changes.length; i += 3) {
          cells[squareIndex(changes.slice(i, i + 2))] = changes[i + 2];
        }
        out.push(cells.join(''));
      }
      return out;
    }
    function moveLine(m) { return 'MOVE ' + m[0] + ' ' + m[1] + ' TO ' + m[2] + ' ' + m[3]; }
    // The plies of the game's opening; none in the pages of before they were marked.
    function bookPlies(g) { return Number.isInteger(g.book) ? g.book : 0; }

    let game = 0, ply = 0, boards = [];
    function draw() {
      const g = games[game];
      const position = boards[ply];
      const last = ply > 0 ? g.moves[ply - 1] : null;
      const from = last ? squareIndex(last.slice(0, 2)) : -1;
      const to = last ? squareIndex(last.slice(2, 4)) : -1;
      for (let k = 0; k < 64; k++) {
        let kind = kinds[k];
        if (k === from) kind += ' from';
        if (k === to) kind += ' to';
        squares[k].setAttribute('class', kind);
        const piece = position[k];
        pieces[k].setAttribute('class', piece === '.' ? 'piece none' : 'piece ' + piece);
      }
      const book = bookPlies(g);
      const inBook = ply > 0 && ply <= book;
      const plyLabel = document.getElementById('ply');
      plyLabel.textContent = 'ply ' + ply + ' of ' + g.moves.length + (inBook ? ' (book)' : '');
      plyLabel.classList.toggle('book', inBook);
      document.getElementById('last-move').textContent = last
        ? ply + '. ' + moveLine(last) + (inBook ? ' (book)' : '') + '   (' +
          g.names[(ply - 1) % 2] + ', ' + g.ms[ply - 1] + ' ms)'
        : 'the start: ' + g.names[0] + ' (white) moves first, ' + g.names[1] + ' (black) second';
      document.getElementById('book').textContent = book > 0
        ? 'Book moves: plies 1 to ' + book + ', the opening ' + g.moves.slice(0, book).join(' ')
        : 'No book moves: the game has no opening.';
      document.getElementById('side-w').textContent = g.names[0];
      document.getElementById('side-b').textContent = g.names[1];
      document.getElementById('game-result').textContent = ply === g.moves.length
        ? 'game ' + g.game + ': ' + g.result + ' {' + g.reason + '}' : '';
      const rows = document.querySelectorAll('#games tbody tr');
      for (let i = 0; i < rows.length; i++) rows[i].classList.toggle('selected', i === game);
    }
    function go(to) { ply = Math.max(0, Math.min(games[game].moves.length, to)); draw(); }
    function show(index, at) {
      game = index;
      boards = positions(games[index]);
      select.value = String(index);
      go(at);
    }
    games.forEach(function (g, i) {
      const option = document.createElement('option');
      option.value = String(i);
      option.textContent = 'game ' + g.game + ': ' + g.names[0] + ' vs ' + g.names[1] + ', ' +
                           g.result;
      select.appendChild(option);
    });
    select.addEventListener('change', function () { show(Number(select.value), 0); });
    document.getElementById('first').addEventListener('click', function () { go(0); });
    document.getElementById('back').addEventListener('click', function () { go(ply - 1); });
    document.getElementById('forward').addEventListener('click', function () { go(ply + 1); });
    document.getElementById('last').addEventListener('click', function () { go(Infinity); });
    document.addEventListener('keydown', function (e) {
      if (games.length === 0 || (e.target && e.target.tagName === 'SELECT')) return;
      const keys = { ArrowLeft: ply - 1, ArrowRight: ply + 1, ArrowUp: 0, Home: 0,
                     ArrowDown: Infinity, End: Infinity };
      if (!(e.key in keys)) return;
      e.preventDefault();
      go(keys[e.key]);
    });
    document.querySelectorAll('#games tbody tr').forEach(function (row) {
      row.addEventListener('click', function () {
        show(Number(row.dataset.index), 0);
        document.getElementById('replay-section').scrollIntoView();
      });
    });
    if (games.length > 0) show(0, 0);
  }

  // The pair statistics, when the page has them: the first engine's pair scores as bars and the
  // SPRT's log-likelihood ratio over the pairs as a line between its two bounds.
  function pairCharts() {
    const source = document.getElementById('pairs-data');
    const host = document.getElementById('pair-plots');
    if (!source || !host) return;
    const data = JSON.parse(source.textContent);
    const WIDTH = 560, HEIGHT = 260, LEFT = 64, RIGHT = 16, TOP = 28, BOTTOM = 44;
    const plotW = WIDTH - LEFT - RIGHT, plotH = HEIGHT - TOP - BOTTOM;

    const isNumber = (x) => typeof x === 'number' && isFinite(x);
    // A step of 1, 2 or 5 times a power of ten that cuts span into at most `most` pieces.
    function niceStep(span, most) {
      let step = Math.pow(10, Math.floor(Math.log10(span / most)));
      for (const k of [1, 2, 5, 10]) {
        if (span / (k * step) <= most) return k * step;
      }
      return 10 * step;
    }

    // A plot's frame: title, axes, labels and ticks on the y axis every step from yLow to
    // yHigh, both multiples of step. Returns the SVG element and the map from values to heights.
    function frame(id, title, xLabel, yLabel, yLow, yHigh, step) {
      const plot = svg('svg', { id: id, class: 'plot', viewBox: '0 0 ' + WIDTH + ' ' + HEIGHT,
        width: WIDTH, height: HEIGHT, role: 'img', 'aria-label': title }, host);
      svg('text', { x: LEFT, y: 16, class: 'title' }, plot, title);
      svg('line', { class: 'axis', x1: LEFT, y1: TOP + plotH, x2: LEFT + plotW, y2: TOP + plotH },
          plot);
      svg('line', { class: 'axis', x1: LEFT, y1: TOP, x2: LEFT, y2: TOP + plotH }, plot);
      const Y = (y) => TOP + plotH * (1 - (y - yLow) / (yHigh - yLow));
      const decimals = Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
      const ticks = Math.round((yHigh - yLow) / step);
      for (let k = 0; k <= ticks; k++) {
        const y = yLow + step * k;
        svg('text', { class: 'tick y-tick', x: LEFT - 6, y: Y(y), 'text-anchor': 'end',
          'dominant-baseline': 'middle' }, plot, y.toFixed(decimals));
      }
      svg('text', { class: 'label', x: LEFT + plotW / 2, y: HEIGHT - 6, 'text-anchor': 'middle' },
          plot, xLabel);
      svg('text', { class: 'label', x: 12, y: TOP + plotH / 2, 'text-anchor': 'middle',
        transform: 'rotate(-90 12 ' + (TOP + plotH / 2) + ')' }, plot, yLabel);
      return { plot: plot, Y: Y };
    }

    // The engine that moves first in odd games, whose pair scores the counts are.
    const first = games.length === 0 ? 'the first engine'
      : games[0].game % 2 === 1 ? games[0].names[0] : games[0].names[1];
    let drawn = false;

    const counts = data.ptnml;
    const pairs = Array.isArray(counts) && counts.length === 5 && counts.every(isNumber)
      ? counts.reduce((a, b) => a + b, 0) : 0;
    if (pairs > 0) {
      // Whole ticks, and room above the highest bar for its count and the Elo line.
      const step = Math.max(1, niceStep(Math.max.apply(null, counts) * 1.25, 5));
      const top = step * Math.ceil(Math.max.apply(null, counts) * 1.25 / step);
      const chart = frame('plot-ptnml', 'Pair scores of ' + first + ' (' + pairs +
                          (pairs === 1 ? ' pair)' : ' pairs)'),
                          'score of the pair (two games, colours swapped)', 'pairs', 0, top, step);
      const slot = plotW / 5;
      counts.forEach(function (count, k) {
        const x = LEFT + slot * k + slot * 0.15;
        const y = chart.Y(count);
        const bar = svg('rect', { class: 'bar', x: x, y: y, width: slot * 0.7,
          height: TOP + plotH - y, 'data-score': k / 2 }, chart.plot);
        svg('title', {}, bar, count + ' pairs scored ' + k / 2);
        svg('text', { class: 'count', x: x + slot * 0.35, y: y - 4, 'text-anchor': 'middle' },
            chart.plot, String(count));
        svg('text', { class: 'tick', x: x + slot * 0.35, y: TOP + plotH + 16,
          'text-anchor': 'middle' }, chart.plot, String(k / 2));
      });
      const e = data.pair_elo;
      if (e && isNumber(e.score)) {
        const elo = (v, infinite) => (isNumber(v) ? v.toFixed(1) : infinite);
        svg('text', { class: 'legend', x: LEFT + plotW - 4, y: TOP + 12, 'text-anchor': 'end' },
            chart.plot,
            'Elo (pairs): ' + elo(e.elo, e.score >= 0.5 ? 'inf' : '-inf') + ', 95% interval [' +
            elo(e.low, '-inf') + ', ' + elo(e.high, 'inf') + ']');
      }
      drawn = true;
    }

    // [pairs, LLR] points up to the SPRT's decision, if any, which the line ends at.
    const llr = data.llr;
    const test = data.sprt || {};
    const decision = data.decision && isNumber(data.decision.llr) &&
      isNumber(data.decision.pairs) ? data.decision : null;
    if (Array.isArray(llr) && llr.length > 0 &&
        llr.every((p) => Array.isArray(p) && p.length === 2 && p.every(isNumber))) {
      const bounds = [test.lower, test.upper].filter(isNumber);
      const values = llr.map((p) => p[1]).concat(bounds, [0], decision ? [decision.llr] : []);
      const least = Math.min.apply(null, values), most = Math.max.apply(null, values);
      const step = niceStep((most - least) * 1.1 || 1, 6);
      const low = step * Math.floor(least / step - 0.05);
      const high = step * Math.ceil(most / step + 0.05);
      const about = isNumber(test.elo0) && isNumber(test.elo1)
        ? ' (elo0=' + test.elo0 + ' elo1=' + test.elo1 + ', ' + (test.model || '') + ')' : '';
      const chart = frame('plot-llr', (test.set ? 'LLR of the SPRT over the pairs'
                                                : 'LLR over the pairs, no SPRT set') + about,
                          'pairs', 'log-likelihood ratio', low, high, step);
      const lastPair = Math.max(1, llr[llr.length - 1][0], decision ? decision.pairs : 0);
      const X = (pair) => LEFT + plotW * pair / lastPair;
      // Pairs are whole: at most five ticks, a whole number of pairs apart.
      const every = Math.max(1, niceStep(lastPair, 4));
      for (let pair = 0; pair <= lastPair; pair += every) {
        svg('text', { class: 'tick', x: X(pair), y: TOP + plotH + 16, 'text-anchor': 'middle' },
            chart.plot, String(pair));
      }
      svg('line', { class: 'reference', x1: LEFT, y1: chart.Y(0), x2: LEFT + plotW,
        y2: chart.Y(0) }, chart.plot);
      [['lower', test.lower, 'H0 accepted at or below '], ['upper', test.upper,
        'H1 accepted at or above ']].forEach(function (b) {
        if (!isNumber(b[1])) return;
        svg('line', { class: 'bound ' + b[0], x1: LEFT, y1: chart.Y(b[1]), x2: LEFT + plotW,
          y2: chart.Y(b[1]), 'data-value': b[1] }, chart.plot);
        svg('text', { class: 'legend', x: LEFT + plotW - 4, y: chart.Y(b[1]) + (b[0] === 'lower'
          ? 13 : -5), 'text-anchor': 'end' }, chart.plot, b[2] + b[1].toFixed(3));
      });
      const path = llr.map((p, k) => (k === 0 ? 'M' : 'L') + X(p[0]).toFixed(1) + ' ' +
                                     chart.Y(p[1]).toFixed(1)).join(' ');
      // One pair is a point, not a line.
      if (llr.length === 1) {
        svg('circle', { class: 'llr-point', cx: X(llr[0][0]), cy: chart.Y(llr[0][1]), r: 3 },
            chart.plot);
      }
      svg('path', { class: 'llr', d: path }, chart.plot);
      if (decision) {
        // Where the test decided (and an unsharded match stopped); games after it are not in the line.
        const text = decision.result + ' at game ' + decision.game +
            (decision.sharded ? ': the shards played on past it' : ': the match stopped there');
        const mark = svg('circle', { class: 'decision', cx: X(decision.pairs),
          cy: chart.Y(decision.llr), r: 4.5, 'data-game': decision.game }, chart.plot);
        svg('title', {}, mark, text + ' (LLR ' + decision.llr.toFixed(3) + ')' +
            (decision.after > 0 ? '; ' + decision.after + ' games counted after it, not drawn'
                                : ''));
        svg('text', { class: 'legend decision-label', x: LEFT + 8, y: TOP + 12 }, chart.plot,
            text);
      }
      drawn = true;
    }
    if (drawn) document.getElementById('pairs-section').hidden = false;
  }
})();
