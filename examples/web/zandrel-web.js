// The caller's terminal in the page: xterm.js, 80 by 25 with the colours of
// a PC's colour adapter, on a WebSocket to websockify, which forwards the
// bytes to the node listener (zandrel-node with the line ",utf8").
//
// Both ways the bytes go in binary frames: the door's UTF-8 to the terminal,
// the caller's keys (as UTF-8) to the door. websockify ends the connection
// on a text frame, which the door would take for a hang-up.
(function () {
  'use strict';

  // The colour adapter's sixteen colours, as PCBoard's @X codes and the
  // door's ANSI colours mean them: dark yellow is brown, bold is bright.
  const cga = {
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
    brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
    foreground: '#aaaaaa', background: '#000000', cursor: '#aaaaaa'
  };

  const term = new Terminal({
    cols: 80,
    rows: 25,
    theme: cga,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", monospace',
    fontSize: 16,
    drawBoldTextInBrightColors: true,
    minimumContrastRatio: 1,
    scrollback: 1000
  });
  term.open(document.getElementById('terminal'));
  term.focus();
  // For tests and for the curious: the terminal object.
  window.zandrelTerminal = term;

  const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
  const ws = new WebSocket(scheme + location.host + '/websockify', ['binary']);
  ws.binaryType = 'arraybuffer';
  const encoder = new TextEncoder();

  ws.onopen = function () { document.title = 'The Zandrel Message Door: connected'; };
  ws.onmessage = function (e) {
    if (typeof e.data === 'string') term.write(e.data);
    else term.write(new Uint8Array(e.data));
  };
  ws.onclose = function () {
    document.title = 'The Zandrel Message Door: call ended';
    term.write('\r\n\x1b[0m[The call has ended]\r\n');
  };

  function send(bytes) {
    if (ws.readyState === WebSocket.OPEN) ws.send(bytes);
  }
  // Typed text and keys, as UTF-8 bytes in a binary frame.
  term.onData(function (data) { send(encoder.encode(data)); });
  // Bytes xterm.js produces as such (some mouse reports): one byte each.
  term.onBinary(function (data) {
    const bytes = new Uint8Array(data.length);
    for (let i = 0; i < data.length; ++i) bytes[i] = data.charCodeAt(i) & 0xff;
    send(bytes);
  });
})();
