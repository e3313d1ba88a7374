// The line above a conversation that says how much of today's model
// allowance is used, with a reset for the agent's own allowance.
import { useState } from 'react';

import { invoke as bridgeInvoke, type Invoke } from '../bridge';
import { Button } from '../components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../components/ui/dialog';
import { Spinner } from '../components/ui/spinner';
import { t } from '../i18n';
import { cn } from '../lib/cn';
import { dollars, noticeText, resetTime, type AllowanceNoticeInfo } from './allowance';
import { parseAnswer } from './useAllowance';

export interface AllowanceNoticeProps {
  /** The agent's workspace name. */
  agentName: string;
  shownName: string;
  notice: AllowanceNoticeInfo | null;
  /** Takes the record a reset answered with. */
  replace(record: unknown): void;
  /** Loads the record again (after a reset the coordinator accepted without a body). */
  reload?(): void;
  /** Opens the console's usage settings ("/settings?section=usage"). */
  changeLimit(): void;
  invoke?: Invoke;
}

export function AllowanceNotice({ agentName, shownName, notice, replace, reload, changeLimit, invoke = bridgeInvoke }: AllowanceNoticeProps) {
  const [confirming, setConfirming] = useState(false);
  const [working, setWorking] = useState(false);
  const [failed, setFailed] = useState(false);
  if (!notice) return null;
  const blocked = notice.kind.endsWith('blocked');

  const reset = async () => {
    setWorking(true);
    setFailed(false);
    try {
      const answer = await invoke('reset_agent_inference_budget', { agentName });
      const record = parseAnswer(answer);
      if (record === null) reload?.();
      else replace(record);
      setConfirming(false);
    } catch {
      setFailed(true);
    } finally {
      setWorking(false);
    }
  };

  return (
    <div
      role="status"
      aria-live="polite"
      data-kind={notice.kind}
      className={cn(
        'flex flex-wrap items-center gap-2 rounded-xl border px-4 py-2 text-sm',
        blocked ? 'border-destructive/40 bg-destructive/10 text-destructive' : 'border-warning/40 bg-warning/10',
      )}
    >
      <span className="min-w-0 flex-1">{noticeText(notice, shownName)}</span>
      {notice.resettable && (
        <Button size="sm" variant="outline" onClick={() => setConfirming(true)}>
          {t('allowance.reset')}
        </Button>
      )}
      <Button variant="bare" className="cursor-pointer text-sm font-medium text-primary hover:underline" onClick={changeLimit}>
        {t('allowance.changeLimit')}
      </Button>
      {failed && !confirming && <p role="alert">{t('allowance.resetFailed')}</p>}
      <Dialog open={confirming} onOpenChange={(o) => !working && setConfirming(o)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t('allowance.resetTitle', { name: shownName })}</DialogTitle>
            <DialogDescription>{t('allowance.resetBody', { name: shownName, limit: dollars(notice.limit), time: resetTime() })}</DialogDescription>
          </DialogHeader>
          {failed && (
            <p role="alert" className="text-sm text-destructive">
              {t('allowance.resetFailed')}
            </p>
          )}
          <DialogFooter>
            <Button variant="ghost" disabled={working} onClick={() => setConfirming(false)}>
              Cancel
            </Button>
            <Button disabled={working} onClick={() => void reset()}>
              {working && <Spinner />}
              {t('allowance.reset')}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}
