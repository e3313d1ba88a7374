// Calls through the bridge the program's own page uses: the page's world
// asks with a `quillon:call` event and hears the answer as `quillon:answer`.
// Gives {status, value}: the answer's JSON, or its bytes as base64 text.
export async function callThroughBridge(session, command, args = {}) {
  const answer = await session.executeAsync(
    `const [cmd, args, done] = arguments;
     const id = 'e2e-' + Math.random().toString(16).slice(2);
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
    [command, args],
  );
  if (answer.error) throw new Error(`${command}: ${answer.error}`);
  const { status, json, bytes } = answer.answer;
  return { status, value: json !== undefined ? json : bytes };
}
