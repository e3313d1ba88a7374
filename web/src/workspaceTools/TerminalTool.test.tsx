// The terminal against the fake console of tests/peers, a real `ws` server
// on 127.0.0.1, with a recording stand-in for the emulator.
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { fake, invoke } from '../test/fakeBridge';
import { startConsolePeer } from './consolePeer.mjs';
import { TerminalTool, type Emulator, type TerminalLike } from './TerminalTool';

let stop = () => {};
let port = 0;

beforeAll(async () => {
  ({ port, stop } = await startConsolePeer());
});
afterAll(() => stop());
beforeEach(() => fake.reset());
afterEach(() => cleanup());

interface FakeTerm extends TerminalLike {
  written: (string | Uint8Array)[];
  type(data: string): void;
  resize(cols: number, rows: number): void;
  disposed: boolean;
}

function fakeEmulator() {
  const terms: FakeTerm[] = [];
  const emulator: Emulator = {
    createTerminal: (options) => {
      let onData: (d: string) => void = () => {};
      let onResize: (s: { cols: number; rows: number }) => void = () => {};
      const t: FakeTerm = {
        cols: 80,
        rows: 24,
        written: [],
        disposed: false,
        open: () => {},
        loadAddon: () => {},
        write: (d) => void t.written.push(d),
        onData: (cb) => ((onData = cb), { dispose: () => {} }),
        onResize: (cb) => ((onResize = cb), { dispose: () => {} }),
        focus: () => {},
        dispose: () => void (t.disposed = true),
        type: (d) => onData(d),
        resize: (cols, rows) => {
          t.cols = cols;
          t.rows = rows;
          onResize({ cols, rows });
        },
      };
      expect(options).toMatchObject({ fontSize: 13, cursorBlink: true, theme: { background: '#0b0f17' } });
      terms.push(t);
      return t;
    },
    createFit: () => ({ fit: () => {} }),
  };
  return { terms, load: () => Promise.resolve(emulator) };
}

const messages = async () => (await (await fetch(`http://127.0.0.1:${port}/__messages`)).json()) as { text: string | null; protocol: string | null }[];
const reset = () => fetch(`http://127.0.0.1:${port}/__reset`);
const status = () => screen.getByTestId('terminal-status').textContent;
const text = (chunks: (string | Uint8Array)[]) => chunks.map((c) => (typeof c === 'string' ? c : new TextDecoder().decode(c))).join('');

function mount(ticket: string, agentId = 'agent-1') {
  const emu = fakeEmulator();
  fake.answer('console_info', { websocket_url: `ws://127.0.0.1:${port}/console`, ticket, protocol: 'corvane.console.v1', expires_at: 0 });
  const view = render(<TerminalTool agentId={agentId} loadEmulator={emu.load} call={invoke} />);
  return { ...emu, view };
}

describe('the terminal tool', () => {
  it('opens with the ticket, drops output before ready, resizes once, then echoes typed input', async () => {
    await reset();
    const { terms } = mount('cvtk_ok');
    await waitFor(() => expect(status()).toBe('connected'));
    expect(invoke).toHaveBeenCalledWith('console_info', { agentId: 'agent-1' });
    const t = terms[0]!;
    t.type('ls\r');
    await waitFor(() => expect(text(t.written)).toBe('echo:ls\r'));
    // The early output never reached the emulator; the binary echo came as bytes.
    expect(t.written[0]).toBeInstanceOf(Uint8Array);
    act(() => t.resize(100, 30));
    await waitFor(async () => expect((await messages()).length).toBe(4));
    const got = await messages();
    expect(got.map((m) => m.text)).toEqual([
      '{"type":"console_open","protocol":"corvane.console.v1","ticket":"cvtk_ok"}',
      '{"type":"resize","cols":80,"rows":24}',
      '{"type":"input","data":"ls\\r"}',
      '{"type":"resize","cols":100,"rows":30}',
    ]);
    // No sub-protocol is asked for at the handshake.
    expect(got[0]!.protocol).toBeNull();
  });

  it('sends a long paste as 65,536-byte input messages', async () => {
    await reset();
    const { terms } = mount('cvtk_ok');
    await waitFor(() => expect(status()).toBe('connected'));
    terms[0]!.type('é'.repeat(40_000));
    await waitFor(async () => expect((await messages()).length).toBe(4));
    const inputs = (await messages()).slice(2).map((m) => JSON.parse(m.text!).data as string);
    expect(inputs.map((d) => new TextEncoder().encode(d).length)).toEqual([65_536, 80_000 - 65_536]);
  });

  it('hands a character cut across two binary frames to the emulator as bytes, in order', async () => {
    const { terms } = mount('cvtk_split');
    await waitFor(() => expect(terms[0]?.written.length).toBe(2));
    const [a, b] = terms[0]!.written as Uint8Array[];
    expect([...a!, ...b!]).toEqual([0xc3, 0xa9]);
    expect(new TextDecoder().decode(new Uint8Array([...a!, ...b!]))).toBe('é');
  });

  it('ignores a ready message of another protocol and stays authorizing', async () => {
    // The peer sends that ready message and one output frame; once the page's
    // socket has had both, nothing more is coming.
    const frames: unknown[] = [];
    const Socket = globalThis.WebSocket;
    vi.stubGlobal(
      'WebSocket',
      class extends Socket {
        constructor(url: string | URL, protocols?: string | string[]) {
          super(url, protocols);
          this.addEventListener('message', (e) => frames.push(e.data));
        }
      },
    );
    try {
      const { terms } = mount('cvtk_other');
      await waitFor(() => expect(frames).toHaveLength(2));
      await act(async () => undefined);
      expect(status()).toBe('authorizing…');
      expect(terms[0]!.written).toEqual([]);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it.each([
    ['cvtk_4401', 'unauthorized'],
    ['cvtk_4404', 'unknown agent'],
    ['cvtk_4502', 'no reachable address'],
    ['cvtk_4000', 'code 4000'],
  ])('a console that closes with %s shows "%s"', async (ticket, reason) => {
    const { terms } = mount(ticket);
    await waitFor(() => expect(status()).toBe(`disconnected (${reason})`));
    expect(text(terms[0]!.written)).toBe(`\r\n\x1b[31m• disconnected (${reason})\x1b[0m\r\n`);
  });

  it('shows a refused ticket and opens no socket', async () => {
    await reset();
    const emu = fakeEmulator();
    fake.fail('console_info', 'terminal requires a coordinator-managed Agent');
    render(<TerminalTool agentId="https://x.example/" loadEmulator={emu.load} call={invoke} />);
    await waitFor(() => expect(status()).toBe('failed: terminal requires a coordinator-managed Agent'));
    expect(emu.terms).toEqual([]);
    expect(await messages()).toEqual([]);
  });

  it('a console that is not there ends in a connection error', async () => {
    const emu = fakeEmulator();
    fake.answer('console_info', { websocket_url: 'ws://127.0.0.1:1/console', ticket: 't' });
    render(<TerminalTool agentId="a" loadEmulator={emu.load} call={invoke} />);
    await waitFor(() => expect(status()).toMatch(/^(connection error|disconnected \(code 1006\))$/));
    await waitFor(() => expect(text(emu.terms[0]!.written)).toContain('• connection error'));
  });

  it('switching agent closes the old socket and asks for a new ticket', async () => {
    const { terms, view } = mount('cvtk_ok', 'a1');
    await waitFor(() => expect(status()).toBe('connected'));
    view.rerender(<TerminalTool agentId="a2" loadEmulator={() => Promise.resolve(fakeEmulator().load()).then((x) => x)} call={invoke} />);
    await waitFor(() => expect(invoke).toHaveBeenLastCalledWith('console_info', { agentId: 'a2' }));
    expect(terms[0]!.disposed).toBe(true);
  });
});
