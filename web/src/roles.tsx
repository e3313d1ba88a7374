// What a window shows, chosen by the fragment of its address. Whoever opens
// a desktop or ghost window puts the role there.
import { StrictMode, Suspense, lazy, type ReactNode } from 'react';

import App from './App';
import { ErrorBoundary } from './ErrorBoundary';
import { PlatformProvider } from './platform';

export type WindowRole = { kind: 'desktop-host'; hostId: string } | { kind: 'desktop'; agentId: string } | { kind: 'ghost' } | { kind: 'main' };

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export function roleFromFragment(hash: string): WindowRole {
  if (hash.startsWith('#desktop-host/')) return { kind: 'desktop-host', hostId: decode(hash.slice(14)) };
  if (hash.startsWith('#desktop/')) return { kind: 'desktop', agentId: decode(hash.slice(9)) };
  if (hash === '#agent-ghost') return { kind: 'ghost' };
  return { kind: 'main' };
}

/** The document classes a role adds. */
export function markRole(role: WindowRole, doc: Document = document): void {
  if (role.kind === 'desktop' || role.kind === 'desktop-host') doc.body.classList.add('standalone-desktop');
  if (role.kind === 'ghost') doc.documentElement.classList.add('agent-ghost-window');
}

const HostDesktopWindow = lazy(() => import('./standalone/HostDesktopWindow'));
const DesktopWindow = lazy(() => import('./standalone/DesktopWindow'));
const AgentGhost = lazy(() => import('./standalone/AgentGhost'));

function LazyRole({ children }: { children: ReactNode }) {
  return <Suspense fallback={null}>{children}</Suspense>;
}

export function RoleView({ role }: { role: WindowRole }) {
  let view: ReactNode;
  switch (role.kind) {
    case 'desktop-host':
      view = (
        <LazyRole>
          <HostDesktopWindow hostId={role.hostId} />
        </LazyRole>
      );
      break;
    case 'desktop':
      view = (
        <LazyRole>
          <DesktopWindow agentId={role.agentId} />
        </LazyRole>
      );
      break;
    case 'ghost':
      view = (
        <LazyRole>
          <AgentGhost />
        </LazyRole>
      );
      break;
    default:
      view = (
        <StrictMode>
          <PlatformProvider>
            <App />
          </PlatformProvider>
        </StrictMode>
      );
  }
  return <ErrorBoundary>{view}</ErrorBoundary>;
}
