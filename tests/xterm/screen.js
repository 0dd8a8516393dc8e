// A browser's terminal for the end-to-end tests: xterm.js (@xterm/headless,
// the same parser and screen as the terminal of a web page, without the
// page) in a node process that the test kit (tests/kit/xterm.cc) drives
// over standard input and output in frames: a type byte, the length of the
// payload as four bytes, most significant first, and the payload.
//
//   to it    'w' bytes from the host, in UTF-8, drawn as they come
//            'k' keys, as a caller types them (xterm.js sends them on)
//            's' the screen, once everything before it is drawn
//   from it  'd' what xterm.js sends the host: the keys, its answers to
//              the host's questions (a cursor position report)
//            's' the screen: one line per row, then "cursor ROW COL"
//
//   node screen.js ROWS COLS
'use strict';
const { Terminal } = require('@xterm/headless');

const rows = parseInt(process.argv[2], 10) || 24;
const cols = parseInt(process.argv[3], 10) || 80;
const term = new Terminal({ rows, cols, scrollback: 1000, allowProposedApi: true });

function send(type, text) {
  const body = Buffer.from(text, 'utf8');
  const head = Buffer.alloc(5);
  head[0] = type.charCodeAt(0);
  head.writeUInt32BE(body.length, 1);
  process.stdout.write(Buffer.concat([head, body]));
}

term.onData((data) => send('d', data));

function screen() {
  const b = term.buffer.active;
  const lines = [];
  for (let y = 0; y < rows; y++) {
    const line = b.getLine(b.viewportY + y);
    lines.push(line ? line.translateToString(true) : '');
  }
  lines.push('cursor ' + b.cursorY + ' ' + b.cursorX);
  return lines.join('\n');
}

let pending = Buffer.alloc(0);
process.stdin.on('data', (chunk) => {
  pending = Buffer.concat([pending, chunk]);
  while (pending.length >= 5) {
    const len = pending.readUInt32BE(1);
    if (pending.length < 5 + len) break;
    const type = String.fromCharCode(pending[0]);
    const body = pending.subarray(5, 5 + len);
    pending = pending.subarray(5 + len);
    if (type === 'w') term.write(new Uint8Array(body));
    else if (type === 'k') term.input(body.toString('utf8'), true);
    else if (type === 's') term.write('', () => send('s', screen()));
  }
});
process.stdin.on('end', () => process.exit(0));
