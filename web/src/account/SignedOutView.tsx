// What the main window shows before a signed-in workspace: a spinner while
// the account's status is unknown, then the sign-in screen.
import { Spinner } from '../components/ui/spinner';
import { MoreMenu } from './MoreMenu';
import { SignInScreen } from './SignInScreen';

export function AccountWaiting() {
  return (
    <div className="flex h-full items-center justify-center" data-testid="status-waiting">
      <Spinner label="Loading" size={28} />
    </div>
  );
}

export function SignedOutView() {
  return (
    <div className="relative h-full overflow-y-auto">
      <div className="absolute top-3 right-3 z-10">
        <MoreMenu />
      </div>
      <SignInScreen />
    </div>
  );
}
