// A card under an agent's reply when one of its abilities is missing: what
// is missing, the next step, and continuing the request once it is ready.
import { useCallback, useEffect, useRef, useState } from 'react';

import { invoke } from '../bridge';
import { Button } from '../components/ui/button';
import { useLatest } from '../lib/useLatest';
import { findStatus, helpFlags, helpView, surfaceLink, type CapabilityStatus } from './capabilityHelp';
import type { CapabilityHelpRef, HistoryVerdict } from './invitations';
import { accountLabel, type SetupTarget } from './targets';

export interface CapabilityHelpCardProps {
  reference: CapabilityHelpRef;
  agentName: string;
  continueBlocked: boolean;
  openSetup: SetupTarget | null;
  verdict: HistoryVerdict | null;
  startSetup(target: SetupTarget): void;
  showDesktop(): void;
  continueRequest(reference: CapabilityHelpRef): void;
  /** Opens a link in the system browser. */
  openLink(url: string): void;
}

async function readCapabilities(agentName: string): Promise<unknown> {
  return JSON.parse(String(await invoke('agent_capabilities', { agentName })));
}

export function CapabilityHelpCard(props: CapabilityHelpCardProps) {
  const { reference: ref, agentName } = props;
  const [answer, setAnswer] = useState<unknown>(null);
  const [loading, setLoading] = useState(false);
  const [failed, setFailed] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [continuing, setContinuing] = useState(false);
  const readNo = useRef(0);
  const inputs = `${agentName}\n${ref.origin_context_id ?? ''}\n${ref.origin_message_id ?? ''}\n${ref.capability_id}`;
  const inputsRef = useLatest(inputs);
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const read = useCallback(async () => {
    const n = ++readNo.current;
    const at = inputsRef.current;
    setLoading(true);
    try {
      const value = await readCapabilities(agentName);
      if (!shown.current || n !== readNo.current || at !== inputsRef.current) return null;
      setAnswer(value);
      setFailed(false);
      return value;
    } catch {
      if (!shown.current || n !== readNo.current || at !== inputsRef.current) return null;
      setAnswer(null);
      setFailed(true);
      return null;
    } finally {
      if (shown.current && n === readNo.current) {
        setLoading(false);
        setLoaded(true);
      }
    }
  }, [agentName, inputsRef]);

  useEffect(() => {
    void read();
  }, [read, inputs]);

  const status: CapabilityStatus | null = findStatus(answer, ref.capability_id);
  const flags = helpFlags(ref.capability_id, status, failed);
  const view = helpView({ ref, status, loading, readFailed: failed, loaded, openSetup: props.openSetup, verdict: props.verdict });

  const openSurface = async () => {
    if (status?.action?.surface === 'agent_desktop') return props.showDesktop();
    let base: string;
    try {
      base = await invoke('console_base_url');
    } catch {
      return;
    }
    const link = surfaceLink(base, agentName, ref, status, flags);
    if (link) props.openLink(link);
  };
  const openAbilities = async () => {
    try {
      const base = (await invoke('console_base_url')).replace(/\/$/, '');
      const q = new URLSearchParams({ tab: 'customize', section: 'abilities', intent: 'view' });
      props.openLink(`${base}/agents/${encodeURIComponent(agentName)}?${q.toString()}`);
    } catch {
      // without a console base the button does nothing
    }
  };
  const continueOriginal = async () => {
    if (continuing || props.continueBlocked) return;
    setContinuing(true);
    const at = inputsRef.current;
    try {
      const fresh = await read();
      if (!fresh || !shown.current || at !== inputsRef.current) return;
      if (helpFlags(ref.capability_id, findStatus(fresh, ref.capability_id), false).ready) props.continueRequest(ref);
    } finally {
      if (shown.current) setContinuing(false);
    }
  };
  const start = (target: SetupTarget) => {
    if (!failed && flags.canAct) props.startSetup(target);
  };

  if (view.kind === 'hidden') return null;
  if (view.kind === 'history')
    return (
      <div className="text-sm text-muted-foreground" aria-label={`${view.line.replace(/ (finished|cancelled)$/, '')} setup history`}>
        {view.line}
        {view.restart && (
          <Button size="sm" variant="ghost" disabled={loading || failed || props.continueBlocked} onClick={() => start(view.restart!)}>
            Start again
          </Button>
        )}
      </div>
    );
  const checkAgain = (
    <Button size="sm" variant="ghost" onClick={() => void read()}>
      {loading ? 'Checking…' : 'Check again'}
    </Button>
  );
  if (view.kind === 'missing')
    return (
      <div className="rounded-xl border border-border p-3 text-sm" data-style="needs-user">
        <h4 className="font-semibold">I couldn’t find this ability</h4>
        <p>This request needs an ability that isn’t listed for this Agent yet, so I can’t offer a setup step here. A workspace Owner or Admin can review the Agent’s abilities.</p>
        <Button size="sm" onClick={() => void openAbilities()}>
          Open abilities
        </Button>
        {checkAgain}
      </div>
    );

  const a = status?.action ?? {};
  const label = flags.target ? accountLabel(flags.target.provider) : undefined;
  const off = loading || failed;
  let main: React.ReactNode = null;
  if (flags.ready)
    main = (
      <Button size="sm" disabled={loading || props.continueBlocked} onClick={() => void continueOriginal()}>
        Continue original request
      </Button>
    );
  else if (flags.canHelpHere && flags.target && label)
    main = (
      <Button size="sm" disabled={off} onClick={() => start(flags.target!)}>
        Connect {label} together
      </Button>
    );
  else if (flags.canHelpHere && ref.capability_id === 'collaboration')
    main = (
      <>
        <Button size="sm" disabled={off} onClick={() => start({ provider: 'slack', kind: 'workspace' })}>
          Connect Slack
        </Button>
        <Button size="sm" disabled={off} onClick={() => start({ provider: 'microsoft_teams', kind: 'workspace' })}>
          Connect Microsoft Teams
        </Button>
      </>
    );
  else if (a.kind === 'open_models' && flags.canAct)
    main = (
      <Button size="sm" disabled={off} onClick={() => void openSurface()}>
        Add a model
      </Button>
    );
  else if (a.kind === 'open_agent_desktop' && a.surface === 'agent_desktop')
    main = (
      <Button size="sm" onClick={props.showDesktop}>
        Show screen
      </Button>
    );
  else if (
    a.kind === 'open_settings' &&
    flags.canAct &&
    (['workspace_connections', 'credits', 'communication_accounts', 'coding', 'agent_abilities', 'agent_behavior', 'agent_memory'] as (string | undefined)[]).includes(a.surface)
  )
    main = (
      <Button size="sm" disabled={off} onClick={() => void openSurface()}>
        {flags.disabledByPolicy && a.setting_key && a.setting_control === 'choice'
          ? 'Choose a setting'
          : flags.disabledByPolicy && a.setting_key
            ? 'Enable permanently'
            : label
              ? `Connect ${label}`
              : 'Review access'}
      </Button>
    );

  return (
    <div className="rounded-xl border border-border p-3 text-sm" data-style={view.success ? 'success' : 'needs-user'}>
      <h4 className="font-semibold">{view.title}</h4>
      <p role="status">{view.status}</p>
      {view.owner && <p>{view.owner}</p>}
      <div className="flex flex-wrap gap-2">
        {main}
        {!flags.ready && checkAgain}
      </div>
      {status && !flags.ready && (
        <details>
          <summary>Connection details</summary>
          {status.detail && <p>{status.detail}</p>}
          {status.remediation && <p>{status.remediation}</p>}
          {flags.disabledByPolicy && a.temporary_grant_supported === false && <p>One-time action approval cannot turn on a disabled ability.</p>}
        </details>
      )}
    </div>
  );
}
