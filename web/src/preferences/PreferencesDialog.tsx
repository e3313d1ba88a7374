import { Briefcase, LogOut } from 'lucide-react';
import { useEffect, useId, useState, type ReactNode } from 'react';
import { useAccount } from '../account';
import { useAppearance, type AppearancePreference } from '../appearance';
import { BUILD_STAMP, builtTooltip } from '../build';
import { Button } from '../components/ui/button';
import { paymentNote, readCapabilities, type DeviceCapabilities } from '../device';
import { Dialog, DialogContent, DialogHeader, DialogTitle } from '../components/ui/dialog';
import { RadioGroup, RadioGroupItem } from '../components/ui/radio-group';
import { Switch } from '../components/ui/switch';
import { Tooltip } from '../components/ui/tooltip';
import { cn } from '../lib/cn';
import { usePlatform } from '../platform';
import { prefsStore, usePrefs, type PrefKey } from '../storage';
import { shortcutRows, type PrimaryModifier } from '../shortcuts';
import { initialsOf } from './initials';

export type PreferencesVariant = 'desktop' | 'phone';

function Section({ title, note, children }: { title: string; note?: string; children: ReactNode }) {
  return (
    <section className="grid gap-3">
      <h3 className="text-xs font-semibold tracking-wide text-muted-foreground uppercase">{title}</h3>
      <div className="grid gap-1 rounded-xl border border-border bg-card p-1">{children}</div>
      {note && <p className="px-1 text-xs text-muted-foreground">{note}</p>}
    </section>
  );
}

function SwitchRow({ field, label }: { field: PrefKey; label: string }) {
  const prefs = usePrefs();
  const id = useId();
  return (
    <div className="flex items-center justify-between gap-4 rounded-lg px-3 py-2.5">
      <label htmlFor={id} className="cursor-pointer text-sm">
        {label}
      </label>
      <Switch id={id} checked={prefs[field]} onCheckedChange={(on) => prefsStore.set(field, on)} />
    </div>
  );
}

const THEMES: { value: AppearancePreference; label: string }[] = [
  { value: 'system', label: 'System' },
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
];

function ThemeRow() {
  const { preference, setPreference } = useAppearance();
  const base = useId();
  return (
    <div className="flex flex-wrap items-center justify-between gap-3 rounded-lg px-3 py-2.5">
      <span id={`${base}-label`} className="text-sm">
        Theme
      </span>
      <RadioGroup aria-labelledby={`${base}-label`} value={preference} onValueChange={(value) => setPreference(value as AppearancePreference)} className="flex gap-4">
        {THEMES.map((theme) => (
          <div key={theme.value} className="flex items-center gap-2">
            <RadioGroupItem id={`${base}-${theme.value}`} value={theme.value} />
            <label htmlFor={`${base}-${theme.value}`} className="cursor-pointer text-sm">
              {theme.label}
            </label>
          </div>
        ))}
      </RadioGroup>
    </div>
  );
}

function ShortcutList({ primaryModifier }: { primaryModifier: PrimaryModifier }) {
  return (
    <ul className="grid">
      {shortcutRows(primaryModifier).map((row) => (
        <li key={row.label} className="flex items-center justify-between gap-4 rounded-lg px-3 py-2">
          <span className="text-sm">{row.label}</span>
          <span className="flex gap-1">
            {row.keys.map((key) => (
              <kbd key={key} className="min-w-6 rounded-md border border-border bg-background px-1.5 py-0.5 text-center text-xs text-muted-foreground shadow-[0_1px_0_var(--border)]">
                {key}
              </kbd>
            ))}
          </span>
        </li>
      ))}
    </ul>
  );
}

export interface PreferencesContentProps {
  variant: PreferencesVariant;
  /** Called before signing out, so a dialog can close first. */
  onBeforeSignOut?: () => void;
}

/** The preferences, shared by the desktop dialog and the phone's "You" tab. */
export function PreferencesContent({ variant, onBeforeSignOut }: PreferencesContentProps) {
  const account = useAccount();
  const platform = usePlatform();
  const desktop = variant === 'desktop';
  const ios = platform.os === 'ios';
  const [capabilities, setCapabilities] = useState<DeviceCapabilities | null>(null);
  useEffect(() => {
    let live = true;
    readCapabilities().then(
      (caps) => live && setCapabilities(caps),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  const payments = paymentNote(capabilities, platform.os);
  const email = account.status?.email || null;
  const primaryModifier: PrimaryModifier = platform.primaryModifier === 'command' ? 'command' : 'control';

  const signOut = () => {
    onBeforeSignOut?.();
    void account.signOut();
  };

  return (
    <div className="grid min-w-0 grid-cols-[minmax(0,1fr)] gap-6">
      <div className="flex items-center gap-3 rounded-xl border border-border bg-card p-4">
        <div aria-hidden className="flex size-11 shrink-0 items-center justify-center rounded-full bg-primary/15 font-heading text-base font-semibold text-primary">
          {initialsOf(email)}
        </div>
        <div className="min-w-0 flex-1">
          <div className="font-heading font-semibold">You</div>
          <div className="truncate text-sm text-muted-foreground">{email ?? (account.signedIn ? 'Signed in' : 'Signed out')}</div>
        </div>
        {!desktop && account.signedIn && (
          <Button variant="outline" size="sm" onClick={() => void account.openMyTeam()}>
            <Briefcase aria-hidden />
            Workspace
          </Button>
        )}
      </div>

      <Section title="Notifications" note={ios ? 'Manage alerts and the app icon badge in iPhone Settings.' : '“Needs your OK” alerts never include names or content.'}>
        {desktop && <SwitchRow field="notifyNeedsOk" label="When something needs your OK" />}
        {desktop && <SwitchRow field="notifyReplyDone" label="When a reply or message arrives and you're elsewhere" />}
        {!ios && <SwitchRow field="appBadge" label="Show the count on the app icon" />}
      </Section>

      {payments && (
        <Section title="Payments">
          <p className="px-3 py-2.5 text-sm">{payments}</p>
        </Section>
      )}

      <Section title="Appearance">
        <ThemeRow />
      </Section>

      {desktop && (
        <Section title="Keyboard shortcuts">
          <ShortcutList primaryModifier={primaryModifier} />
        </Section>
      )}

      <div className="flex items-center justify-between gap-4 px-1 text-sm">
        <span className="text-muted-foreground">Version</span>
        <Tooltip content={builtTooltip()}>
          <span tabIndex={0} className="rounded font-mono text-xs">
            v{BUILD_STAMP.label}
          </span>
        </Tooltip>
      </div>

      {account.signedIn && (
        <Button variant="outline" className={cn('w-full text-destructive hover:text-destructive')} onClick={signOut}>
          <LogOut aria-hidden />
          Sign out
        </Button>
      )}
    </div>
  );
}

export interface PreferencesDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
}

export function PreferencesDialog({ open, onOpenChange }: PreferencesDialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-xl" aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle>Preferences</DialogTitle>
        </DialogHeader>
        <PreferencesContent variant="desktop" onBeforeSignOut={() => onOpenChange(false)} />
      </DialogContent>
    </Dialog>
  );
}
