// The frame's choices that do not depend on React: which layout it takes,
// the words of its title bar and doing panel, the tab list's keys and the
// chat messages it sends on the user's behalf.
import { STOPPING } from '../conversations/mirror';
import type { FrameMode } from './storedGeometry';

export type PageLayout = 'laptop' | 'spread' | 'tall';
export type EffectiveLayout = FrameMode | 'phone' | PageLayout;

/** A page layout wins unless a setup runs; a phone keeps full screen when asked for it. */
export function effectiveLayout(mode: FrameMode, phone: boolean, pageLayout: PageLayout | null | undefined, setupActive: boolean): EffectiveLayout {
  if (pageLayout && !setupActive) return pageLayout;
  if (phone && mode !== 'full') return 'phone';
  return mode;
}

export const isPageLayout = (l: EffectiveLayout): l is PageLayout => l === 'laptop' || l === 'spread' || l === 'tall';

/** The pieces each layout shows around the tool surface. */
export interface LayoutParts {
  kind: 'page' | 'drawer' | 'bare' | 'panel';
  titleBar: boolean;
  tabs: boolean;
  doing: boolean;
  band: boolean;
}

export function layoutParts(layout: EffectiveLayout, phone: boolean, setupActive: boolean): LayoutParts {
  if (isPageLayout(layout)) return { kind: 'page', titleBar: true, tabs: true, doing: true, band: false };
  if (layout === 'phone') {
    if (setupActive) return { kind: 'bare', titleBar: true, tabs: false, doing: false, band: false };
    return { kind: 'drawer', titleBar: true, tabs: true, doing: true, band: false };
  }
  return { kind: 'panel', titleBar: phone, tabs: false, doing: false, band: true };
}

export interface Availability {
  state: string;
  sentence: string;
  mood?: string;
}

export function stateWord(status: Availability | null | undefined, working: boolean): string {
  if (working || status?.state === 'working') return 'In use';
  if (status?.state === 'offline') return 'Off';
  if (status?.state === 'asleep') return 'Asleep';
  return 'Ready';
}

export function placementText(status: Availability | null | undefined, working: boolean): string {
  const word = stateWord(status, working);
  return status?.sentence ? `${word} · ${status.sentence}` : word;
}

/** The doing panel's lines: the turn's last six steps, else one sentence. */
export function doingLines(steps: readonly string[], name: string, working: boolean): { steps: string[] } | { sentence: string } {
  if (steps.length > 0) return { steps: steps.slice(-6) };
  return { sentence: working ? `${name} is working` : `${name} isn’t doing anything right now.` };
}

/** Right/Down next, Left/Up previous (both wrap), Home first, End last; null for any other key. */
export function nextTab(key: string, index: number, count: number): number | null {
  if (count <= 0) return null;
  switch (key) {
    case 'ArrowRight':
    case 'ArrowDown':
      return (index + 1) % count;
    case 'ArrowLeft':
    case 'ArrowUp':
      return (index - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

export const appQuestion = (words: string, slug: string) => `${words}\n\n(About your app “${slug}”, which I have open.)`;
export const askedNotice = (name: string) => `Asked ${name} about the app`;

/** A spot pointed at on the agent's screen, as the chat message that carries the user's note. */
export function pointMessage(words: string, spot: { nx: number; ny: number; window: number; windowTitle: string | null }): string {
  const pct = (n: number) => Math.round(Math.min(1, Math.max(0, n)) * 100);
  const where = spot.window > 0 && spot.windowTitle ? `in “${spot.windowTitle}”` : 'on your screen';
  return `${words}\n\n(I pointed at a spot ${pct(spot.nx)}% across and ${pct(spot.ny)}% down ${where}.)`;
}
export const pointedNotice = (name: string) => `Sent to ${name} with the spot you marked`;

export interface TakeOverChoice {
  action: 'take-control' | 'take-over' | 'screen';
  disabled: boolean;
  title: string;
}

/** What the doing panel's "Take over" does: a setup's take control first, then the host's own take-over. */
export function takeOverChoice(setup: { controlling: boolean; pausing: boolean; busy: boolean } | null, takeOverOffered: boolean): TakeOverChoice {
  const title = setup ? 'Take control of the screen; the Agent pauses' : 'Open the screen and take over';
  const disabled = !!setup && (setup.pausing || setup.busy);
  const action = setup && !setup.controlling ? 'take-control' : takeOverOffered ? 'take-over' : 'screen';
  return { action, disabled, title };
}

/** The current turn as the frame shows it: the live one, else the one mirrored from another device. */
export function currentTurn(
  record:
    | {
        live: { streaming: boolean; stopping: boolean; steps: readonly string[] };
        mirror: unknown;
      }
    | null
    | undefined,
): { steps: readonly string[]; working: boolean; stopping: boolean; mirrored: boolean } {
  if (!record) return { steps: [], working: false, stopping: false, mirrored: false };
  if (record.live.streaming) return { steps: record.live.steps, working: true, stopping: record.live.stopping, mirrored: false };
  const mirror = record.mirror && typeof record.mirror === 'object' ? (record.mirror as { steps?: unknown; status?: unknown }) : null;
  if (!mirror) return { steps: [], working: false, stopping: false, mirrored: false };
  const steps = Array.isArray(mirror.steps) ? mirror.steps.filter((s): s is string => typeof s === 'string') : [];
  return { steps, working: true, stopping: mirror.status === STOPPING, mirrored: true };
}
