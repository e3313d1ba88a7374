import { useEffect, useRef, useState } from 'react';

import { invoke, listen, windowLabel } from '../bridge';
import { startOpenLinkIntake } from '../device';
import { useLatest } from '../lib/useLatest';
import { useOptionalAccount } from './AccountProvider';
import { LinkIntake, linkTexts, type PendingDesktop, type PendingNavigation } from './links';
import type { MyAgent } from '../model/account';

/** The deep-link add-on's event for links that arrive while the program runs. */
export const DEEP_LINK_EVENT = 'deep-link://new-url';
/** A second launch's arguments. */
export const SECOND_LAUNCH_EVENT = 'single-instance://urls';

export interface LinkIntakeState {
  signedIn?: boolean;
  rosterLoaded?: boolean;
  agents?: MyAgent[];
  /** Fleet name of the agent whose conversation is open. */
  openAgent?: string | null;
  /** Fleet names of the agents that are working right now. */
  workingAgents?: string[];
  /** Fleet name of the agent most recently active on the device surfaces. */
  recentAgent?: string | null;
  /** Whether the page runs as the desktop program (not mobile, inside the shell). */
  desktopProgram?: boolean;
}

export interface LinkIntakeActions {
  showNow: (needsYou: boolean) => void;
  showRooms: () => void;
  talk: (agent: MyAgent, options: { voice: boolean }) => void;
  watch: (agent: MyAgent) => void;
  openDesktop: (agent: MyAgent) => void;
  notice: (text: string) => void;
  /** Finishes a sign-in from an "auth" link; the account's own by default. */
  completeSignIn?: (code: string) => void | Promise<void>;
}

export function unknownAgentNotice(name: string): string {
  return `${name} isn’t one of the Agents in the account Corvane is signed in to.`;
}

export function desktopElsewhereNotice(name: string): string {
  return `Open ${name}’s computer from the sidebar.`;
}

function byName(agents: MyAgent[], name: string | null | undefined): MyAgent | undefined {
  if (!name) return undefined;
  const wanted = name.toLowerCase();
  return agents.find((a) => a.name.toLowerCase() === wanted);
}

function defaultAgent(state: LinkIntakeState, agents: MyAgent[]): MyAgent | undefined {
  return byName(agents, state.openAgent) ?? (state.workingAgents ?? []).map((n) => byName(agents, n)).find((a) => a !== undefined) ?? agents[0];
}

function actOnNavigation(pending: PendingNavigation, state: LinkIntakeState, agents: MyAgent[], actions: LinkIntakeActions) {
  const { link, fromDevice } = pending;
  switch (link.target) {
    case 'now':
      actions.showNow(false);
      return;
    case 'needs-you':
      actions.showNow(true);
      return;
    case 'rooms':
      actions.showRooms();
      return;
    case 'talk':
    case 'watch': {
      let agent: MyAgent | undefined;
      if (link.agent) {
        agent = byName(agents, link.agent);
        if (!agent) {
          actions.notice(unknownAgentNotice(link.agent));
          return;
        }
      } else {
        agent = link.target === 'watch' ? (byName(agents, state.recentAgent) ?? defaultAgent(state, agents)) : defaultAgent(state, agents);
      }
      if (!agent) return;
      if (link.target === 'watch') actions.watch(agent);
      else actions.talk(agent, { voice: fromDevice });
      return;
    }
  }
}

function actOnDesktop(pending: PendingDesktop, state: LinkIntakeState, agents: MyAgent[], actions: LinkIntakeActions) {
  const agent = byName(agents, pending.link.agent);
  if (!agent) {
    actions.notice(unknownAgentNotice(pending.link.agent));
    return;
  }
  const desktopProgram = state.desktopProgram ?? windowLabel() !== undefined;
  if (!desktopProgram) {
    actions.notice(desktopElsewhereNotice(agent.displayName || agent.name));
    return;
  }
  actions.openDesktop(agent);
}

/**
 * Takes in every link of the program's scheme (start-up links, the deep-link
 * add-on's event, a second launch) and acts on it once the page can.
 */
export function useLinkIntake(state: LinkIntakeState, actions: LinkIntakeActions): void {
  const account = useOptionalAccount();
  const signedIn = state.signedIn ?? account?.signedIn ?? false;
  const rosterLoaded = state.rosterLoaded ?? account?.rosterLoaded ?? false;
  const desktopProgram = state.desktopProgram ?? (account?.isMobile ? false : undefined);

  const latest = useLatest({ state, actions, account, desktopProgram });

  const intakeRef = useRef<LinkIntake | null>(null);
  intakeRef.current ??= new LinkIntake();
  const [pendingVersion, setPendingVersion] = useState(0);

  useEffect(() => {
    const intake = intakeRef.current!;
    let mounted = true;
    const finishSignIn = (code: string) => {
      const { actions: a, account: acc } = latest.current;
      const finish = a.completeSignIn ?? acc?.completeSignIn;
      if (finish) void Promise.resolve(finish(code)).catch(() => undefined);
    };
    const take = (texts: string[]) => {
      if (!mounted || texts.length === 0) return;
      if (intake.take(texts, false, finishSignIn)) setPendingVersion((v) => v + 1);
    };

    invoke('plugin:deep-link|get_current').then(
      (answer) => take(intake.startupBatch(linkTexts(answer))),
      () => undefined,
    );

    const stops: Array<() => void> = [];
    // Links that opened the app on a device (none on the desktop).
    stops.push(
      startOpenLinkIntake((link) => {
        if (mounted && intake.take([link], true, finishSignIn)) setPendingVersion((v) => v + 1);
      }),
    );
    for (const event of [DEEP_LINK_EVENT, SECOND_LAUNCH_EVENT]) {
      listen<unknown>(event, (e) => take(linkTexts(e.payload))).then(
        (stop) => (mounted ? stops.push(stop) : stop()),
        () => undefined,
      );
    }
    return () => {
      mounted = false;
      for (const stop of stops) stop();
    };
  }, [latest]);

  useEffect(() => {
    const intake = intakeRef.current!;
    intake.expire();
    const { state: s, actions: a, account: acc, desktopProgram: desk } = latest.current;
    const agents = s.agents ?? acc?.agents ?? [];
    if (!signedIn) return;
    const nav = intake.pendingNavigation;
    if (nav && (rosterLoaded || (nav.link.target !== 'talk' && nav.link.target !== 'watch'))) {
      intake.pendingNavigation = null;
      actOnNavigation(nav, s, agents, a);
    }
    const desktop = intake.pendingDesktop;
    if (desktop && rosterLoaded) {
      intake.pendingDesktop = null;
      actOnDesktop(desktop, { ...s, desktopProgram: desk }, agents, a);
    }
  }, [pendingVersion, signedIn, rosterLoaded, latest]);
}
