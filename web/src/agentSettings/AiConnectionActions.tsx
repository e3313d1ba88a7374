// How an agent's model connection is managed, with the way into the console
// to choose it or to sign in to the agent's own provider account.
import { useEffect, useState } from 'react';

import { invoke as bridgeInvoke, type Invoke } from '../bridge';
import { Button } from '../components/ui/button';
import { parseAnswer } from './useAllowance';

export interface AiConnectionActionsProps {
  /** The agent's workspace name. */
  agentName: string;
  shownName: string;
  openConsole(path: string): void;
  invoke?: Invoke;
}

type State = { kind: 'loading' } | { kind: 'not_manageable' } | { kind: 'failed' } | { kind: 'ready'; record: Record<string, unknown> };

const PROVIDERS: Record<string, string> = { claude: 'Claude', chatgpt: 'ChatGPT' };

export function AiConnectionActions({ agentName, shownName, openConsole, invoke = bridgeInvoke }: AiConnectionActionsProps) {
  const [state, setState] = useState<State>({ kind: 'loading' });

  useEffect(() => {
    let current = true;
    setState({ kind: 'loading' });
    invoke('agent_ai_connection', { agentName }).then(
      (answer) => {
        if (!current) return;
        const record = parseAnswer(answer);
        setState({ kind: 'ready', record: typeof record === 'object' && record !== null ? (record as Record<string, unknown>) : {} });
      },
      (error) => current && setState({ kind: error === 'not_manageable' ? 'not_manageable' : 'failed' }),
    );
    return () => {
      current = false;
    };
  }, [agentName, invoke]);

  const choose = () => openConsole(`/chat?${new URLSearchParams({ agent: agentName, ai: 'choose' }).toString()}`);

  if (state.kind === 'loading') return null;
  if (state.kind === 'not_manageable') return <p className="text-sm">{`Ask your workspace owner or admin to choose how ${shownName} thinks.`}</p>;
  if (state.kind === 'failed') return <p className="text-sm">{`Couldn’t check ${shownName}’s AI connection. Try again in a moment.`}</p>;

  const { mode, signed_in: signedIn, sign_in: signIn, computer_ready: ready } = state.record;
  if (mode === 'personal' && signedIn !== true && typeof signIn === 'string' && signIn !== '') {
    const provider = PROVIDERS[signIn] ?? signIn;
    return (
      <div className="grid gap-2">
        <div className="flex flex-wrap gap-2">
          <Button size="sm" disabled={ready === false} onClick={() => openConsole(`/chat?${new URLSearchParams({ agent: agentName, connect: 'signin' }).toString()}`)}>
            {`Sign in to ${provider}`}
          </Button>
          <Button size="sm" variant="outline" onClick={choose}>
            Choose another way
          </Button>
        </div>
        {ready === false && <p className="text-sm text-muted-foreground">{`You can sign in as soon as ${shownName}’s computer is ready.`}</p>}
      </div>
    );
  }
  return (
    <Button size="sm" variant="outline" onClick={choose}>
      {`Choose how ${shownName} thinks`}
    </Button>
  );
}
