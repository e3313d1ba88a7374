import { History } from 'lucide-react';

import { Button } from '../../../components/ui/button';
import { cn } from '../../../lib/cn';
import type { RoomControls } from './types';

/** Opens and closes the decision history; the timeline only. */
export function RoomActivityToggle({ controls }: { controls: RoomControls }) {
  if (!controls.facts.loaded || controls.host.mode !== 'timeline') return null;
  return (
    <Button
      variant="ghost"
      size="sm"
      aria-pressed={controls.historyOpen}
      title="See why each Agent turn was posted or not posted"
      className={cn(controls.historyOpen && 'bg-accent text-accent-foreground')}
      onClick={controls.toggleHistory}
    >
      <History aria-hidden />
      Room activity
    </Button>
  );
}
