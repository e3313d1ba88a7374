// Where the deck is shown: over the main area on the desktop, as a
// full-screen dialog in the phone layout.
import { invoke, windowLabel } from '../bridge';
import { Dialog, DialogContent, DialogTitle } from '../components/ui/dialog';
import { Deck, type DeckProps } from './Deck';
import { ownerCheck } from './ownerCheck';

export type DeckHostProps = Omit<DeckProps, 'ownerCheck' | 'mode'> & { mode: DeckProps['mode'] };

const check = (reason: string) => ownerCheck(invoke, windowLabel() !== undefined, reason);

export function DeckHost(props: DeckHostProps) {
  if (props.mode === 'panel') {
    return (
      <div className="absolute inset-0 z-20 overflow-y-auto bg-background">
        <Deck {...props} ownerCheck={check} />
      </div>
    );
  }
  return (
    <Dialog open onOpenChange={(open) => !open && props.onClose()}>
      <DialogContent hideClose aria-describedby={undefined} className="h-dvh w-screen max-w-none rounded-none p-0">
        <DialogTitle className="sr-only">Needs you</DialogTitle>
        <Deck {...props} ownerCheck={check} />
      </DialogContent>
    </Dialog>
  );
}
