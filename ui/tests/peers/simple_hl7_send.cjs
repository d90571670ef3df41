// An HL7 instrument built on the npm simple-hl7 TCP client: sends the file's
// message (MLLP framing added by the client) to 127.0.0.1:<port> and writes
// the acknowledgment's bytes, as received, to standard output.
//
//   node tests/peers/simple_hl7_send.cjs <port> <message file>
const fs = require('node:fs');
const hl7 = require('simple-hl7');

const [port, file] = process.argv.slice(2);
const message = fs.readFileSync(file, 'latin1');
const client = hl7.Server.createTcpClient({ host: '127.0.0.1', port: Number(port), keepalive: true });
let raw = '';
client.connect((err) => {
  if (err) {
    console.error(err.message);
    process.exit(2);
  }
  client.client.on('data', (data) => {
    raw += data.toString('latin1');
  });
  client.send(message, (error, ack) => {
    if (error || !ack) {
      console.error(error ? error.message : 'no acknowledgment');
      process.exit(1);
    }
    // The client answers from its own data listener, before ours has seen
    // the last piece: write once the event is over.
    setImmediate(() =>
      process.stdout.write(raw, 'latin1', () => {
        client.close();
        process.exit(0);
      }),
    );
  });
});
