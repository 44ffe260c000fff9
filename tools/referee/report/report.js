// The match report's replay: draws the positions the referee wrote into the page's data and
// steps through them. It knows no rule of the game: each game brings its opening and, per
// ply, the squares that changed.
(function () {
  'use strict';
  const FILES = 'abcdefgh';
  const SIZE = 44;       // one square, in SVG units
  const MARGIN = 22;     // room for the labels and the goal marks around the board
  const games = JSON.parse(document.getElementById('match-data').textContent);
  const board = document.getElementById('board');
  const select = document.getElementById('game-select');

  function svg(tag, attributes, parent) {
    const element = document.createElementNS(board.namespaceURI, tag);
    for (const name of Object.keys(attributes)) element.setAttribute(name, attributes[name]);
    if (parent) parent.appendChild(element);
    return element;
  }

  // Square k is file k % 8, rank k / 8 + 1, as in the data. Rank 1 is drawn on top and file a
  // on the left, as the referee's --show draws the board: the first mover goes down the page.
  function squareName(k) { return FILES[k % 8] + (Math.floor(k / 8) + 1); }
  function squareIndex(name) { return 8 * (name.charCodeAt(1) - 49) + (name.charCodeAt(0) - 97); }
  function corner(k) { return { x: MARGIN + SIZE * (k % 8), y: MARGIN + SIZE * Math.floor(k / 8) }; }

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
      const label = svg('text', { class: 'coord', x: MARGIN + SIZE * (c + 0.5), y: y }, board);
      label.textContent = FILES[c];
    }
  }
  for (let r = 0; r < 8; r++) {
    const label = svg('text', { class: 'coord', x: MARGIN / 2, y: MARGIN + SIZE * (r + 0.5) + 4 },
                      board);
    label.textContent = String(r + 1);
  }
  // The far rows, beside the board on the right: white aims at rank 8, black at rank 1.
  for (const [row, side] of [[7, 'w'], [0, 'b']]) {
    const mark = svg('rect', {
      class: 'goal-mark goal-' + side, x: width - MARGIN + 5, y: MARGIN + SIZE * row + 4,
      width: 8, height: SIZE - 8,
    }, board);
    svg('title', {}, mark).textContent = (side === 'w' ? 'white' : 'black') + ' wins here';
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

  let game = 0, ply = 0, seen = [];
  function draw() {
    const g = games[game];
    const position = seen[ply];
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
    document.getElementById('ply').textContent = 'ply ' + ply + ' of ' + g.moves.length;
    document.getElementById('last-move').textContent = last
      ? ply + '. ' + moveLine(last) + '   (' + g.names[(ply - 1) % 2] + ', ' + g.ms[ply - 1] +
        ' ms)'
      : 'the opening: ' + g.names[0] + ' (white) moves first, ' + g.names[1] + ' (black) second';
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
    seen = positions(games[index]);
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
})();
