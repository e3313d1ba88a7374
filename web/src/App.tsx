import { useEffect, useState } from 'react';

import { invoke, listen } from './bridge';
import { DEEP_LINK_EVENT, linksOf } from './deepLinks';

type Capabilities =
  | { state: 'loading' }
  | { state: 'ready'; value: unknown }
  | { state: 'failed'; error: string };

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return JSON.stringify(error);
}

export default function App() {
  const [capabilities, setCapabilities] = useState<Capabilities>({ state: 'loading' });
  const [links, setLinks] = useState<string[]>([]);

  useEffect(() => {
    let alive = true;
    invoke<unknown>('platform_capabilities').then(
      (value) => alive && setCapabilities({ state: 'ready', value }),
      (error: unknown) => alive && setCapabilities({ state: 'failed', error: errorText(error) }),
    );
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    let stop: (() => void) | undefined;
    let alive = true;
    listen<unknown>(DEEP_LINK_EVENT, (event) => {
      const received = linksOf(event.payload);
      if (received.length) setLinks((current) => [...current, ...received]);
    }).then(
      (unlisten) => (alive ? (stop = unlisten) : unlisten()),
      (error: unknown) => console.error(`cannot follow ${DEEP_LINK_EVENT}:`, error),
    );
    return () => {
      alive = false;
      stop?.();
    };
  }, []);

  return (
    <main className="flex min-h-full items-center justify-center bg-slate-50 p-8 text-slate-900 dark:bg-ink dark:text-slate-100">
      <section className="w-full max-w-xl rounded-2xl border border-slate-200 bg-white p-8 shadow-sm dark:border-slate-700 dark:bg-slate-900">
        <header className="flex items-center gap-4">
          <img src="/corvane-favicon.svg" alt="" className="h-12 w-12 rounded-xl" />
          <div>
            <h1 className="text-3xl font-semibold tracking-tight">Corvane</h1>
            <p className="text-sm text-slate-500 dark:text-slate-400">The Corvane agent workspace</p>
          </div>
        </header>

        <div className="mt-8 space-y-6">
          <div>
            <h2 className="text-xs font-medium uppercase tracking-wider text-slate-500">This desktop</h2>
            {capabilities.state === 'loading' && (
              <p className="mt-2 text-sm text-slate-500">Checking what this desktop offers…</p>
            )}
            {capabilities.state === 'failed' && (
              <p role="alert" className="mt-2 text-sm text-red-600">
                {capabilities.error}
              </p>
            )}
            {capabilities.state === 'ready' && (
              <pre
                id="platform"
                className="mt-2 whitespace-pre-wrap break-all rounded-lg bg-slate-100 p-3 font-mono text-xs text-slate-700 dark:bg-slate-800 dark:text-slate-200"
              >
                {JSON.stringify(capabilities.value)}
              </pre>
            )}
          </div>

          <div>
            <h2 className="text-xs font-medium uppercase tracking-wider text-slate-500">Links received</h2>
            {links.length === 0 && (
              <p className="mt-2 text-sm text-slate-500">
                Links opened with <span className="font-mono">quillon://</span> appear here.
              </p>
            )}
            <ul id="deep-links" className="mt-2 space-y-1">
              {links.map((link, i) => (
                <li key={i} className="truncate rounded-md bg-teal-50 px-3 py-1.5 font-mono text-xs text-teal-900 dark:bg-teal-950 dark:text-teal-100">
                  {link}
                </li>
              ))}
            </ul>
          </div>
        </div>
      </section>
    </main>
  );
}
