import { useCallback, useRef, useState } from 'react';

import { invoke, listen, errorText } from '../bridge';
import { DOWNLOAD_PAGE_URL } from './settings';

interface Progress {
  downloaded: number;
  total: number | null;
}

export interface UpdateCheckState {
  status: string;
  busy: boolean;
  check: () => Promise<void>;
}

export function progressText({ downloaded, total }: Progress): string {
  if (typeof total === 'number' && total !== 0) return `Downloading… ${Math.round((downloaded / total) * 100)}%`;
  return `Downloading… ${Math.round(downloaded / 1024 / 1024)} MB`;
}

// The shell's message dialog with two labelled buttons: true only when the
// first one was chosen, so closing it counts as the second.
async function ask(message: string, ok: string, cancel: string): Promise<boolean> {
  const answer = await invoke('plugin:dialog|message', {
    message,
    title: 'Update available',
    kind: 'info',
    buttons: { ok, cancel },
  });
  return answer === true;
}

/** The update menu's check: offers the download page, or installs in place when `selfUpdate`. */
export function useUpdateCheck(selfUpdate: boolean): UpdateCheckState {
  const [status, setStatus] = useState('');
  const [busy, setBusy] = useState(false);
  const running = useRef(false);

  const check = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setStatus('Checking…');
    try {
      const result = await invoke('check_for_update');
      if (!result.available) {
        setStatus(`Up to date (v${result.currentVersion})`);
        return;
      }
      setStatus('');
      let offer = `Version ${result.latestVersion} is available (you have ${result.currentVersion}).`;
      if (typeof result.notes === 'string' && result.notes !== '') offer += `\n\n${result.notes}`;
      const offered = `v${result.latestVersion} available`;
      if (!selfUpdate) {
        const open = await ask(`${offer}\n\nOpen the Corvane download page for the latest Linux package?`, 'Open download', 'Later');
        if (open) await invoke('plugin:opener|open_url', { url: DOWNLOAD_PAGE_URL });
        setStatus(offered);
        return;
      }
      const install = await ask(`${offer}\n\nDownload and install now? The app will restart.`, 'Install', 'Later');
      if (!install) {
        setStatus(offered);
        return;
      }
      setStatus('Downloading…');
      const stop = await listen<Progress>('update://progress', (event) => setStatus(progressText(event.payload)));
      try {
        await invoke('install_update');
      } finally {
        stop();
      }
    } catch (error) {
      setStatus('');
      await invoke('plugin:dialog|message', {
        message: errorText(error),
        title: 'Update failed',
        kind: 'error',
      }).catch(() => undefined);
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, [selfUpdate]);

  return { status, busy, check };
}
