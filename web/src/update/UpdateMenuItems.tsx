import { Download } from 'lucide-react';

import { BUILD_STAMP, builtTooltip } from '../build';
import { FailureNote } from '../components/FailureNote';
import { Button } from '../components/ui/button';
import { DropdownMenuItem, DropdownMenuLabel } from '../components/ui/dropdown-menu';
import { usePlatform } from '../platform';
import { useUpdateCheck } from './useUpdateCheck';

/** The build label and, on a desktop client, the update check with its status line. */
export function UpdateMenuItems({ isMobile = false }: { isMobile?: boolean }) {
  const platform = usePlatform();
  const { status, busy, offer, failure, check, answer } = useUpdateCheck(platform.selfUpdate);
  const desktop = !platform.mobile && !isMobile;
  const label = busy && status !== '' ? status : 'Check for updates';
  return (
    <>
      <DropdownMenuLabel title={builtTooltip()} className="font-mono text-xs font-normal text-muted-foreground">
        Corvane app {BUILD_STAMP.label}
      </DropdownMenuLabel>
      {desktop && (
        <DropdownMenuItem
          disabled={busy}
          onSelect={(event) => {
            // The menu stays open so the status can be followed.
            event.preventDefault();
            void check();
          }}
        >
          <Download aria-hidden />
          {label}
        </DropdownMenuItem>
      )}
      {desktop && offer && (
        <div role="group" aria-label="Update available" className="max-w-72 px-2 py-1 text-xs">
          <p className="font-medium">Update available</p>
          <p className="mt-1 whitespace-pre-line text-muted-foreground">{offer.text}</p>
          <div className="mt-2 flex gap-2">
            <Button size="sm" onClick={() => answer(true)}>
              {offer.accept}
            </Button>
            <Button size="sm" variant="outline" onClick={() => answer(false)}>
              Later
            </Button>
          </div>
        </div>
      )}
      {desktop && status !== '' && !busy && (
        <div role="status" className="px-2 py-1 text-xs text-muted-foreground">
          {status}
        </div>
      )}
      {desktop && failure && !busy && <FailureNote role="alert" className="max-w-72 px-2 py-1 text-xs" sentence={failure.sentence} details={failure.details} />}
    </>
  );
}
