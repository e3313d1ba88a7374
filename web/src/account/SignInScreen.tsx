import { Button } from '../components/ui/button';
import { Tooltip, TooltipProvider } from '../components/ui/tooltip';
import { BUILD_STAMP, builtTooltip } from '../build';
import { useAccount } from './AccountProvider';
import { AgentRing } from './AgentRing';
import { PROVIDERS, type Provider } from '../model/account';
import './account.css';
import { FailureText } from '../components/FailureNote';

const PROVIDER_LABEL: Record<Provider, string> = {
  google: 'Continue with Google',
  apple: 'Continue with Apple',
  email: 'Continue with email',
};

function ProviderIcon({ provider }: { provider: Provider }) {
  if (provider === 'google')
    return (
      <svg viewBox="0 0 24 24" aria-hidden="true">
        <path fill="#4285F4" d="M21.6 12.2c0-.7-.1-1.4-.2-2H12v3.8h5.4a4.6 4.6 0 0 1-2 3v2.5h3.2c1.9-1.7 3-4.3 3-7.3z" />
        <path fill="#34A853" d="M12 22c2.7 0 5-.9 6.6-2.4l-3.2-2.5c-.9.6-2 1-3.4 1-2.6 0-4.8-1.8-5.6-4.1H3.1v2.6A10 10 0 0 0 12 22z" />
        <path fill="#FBBC05" d="M6.4 14a6 6 0 0 1 0-3.9V7.5H3.1a10 10 0 0 0 0 9z" />
        <path fill="#EA4335" d="M12 6c1.5 0 2.8.5 3.8 1.5l2.9-2.9A10 10 0 0 0 3.1 7.5L6.4 10C7.2 7.8 9.4 6 12 6z" />
      </svg>
    );
  if (provider === 'apple')
    return (
      <svg viewBox="0 0 24 24" aria-hidden="true" fill="currentColor">
        <path d="M16.4 12.6c0-2.5 2-3.7 2.1-3.8a4.6 4.6 0 0 0-3.6-2c-1.5-.2-3 .9-3.7.9-.8 0-2-.9-3.3-.9a4.9 4.9 0 0 0-4.1 2.5c-1.8 3-.5 7.6 1.3 10.1.8 1.2 1.8 2.6 3.1 2.6 1.2-.1 1.7-.8 3.2-.8s1.9.8 3.2.8c1.3 0 2.2-1.2 3-2.5a10 10 0 0 0 1.4-2.8 4.4 4.4 0 0 1-2.6-4.1zM14 5.2A4.4 4.4 0 0 0 15 2a4.5 4.5 0 0 0-2.9 1.5 4.2 4.2 0 0 0-1.1 3.1A3.7 3.7 0 0 0 14 5.2z" />
      </svg>
    );
  return (
    <svg viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round">
      <rect x="3" y="5" width="18" height="14" rx="2.5" />
      <path d="m4 7 8 6 8-6" />
    </svg>
  );
}

/** The signed-out main area: artwork, the provider buttons and the footer. */
export function SignInScreen() {
  const { status, busy, errorText, isMobile, signIn } = useAccount();
  const offered = PROVIDERS.filter((p) => status?.providers?.[p]);

  return (
    <TooltipProvider>
      {/* The artwork and the spaces grow with the text only as far as the
          window's height allows, so with large text the buttons stay in view. */}
      <div className="flex min-h-full flex-col items-center justify-between bg-background px-6 py-[min(2.5rem,3vh)] text-foreground">
        <div className="flex w-full max-w-sm flex-1 flex-col items-center justify-center">
          <AgentRing className="mb-[min(1.5rem,2vh)] size-[min(12rem,22vh)]" />
          <h1 className="text-center text-3xl font-semibold">Welcome back.</h1>
          <p className="mt-2 text-center text-muted-foreground">Your team is here. Sign in to pick up where you left off.</p>

          <div className="mt-[min(2rem,3vh)] flex w-full flex-col gap-3">
            {offered.map((provider) => (
              <Button
                key={provider}
                size="lg"
                variant={provider === 'google' ? 'default' : 'outline'}
                className="w-full"
                disabled={busy}
                data-provider={provider}
                onClick={() => void signIn(provider)}
              >
                {!busy && <ProviderIcon provider={provider} />}
                {busy ? 'Opening browser…' : PROVIDER_LABEL[provider]}
              </Button>
            ))}
            {offered.length === 0 && (
              <p role="status" className="rounded-lg border border-border bg-card px-4 py-3 text-center text-sm text-muted-foreground">
                Sign-in is temporarily unavailable. Please try again shortly.
              </p>
            )}
          </div>

          {isMobile && <p className="mt-4 text-center text-sm text-muted-foreground">A browser window opens to finish signing in.</p>}
          {errorText && <FailureText role="alert" className="mt-4 w-full whitespace-pre-line rounded-lg bg-destructive/10 px-4 py-3 text-center text-sm text-destructive" text={errorText} />}
          <p className="mt-6 text-center text-xs text-muted-foreground">Passwordless by default. Native sessions are protected by your device keychain.</p>
        </div>

        <footer className="mt-8 text-xs text-muted-foreground">
          <Tooltip content={builtTooltip()}>
            <span tabIndex={0} className="font-mono">
              client v{BUILD_STAMP.label}
            </span>
          </Tooltip>
        </footer>
      </div>
    </TooltipProvider>
  );
}
