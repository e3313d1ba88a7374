// The device layer on the page: the capability record, the device
// functions, and the main page's one hook that runs the device surface and
// the mobile-only loops.
import { useMemo } from 'react';

import type { MyAgent } from '../model/account';
import type { ConversationRecord } from '../model/conversation';
import type { NeedsYouItem } from '../model/needsYou';
import type { ActivityTracker } from './activityTracker';
import { useCellWake } from './cellWake';
import { decidableCount, turnEntries, widgetAgents } from './inputs';
import { usePushToken } from './pushToken';
import { useDeviceSurface } from './surface';

export { readCapabilities, DEFAULT_CAPABILITIES, type DeviceCapabilities } from './capabilities';
export { deviceOwnerCheck, haptic } from './device';
export { startOpenLinkIntake } from './openLinks';
export { deviceSignOut } from './surface';
export { useHinge, useLaptopDriving, LAPTOP_DRIVING_CLASS } from './hinge';
export { paymentNote } from './paymentNote';

export interface DeviceInputs {
  signedIn: boolean;
  isMobile: boolean;
  agents: readonly MyAgent[];
  /** The open, not snoozed needs-you items. */
  needs: readonly NeedsYouItem[];
  records: ReadonlyMap<string, ConversationRecord>;
  /** What a Cell wake reloads before the inbox: the cached Agents, the status and the roster. */
  onCellWake: () => Promise<void>;
}

export function useDevice({ signedIn, isMobile, agents, needs, records, onCellWake }: DeviceInputs): { tracker: ActivityTracker } {
  const turns = useMemo(() => turnEntries(records.values(), agents, needs), [records, agents, needs]);
  const streaming = useMemo(() => new Set(turns.filter((t) => t.streaming).map((t) => t.agent)), [turns]);
  const widget = useMemo(() => widgetAgents(agents, needs, streaming), [agents, needs, streaming]);
  const surface = useDeviceSurface({
    signedIn,
    badge: decidableCount(needs),
    widgetAgents: widget,
    widgetNeedsYou: needs.length,
    turns,
  });
  useCellWake({ signedIn, isMobile, onWake: onCellWake });
  usePushToken(signedIn, isMobile);
  return { tracker: surface.tracker };
}
