// The UDP sockets opened in this process, so a suite can let go of the ones
// the WebRTC stack leaves open after its connections close (a transport that
// never finished gathering keeps its socket), which would keep the process
// alive. Imported before the stack, so its sockets are made through here.
import dgram from 'node:dgram';
import { syncBuiltinESMExports } from 'node:module';

const open = new Set();
const create = dgram.createSocket;
dgram.createSocket = (...args) => {
  const socket = create(...args);
  open.add(socket);
  socket.once('close', () => open.delete(socket));
  return socket;
};
syncBuiltinESMExports();

/** Closes every UDP socket of this process still open: call it once every room server has stopped. */
export function closeLeftoverSockets() {
  for (const socket of open) {
    try {
      socket.close();
    } catch {
      // already closing
    }
  }
  open.clear();
}
