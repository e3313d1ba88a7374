// Calls through the bridge the program's own page uses: the page's world
// asks with a `quillon:call` event and hears the answer as `quillon:answer`.
// Gives {status, value}: the answer's JSON, or its bytes as base64 text.
//
// Each call carries an id of its own, which the program's debug lines name
// from the call's start through the waits it makes to its answer. A call
// with no answer fails with that id and those lines: when the page's script
// times out, or, if the driver itself stays silent (the program's UI thread
// held), after `driverWaitMs`.
let calls = 0;

export async function callThroughBridge(session, command, args = {}, { driverWaitMs = 150000 } = {}) {
  const id = `e2e-${process.pid}-${++calls}`;
  let answer;
  try {
    answer = await session.executeAsync(
      `const [id, cmd, args, done] = arguments;
       const onAnswer = (e) => {
         const detail = String(e.detail);
         if (!detail.startsWith(id + '\\n')) return;
         document.removeEventListener('quillon:answer', onAnswer);
         done({ answer: JSON.parse(detail.slice(id.length + 1)) });
       };
       document.addEventListener('quillon:answer', onAnswer);
       const call = new CustomEvent('quillon:call', {
         detail: id + '\\n' + cmd + '\\n' + JSON.stringify(args), cancelable: true,
       });
       if (document.dispatchEvent(call)) done({ error: 'no bridge in this page' });`,
      [id, command, args],
      { signal: AbortSignal.timeout(driverWaitMs) },
    );
  } catch (error) {
    throw new Error(`${command} (page id ${id}) got no answer: ${error.message}\n${callLines(session, id)}`);
  }
  if (answer.error) throw new Error(`${command}: ${answer.error}`);
  const { status, json, bytes } = answer.answer;
  return { status, value: json !== undefined ? json : bytes };
}

// The program's debug lines of the call the page gave `id`: they name the
// call by the program's own number once it has arrived.
export function callLines(session, id) {
  const lines = session.log().split('\n');
  const arrived = lines.find((l) => l.includes(`(page ${id})`));
  const number = arrived && /call (\d+) /.exec(arrived)?.[1];
  if (!number) return `the program has no line of the call ${id}: it never arrived`;
  const mine = lines.filter((l) => new RegExp(`call ${number} `).test(l));
  return `the program's lines of the call:\n${mine.join('\n')}`;
}
