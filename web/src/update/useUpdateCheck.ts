import { useCallback } from 'react';

import { invoke, listen, errorText } from '../bridge';
import { failureKind } from '../i18n';
import { snapshotStore, useSnapshot } from '../lib/snapshotStore';
import { DOWNLOAD_PAGE_URL } from './settings';

interface Progress {
  downloaded: number;
  total: number | null;
}

/** A release on offer, waiting for the user's answer in the page. */
export interface UpdateOffer {
  /** "Version … is available (you have …)." with the notes, and the question. */
  text: string;
  /** The first button: "Install", or "Open download" without self-update. */
  accept: string;
}

export interface UpdateFailure {
  sentence: string;
  details: string;
}

export interface UpdateCheckState {
  status: string;
  busy: boolean;
  offer: UpdateOffer | null;
  failure: UpdateFailure | null;
  check: () => Promise<void>;
  /** The user's answer to the offer: true for its first button. */
  answer: (accepted: boolean) => void;
}

export function progressText({ downloaded, total }: Progress): string {
  if (typeof total === 'number' && total !== 0) return `Downloading… ${Math.round((downloaded / total) * 100)}%`;
  return `Downloading… ${Math.round(downloaded / 1024 / 1024)} MB`;
}

/** The words of a failed check or install; the native text goes to the details. */
export function updateFailure(raw: string, installing: boolean): UpdateFailure {
  const kind = failureKind(raw);
  const advice = kind === 'connect' || kind === 'timeout' ? 'Check your connection, then try again.' : 'Try again later.';
  if (installing && /^no update available$/i.test(raw.trim())) return { sentence: 'There’s no update to install right now.', details: raw };
  const lead = installing ? 'The update couldn’t be installed, so this version keeps running.' : 'Corvane couldn’t check for updates.';
  return { sentence: `${lead} ${advice}`, details: raw };
}

interface Flow {
  status: string;
  busy: boolean;
  offer: UpdateOffer | null;
  failure: UpdateFailure | null;
}

// The flow outlives the menu: closing it and opening it again shows where
// the check stands, and an offer still waits for its answer.
const flow = snapshotStore<Flow>({ status: '', busy: false, offer: null, failure: null });
let running = false;
let answerOffer: ((accepted: boolean) => void) | null = null;

function put(patch: Partial<Flow>): void {
  flow.set({ ...flow.get(), ...patch });
}

function ask(offer: UpdateOffer): Promise<boolean> {
  put({ offer });
  return new Promise<boolean>((resolve) => {
    answerOffer = (accepted) => {
      answerOffer = null;
      put({ offer: null });
      resolve(accepted);
    };
  });
}

async function runCheck(selfUpdate: boolean): Promise<void> {
  if (running) return;
  running = true;
  put({ busy: true, status: 'Checking…', failure: null, offer: null });
  let installing = false;
  try {
    const result = await invoke('check_for_update');
    if (!result.available) {
      put({ status: `Up to date (v${result.currentVersion})` });
      return;
    }
    let offer = `Version ${result.latestVersion} is available (you have ${result.currentVersion}).`;
    if (typeof result.notes === 'string' && result.notes !== '') offer += `\n\n${result.notes}`;
    const offered = `v${result.latestVersion} available`;
    put({ status: offered });
    if (!selfUpdate) {
      const open = await ask({ text: `${offer}\n\nOpen the Corvane download page for the latest Linux package?`, accept: 'Open download' });
      if (open) await invoke('plugin:opener|open_url', { url: DOWNLOAD_PAGE_URL });
      put({ status: offered });
      return;
    }
    const install = await ask({ text: `${offer}\n\nDownload and install now? The app will restart.`, accept: 'Install' });
    if (!install) {
      put({ status: offered });
      return;
    }
    installing = true;
    put({ status: 'Downloading…' });
    const stop = await listen<Progress>('update://progress', (event) => put({ status: progressText(event.payload) }));
    try {
      await invoke('install_update');
    } finally {
      stop();
    }
  } catch (error) {
    put({ status: '', failure: updateFailure(errorText(error), installing) });
  } finally {
    running = false;
    put({ busy: false, offer: null });
  }
}

/** The update menu's check: offers the download page, or installs in place when `selfUpdate`. */
export function useUpdateCheck(selfUpdate: boolean): UpdateCheckState {
  const state = useSnapshot(flow);
  const check = useCallback(() => runCheck(selfUpdate), [selfUpdate]);
  const answer = useCallback((accepted: boolean) => answerOffer?.(accepted), []);
  return { ...state, check, answer };
}

/** Test hook: a fresh flow. */
export function resetUpdateFlowForTests(): void {
  answerOffer?.(false);
  running = false;
  flow.set({ status: '', busy: false, offer: null, failure: null });
}
