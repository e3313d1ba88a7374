// The pieces of the setup card: its steps, its buttons, and its footer with
// the help style and the ways out.
import { Button } from '../components/ui/button';
import { t } from '../i18n';
import { HELP_MODES, modeLabel, type HelpMode } from './targets';

export function SetupSteps({ labels, active }: { labels: readonly string[]; active: number }) {
  return (
    <ol aria-label="Setup steps">
      {labels.map((l, i) => (
        <li key={l} aria-current={i === active ? 'step' : undefined} data-done={i < active || undefined}>
          {i < active ? '✓ ' : ''}
          {l}
        </li>
      ))}
    </ol>
  );
}

export interface SetupButtonsProps {
  main: string;
  /** The main button waits for the first status read while it only offers to connect. */
  mainWaits: boolean;
  disabled: boolean;
  /** The agent's turn runs and the setup is not paused: it is not the user's move. */
  agentsMove: boolean;
  /** Connecting the Google account is ready after the workspace's Google app. */
  googleAccount: boolean;
  started: boolean;
  paused: boolean;
  controlling: boolean;
  screenVisible: boolean;
  otherAttempt: boolean;
  onMain(): void;
  onGoogleAccount(): void;
  onPause(): void;
  onTakeControl(): void;
  onShowScreen(): void;
}

export function SetupButtons(p: SetupButtonsProps) {
  return (
    <div className="flex flex-wrap gap-2">
      {!p.agentsMove && (
        <Button size="sm" disabled={p.disabled || p.mainWaits} onClick={p.onMain}>
          {p.main}
        </Button>
      )}
      {p.googleAccount && !p.agentsMove && (
        <Button size="sm" variant="secondary" disabled={p.disabled} onClick={p.onGoogleAccount}>
          Connect Google account
        </Button>
      )}
      {p.started && !p.paused && (
        <Button size="sm" variant="secondary" disabled={p.disabled} onClick={p.onPause}>
          {t('setup.pause')}
        </Button>
      )}
      {p.started && (
        <Button size="sm" variant="secondary" disabled={p.disabled || p.controlling} onClick={p.onTakeControl}>
          {p.controlling ? 'You have control' : 'Take control'}
        </Button>
      )}
      {!p.screenVisible && (
        <Button size="sm" variant="ghost" disabled={p.otherAttempt} onClick={p.onShowScreen}>
          Show screen
        </Button>
      )}
    </div>
  );
}

export interface SetupFooterProps {
  mode: HelpMode;
  disabled: boolean;
  connected: boolean;
  onMode(mode: HelpMode): void;
  onCheck(): void;
  onSettings(): void;
  onCancel(): void;
}

export function SetupFooter({ mode, disabled, connected, onMode, onCheck, onSettings, onCancel }: SetupFooterProps) {
  return (
    <footer className="flex flex-wrap items-center gap-2">
      <details>
        <summary>{modeLabel(mode)}</summary>
        <div role="group" aria-label="How much help would you like?">
          {HELP_MODES.map((m) => (
            <Button variant="bare" key={m.mode} aria-pressed={m.mode === mode} disabled={disabled} onClick={() => onMode(m.mode)}>
              <span>{m.label}</span> <span>{m.detail}</span>
            </Button>
          ))}
        </div>
      </details>
      <Button size="sm" variant="ghost" onClick={onCheck}>
        Check connection
      </Button>
      <Button size="sm" variant="ghost" onClick={onSettings}>
        Connection settings ↗
      </Button>
      <Button size="sm" variant="ghost" disabled={disabled} onClick={onCancel}>
        {connected ? 'Finish setup' : t('setup.cancel')}
      </Button>
    </footer>
  );
}
