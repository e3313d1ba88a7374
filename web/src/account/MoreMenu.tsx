import { Menu } from 'lucide-react';

import { Button } from '../components/ui/button';
import { DropdownMenu, DropdownMenuContent, DropdownMenuTrigger } from '../components/ui/dropdown-menu';
import { Tooltip, TooltipProvider } from '../components/ui/tooltip';
import { UpdateMenuItems } from '../update';
import { cn } from '../lib/cn';
import { useOptionalAccount } from './AccountProvider';

/** The "More" menu at the top right of the main area: build and updates. */
export function MoreMenu({ className }: { className?: string }) {
  const isMobile = useOptionalAccount()?.isMobile ?? false;
  return (
    <TooltipProvider>
      <DropdownMenu>
        <Tooltip content="More">
          <DropdownMenuTrigger asChild>
            {/* The window's main menu wears the desktop's menu icon, apart from an
                Agent's "…". A pop-up marker would make the engine present the
                button as a combo box; its expanded state says that it opens. */}
            <Button variant="ghost" size="icon" aria-label="More for Corvane" aria-haspopup={undefined} className={cn(className)}>
              <Menu />
            </Button>
          </DropdownMenuTrigger>
        </Tooltip>
        <DropdownMenuContent align="end">
          <UpdateMenuItems isMobile={isMobile} />
        </DropdownMenuContent>
      </DropdownMenu>
    </TooltipProvider>
  );
}
