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
        <EmptyState icon={<CheckCheck />} title="All clear" className="py-6">
          Nothing is waiting for your OK right now.
        </EmptyState>
      </DialogContent>
    </Dialog>
  );
}
