// The bar above the composer while a setup exists.
import { Button } from '../components/ui/button';
import { t } from '../i18n';
import type { SetupController } from './controller';
import { targetLabel } from './targets';

export interface SetupBarProps {
  controller: SetupController;
  ready: boolean;
  working: boolean;
}

export function SetupBar({ controller, ready, working }: SetupBarProps) {
  const target = controller.target;
  if (!target) return null;
  const state = controller.pausing ? t('setup.pausing') : controller.paused ? t('setup.paused') : working ? 'Working on the next step' : t('setup.waitingNext');
  const off = !ready || controller.busy || controller.pausing;
  return (
    <div role="region" aria-label={t('setup.controls')} className="flex items-center gap-2 text-sm">
      <Button variant="bare" onClick={() => document.getElementById('connection-setup')?.scrollIntoView({ block: 'nearest' })}>
        {targetLabel(target)} setup · {state}
      </Button>
      {controller.paused ? (
        <Button size="sm" disabled={off} onClick={controller.continueSetup}>
          {t('setup.continue')}
        </Button>
      ) : (
        <Button size="sm" variant="secondary" disabled={off} onClick={controller.stop}>
          {t('setup.pause')}
        </Button>
      )}
      <Button size="sm" variant="ghost" disabled={off} onClick={controller.cancelSetup}>
        {t('setup.cancel')}
      </Button>
    </div>
  );
}
