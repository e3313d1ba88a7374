import { Download } from 'lucide-react';

import { BUILD_STAMP, builtTooltip } from '../build';
import { DropdownMenuItem, DropdownMenuLabel } from '../components/ui/dropdown-menu';
import { usePlatform } from '../platform';
import { useUpdateCheck } from './useUpdateCheck';

/** The build label and, on a desktop client, the update check with its status line. */
export function UpdateMenuItems({ isMobile = false }: { isMobile?: boolean }) {
  const platform = usePlatform();
  const { status, busy, check } = useUpdateCheck(platform.selfUpdate);
  const desktop = !platform.mobile && !isMobile;
  // While a dialog of the check is open the status is empty; the item keeps
  // its own label then rather than going blank.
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
      {desktop && status !== '' && !busy && (
        <div role="status" className="px-2 py-1 text-xs text-muted-foreground">
          {status}
        </div>
      )}
    </>
  );
}
