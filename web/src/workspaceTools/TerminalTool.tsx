// A shell console on the agent's computer: a ticket from native code, then a
// WebSocket the page opens itself, drawn by the xterm.js emulator. The ticket
// is used once; to connect again the tool is mounted again.
import { ArrowDown, ArrowLeft, ArrowRight, ArrowUp, Keyboard } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { invoke, errorText, type ConsoleInfo, type Invoke } from '../bridge';
import { Button } from '../components/ui/button';
import { closeReason, inputMessages, isReady, openMessage, resizeMessage } from './consoleProtocol';

interface Disposable {
  dispose(): void;
}
export interface TerminalLike {
  cols: number;
  rows: number;
  open(el: HTMLElement): void;
  loadAddon(addon: unknown): void;
  write(data: string | Uint8Array): void;
  onData(cb: (data: string) => void): Disposable;
  onResize(cb: (size: { cols: number; rows: number }) => void): Disposable;
  focus(): void;
  dispose(): void;
}
export interface Emulator {
  createTerminal(options: Record<string, unknown>): TerminalLike;
  createFit(): { fit(): void };
}

export const TERMINAL_OPTIONS = {
  fontSize: 13,
  fontFamily: 'ui-monospace, SFMono-Regular, Menlo, monospace',
  cursorBlink: true,
  theme: { background: '#0b0f17' },
};

// Loaded when the tool first mounts, so the emulator never weighs on start-up.
async function loadXterm(): Promise<Emulator> {
  const [{ Terminal }, { FitAddon }] = await Promise.all([import('@xterm/xterm'), import('@xterm/addon-fit'), import('@xterm/xterm/css/xterm.css')]);
  return {
    createTerminal: (options) => new Terminal(options) as unknown as TerminalLike,
    createFit: () => new FitAddon(),
  };
}

const red = (text: string) => `\r\n\x1b[31m${text}\x1b[0m\r\n`;

const KEYS: { label: string; title?: string; send: string; icon?: React.ReactNode }[] = [
  { label: 'esc', send: '\x1b' },
  { label: 'tab', send: '\t' },
  { label: '^C', title: 'Ctrl-C', send: '\x03' },
  { label: 'Left', send: '\x1b[D', icon: <ArrowLeft size={14} /> },
  { label: 'Up', send: '\x1b[A', icon: <ArrowUp size={14} /> },
  { label: 'Down', send: '\x1b[B', icon: <ArrowDown size={14} /> },
  { label: 'Right', send: '\x1b[C', icon: <ArrowRight size={14} /> },
];

export function TerminalTool({ agentId, loadEmulator = loadXterm, call = invoke }: { agentId: string; loadEmulator?: () => Promise<Emulator>; call?: Invoke }) {
  const container = useRef<HTMLDivElement>(null);
  const socketRef = useRef<WebSocket | null>(null);
  const termRef = useRef<TerminalLike | null>(null);
  const [status, setStatus] = useState('connecting…');
  const touch = typeof navigator !== 'undefined' && (navigator.maxTouchPoints ?? 0) > 0;

  useEffect(() => {
    let cancelled = false;
    let ready = false;
    let observer: ResizeObserver | null = null;
    let frame = 0;
    const disposers: Disposable[] = [];
    setStatus('connecting…');

    void (async () => {
      let info: ConsoleInfo;
      try {
        info = await call('console_info', { agentId });
      } catch (e) {
        if (!cancelled) setStatus(`failed: ${errorText(e)}`);
        return;
      }
      if (cancelled) return;
      let emulator: Emulator;
      try {
        emulator = await loadEmulator();
      } catch (e) {
        if (!cancelled) setStatus(`failed: ${errorText(e)}`);
        return;
      }
      if (cancelled || !container.current) return;
      const term = emulator.createTerminal(TERMINAL_OPTIONS);
      const fit = emulator.createFit();
      term.loadAddon(fit);
      term.open(container.current);
      termRef.current = term;
      const refit = () => {
        try {
          fit.fit();
        } catch {
          // A container without a size yet cannot be fitted.
        }
      };
      frame = requestAnimationFrame(refit);
      if (typeof ResizeObserver !== 'undefined') {
        observer = new ResizeObserver(refit);
        observer.observe(container.current);
      }

      const ws = new WebSocket(info.websocket_url);
      ws.binaryType = 'arraybuffer';
      socketRef.current = ws;
      const send = (text: string) => {
        if (ws.readyState === WebSocket.OPEN) ws.send(text);
      };
      ws.onopen = () => {
        if (cancelled) return;
        setStatus('authorizing…');
        ws.send(openMessage(info.ticket));
      };
      ws.onmessage = (event: MessageEvent) => {
        if (cancelled) return;
        if (!ready) {
          if (isReady(event.data)) {
            ready = true;
            setStatus('connected');
            send(resizeMessage(term.cols, term.rows));
            term.focus();
          }
          return;
        }
        // Bytes go to the emulator as bytes: it decodes UTF-8 across frames.
        if (typeof event.data === 'string') term.write(event.data);
        else term.write(new Uint8Array(event.data as ArrayBuffer));
      };
      ws.onclose = (event: CloseEvent) => {
        ready = false;
        if (cancelled) return;
        const reason = closeReason(event.code);
        setStatus(`disconnected (${reason})`);
        term.write(red(`• disconnected (${reason})`));
      };
      ws.onerror = () => {
        if (cancelled) return;
        setStatus('connection error');
        term.write(red('• connection error'));
      };
      disposers.push(
        term.onData((data) => {
          if (!ready || ws.readyState !== WebSocket.OPEN) return;
          for (const m of inputMessages(data)) ws.send(m);
        }),
        term.onResize(({ cols, rows }) => {
          if (ready) send(resizeMessage(cols, rows));
        }),
      );
    })();

    return () => {
      cancelled = true;
      cancelAnimationFrame(frame);
      observer?.disconnect();
      for (const d of disposers) d.dispose();
      try {
        socketRef.current?.close();
      } catch {
        // Closing a socket that never opened may throw; it is gone either way.
      }
      termRef.current?.dispose();
      socketRef.current = null;
      termRef.current = null;
    };
  }, [agentId, call, loadEmulator]);

  const key = (text: string) => {
    const ws = socketRef.current;
    // The key bar does not wait for ready: only for an open socket.
    if (ws && ws.readyState === WebSocket.OPEN) for (const m of inputMessages(text)) ws.send(m);
    termRef.current?.focus();
  };

  return (
    <div className="flex h-full min-h-0 flex-col bg-[#0b0f17]" data-testid="terminal-tool">
      <div ref={container} className="min-h-0 flex-1 p-1" />
      {touch && (
        <div className="flex gap-1 border-t border-white/10 px-2 py-1">
          <Button variant="bare" title="Show keyboard" aria-label="Show keyboard" className="rounded px-2 py-1 text-xs text-white/80" onClick={() => termRef.current?.focus()}>
            <Keyboard size={14} />
          </Button>
          {KEYS.map((k) => (
            <Button
              variant="bare"
              key={k.label}
              title={k.title}
              aria-label={k.icon ? k.label : undefined}
              className="rounded px-2 py-1 font-mono text-xs text-white/80"
              onClick={() => key(k.send)}
            >
              {k.icon ?? k.label}
            </Button>
          ))}
        </div>
      )}
      <p className="px-2 py-1 font-mono text-xs text-white/60" data-testid="terminal-status" role="status">
        {status}
      </p>
    </div>
  );
}
