import { CheckCheck } from 'lucide-react';
import { Dialog, DialogContent, DialogHeader, DialogTitle } from '../components/ui/dialog';
import { EmptyState } from './Workspace';

/** The review of what waits for the user's OK. */
export function NeedsYouPanel({ open, onOpenChange }: { open: boolean; onOpenChange(open: boolean): void }) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle>Needs you</DialogTitle>
        </DialogHeader>
        {/* The queue itself is not read here, so nothing may claim it is empty. */}
        <EmptyState icon={<CheckCheck />} title="Nothing to show yet" className="py-6">
          Decisions your agents wait for show up here.
        </EmptyState>
      </DialogContent>
    </Dialog>
  );
}
