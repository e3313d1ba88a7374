import { LogOut, Moon, Settings, Sun, UserRound, Users } from 'lucide-react';

import { useAppearance } from '../appearance';
import { Button } from '../components/ui/button';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuTrigger } from '../components/ui/dropdown-menu';
import { Tooltip, TooltipProvider } from '../components/ui/tooltip';
import { cn } from '../lib/cn';
import { usePlatform } from '../platform';
import { preferencesKeysText } from '../shortcuts';
import { useAccount } from './AccountProvider';

export interface AccountAreaProps {
  /** The sidebar is collapsed to its icon rail. */
  collapsed?: boolean;
  /** Opens the Preferences dialog. */
  onOpenPreferences?: () => void;
  className?: string;
}

/** The account corner of the sidebar while signed in. */
export function AccountArea(props: AccountAreaProps) {
  // Its own provider: the area works wherever the shell places it.
  return (
    <TooltipProvider>
      <AccountAreaContent {...props} />
    </TooltipProvider>
  );
}

function AccountAreaContent({ collapsed = false, onOpenPreferences, className }: AccountAreaProps) {
  const { status, signOut, openMyTeam } = useAccount();
  const { theme, toggle } = useAppearance();
  const { primaryModifier } = usePlatform();
  const email = status?.email?.trim() || null;
  const otherTheme = theme === 'dark' ? 'light' : 'dark';

  const tools = (
    <>
      <Tooltip content="My team and workspace settings" side={collapsed ? 'right' : 'top'}>
        <Button variant="ghost" size={collapsed ? 'icon' : 'sm'} aria-label="My team" onClick={() => void openMyTeam()}>
          <Users />
          {!collapsed && 'My team'}
        </Button>
      </Tooltip>
      <Tooltip content={`Preferences (${preferencesKeysText(primaryModifier === 'command' ? 'command' : 'control')})`} side={collapsed ? 'right' : 'top'}>
        <Button variant="ghost" size="icon" aria-label="Preferences" onClick={onOpenPreferences}>
          <Settings />
        </Button>
      </Tooltip>
      <Tooltip content={`Switch to ${otherTheme} theme`} side={collapsed ? 'right' : 'top'}>
        <Button variant="ghost" size="icon" aria-label={`Switch to ${otherTheme} theme`} onClick={() => toggle()}>
          {theme === 'dark' ? <Sun /> : <Moon />}
        </Button>
      </Tooltip>
    </>
  );

  if (collapsed) {
    return (
      <div className={cn('flex flex-col items-center gap-1 py-2', className)} data-testid="account-area">
        {tools}
        <DropdownMenu>
          <Tooltip content={email ?? 'Account'} side="right">
            <DropdownMenuTrigger asChild>
              <Button variant="secondary" size="icon" className="rounded-full" aria-label="Account menu">
                <UserRound />
              </Button>
            </DropdownMenuTrigger>
          </Tooltip>
          <DropdownMenuContent side="right" align="end">
            {email && <DropdownMenuLabel className="max-w-60 truncate">{email}</DropdownMenuLabel>}
            {email && <DropdownMenuSeparator />}
            <DropdownMenuItem onSelect={() => void signOut()}>
              <LogOut aria-hidden="true" />
              {' Sign out'}
            </DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
      </div>
    );
  }

  return (
    <div className={cn('flex flex-col gap-2 border-t border-border px-3 py-3', className)} data-testid="account-area">
      <div className="flex items-center gap-2">
        <Tooltip content={email ?? undefined}>
          <span className="min-w-0 flex-1 truncate text-sm" data-testid="account-email">
            {email ?? 'Signed in'}
          </span>
        </Tooltip>
        <Button variant="outline" size="sm" onClick={() => void signOut()}>
          Sign out
        </Button>
      </div>
      <div className="flex items-center gap-1">{tools}</div>
    </div>
  );
}
