// The bridge's road as the benchmarks' page scripts take it: a call event the
// isolated-world script takes and answers with an answer event, as
// web/src/bridge does. Defines `invoke(cmd, args)` in the script it is put in;
// a refused call throws an Error of the answer's JSON, or the JSON itself
// with `rawError`.
export function pageInvoke({ rawError = false } = {}) {
  const refusal = rawError ? 'answer.json' : 'new Error(JSON.stringify(answer.json))';
  return `
  const calls = new Map();
  let nextCall = 1;
  document.addEventListener('quillon:answer', (e) => {
    const cut = e.detail.indexOf('\\n');
    const settle = calls.get(e.detail.slice(0, cut));
    calls.delete(e.detail.slice(0, cut));
    if (settle) settle(JSON.parse(e.detail.slice(cut + 1)));
  });
  const invoke = async (cmd, args) => {
    const id = String(nextCall++);
    const answered = new Promise((resolve) => calls.set(id, resolve));
    const call = new CustomEvent('quillon:call', { detail: id + '\\n' + cmd + '\\n' + JSON.stringify(args ?? {}), cancelable: true });
    if (document.dispatchEvent(call)) throw new Error('no bridge in this page');
    const answer = await answered;
    if (answer.status < 200 || answer.status > 299) throw ${refusal};
    return answer.json;
  };`;
}
